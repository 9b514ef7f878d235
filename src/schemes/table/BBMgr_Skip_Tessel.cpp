// "Skip Tessel": the image skip-translated from block 0; page 15 of logical
// block 0 carries each socket's bad-block list between two markers, all
// 32-bit little-endian, and a CRC of the main area in the spare area. The
// page is laid out in bytes as on the 2048 + 64-byte page the layout was made
// for, so a 16-bit device's 2112-byte page takes the same bytes.
#include <cstring>

#include "BBMgr_ListPage.h"
#include "BadBlockMgr.h"
#include "byteorder.h"
#include "ecc/Crc.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_Tessel";
constexpr uint32_t kListPage = 15;
}  // namespace

class BBMgr_Skip_Tessel : public BadBlockMgr {
  public:
    explicit BBMgr_Skip_Tessel(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_Tessel>(p, 0);
    }
    ~BBMgr_Skip_Tessel() override {
        ose::dbgprintf("BBMgr_Skip_Tessel: dtor\n");
        for (int n = 0; n < 4; ++n) {
            m_list_count[n] = 0;
            HostMemFree(m_bad_list[n]);
            m_bad_list[n] = nullptr;
        }
        listpage::PagesGiveBack(*this, m_list_page);
    }

    void Initialize() override {
        m_start_marker = 0xCEFAADBA;
        m_end_marker = 0xAFDEFECA;
        // Markers, count and list in the main area: 12 + 4n bytes.
        listpage::BoundMax(*this, 12, 4, m_mainarea_sz_bytes, 0xFFFFFFFFu, __LINE__, kFile);
        // The CRC goes to spare bytes 1-4 (0-3 on other main areas).
        if (m_spare_sz_bytes < 5 || m_mainarea_sz_bytes < 12)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not supported NAND GEOMETRY");
        listpage::PagesTake(*this, m_list_page, m_page_sz_bytes, __LINE__, kFile);
        for (int n = 0; n < 4; ++n) {
            m_list_count[n] = 0;
            if (m_bad_list[n] == nullptr) {
                m_bad_list[n] = static_cast<uint32_t*>(HostMemAlloc(4 * (m_blk_bad_max + 1)));
                if (m_bad_list[n] == nullptr)
                    Throw(ERR_ALG_GENERAL, __LINE__, kFile, "NO enough memory for the list page");
            }
            std::memset(m_list_page[n], 0xFF, m_page_sz_bytes);
        }
        m_bb_mark_offset = m_mainarea_sz_bytes == 2048 ? 0 : 5;
        BadBlockMgr::Initialize();
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        MapBlocks();
        return r;
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t avail = m_dev_blocks - m_blk_bad_max;
        return m_image_blocks < avail ? m_image_blocks : avail;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        SkipTranslate(logical, phys, 0, __LINE__, kFile, false);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block != 0 || page != kListPage) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) {
            BuildListPage(n);
            data[n] = m_list_page[n];
        }
    }

    uint32_t* m_bad_list[4] = {};
    uint32_t m_start_marker = 0;
    uint32_t m_end_marker = 0;
    uint8_t* m_list_page[4] = {};
    uint32_t m_list_count[4] = {};

  private:
    void MapBlocks() {
        for (int n = 0; n < 4; ++n) {
            int early = 0;
            const uint32_t listed = m_bad_blk_listed[n];
            for (uint32_t k = 0; k < listed; ++k) {
                const uint32_t b = m_bad_blk_table[n][k].bad_blk;
                if (b < 4 && ++early > 2) {
                    LogF("Too many early bad blocks on Skt%d", n);
                    m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << n), 0, 1);
                }
                m_bad_list[n][k] = b & 0xFFFF;
            }
            m_list_count[n] = listed;
        }
    }

    void BuildListPage(int n) {
        uint8_t* p = m_list_page[n];
        const uint32_t count = m_list_count[n];
        std::memset(p, 0xFF, m_page_sz_bytes);
        put_be32(p, m_start_marker);
        put_le32(p + 4, count);
        for (uint32_t k = 0; k < count; ++k) put_le32(p + 8 + 4 * k, m_bad_list[n][k]);
        put_be32(p + 8 + 4 * count, m_end_marker);
        const uint32_t crc = calc_crc(p, m_mainarea_sz_bytes);
        put_le32(p + (m_mainarea_sz_bytes == 2048 ? 2049 : m_mainarea_sz_bytes / 4 * 4), crc);
    }
};

BBMGR_REGISTER_SCHEME("Skip Tessel", kFile, 0x27, BBMgr_Skip_Tessel::Construct)
