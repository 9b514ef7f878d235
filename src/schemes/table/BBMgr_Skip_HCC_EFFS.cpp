// "Skip HCC EFFS": the plain skip placement; the last page of logical block 0
// carries each socket's bad-block list behind a signature and a CRC, with a
// check code of the main area and a second signature in the spare area. The
// layout is that of a page of 2048 main bytes; a 16-bit device's 1024 + 32
// words are the same 2112 bytes.
#include <cstring>

#include "BBMgr_ListPage.h"
#include "byteorder.h"
#include "ecc/Crc.h"
#include "ose.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_HCC_EFFS";
constexpr uint32_t kMainBytes = 2048;
}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
  public:
    explicit BBMgr_Skip_HCC_EFFS(BBMGR_CTOR_PARAMS)
        : BBMgr_Skip(BBMGR_CTOR_ARGS), m_page_bytes(m_dev_word_size * (m_page_size + m_spare_sz)) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_HCC_EFFS>(p, 0);
    }
    ~BBMgr_Skip_HCC_EFFS() override {
        ose::dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
        listpage::PagesGiveBack(*this, m_list_page);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < 12)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not supported NAND GEOMETRY");
        listpage::BoundMax(*this, 10, 2, kMainBytes, 0xFFFF, __LINE__, kFile);
        listpage::PagesTake(*this, m_list_page, m_page_bytes, __LINE__, kFile);
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        for (int n = 0; n < 4; ++n) BuildListPage(n);
        return r;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block != 0 || page + 1 != m_pages_per_blk) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) data[n] = m_list_page[n];
    }

    // The CRC of the list: register from 1, each byte from bit 0, reversed
    // polynomial 0x84088000, no final XOR; low byte first.
    static void CalculateECC_Page63_CRC32(uint8_t* out, const uint8_t* data, uint32_t len) {
        put_le32(out, Crc32Lsb84088000(data, len));
    }
    // The XOR, over every set bit g = 8 * byte + bit of the whole 32-bit
    // words of the data, of (g + 1) * 0xFFFF; low byte first.
    static void CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t len) {
        uint32_t code = 0;
        for (uint32_t i = 0; i < len / 4 * 4; ++i)
            for (uint32_t bit = 0; bit < 8; ++bit)
                if (data[i] >> bit & 1) code ^= (8 * i + bit + 1) * 0xFFFFu;
        put_le32(out, code);
    }

    const uint32_t m_page_bytes;
    uint8_t* m_list_page[4] = {};

  private:
    void BuildListPage(int n) {
        uint8_t* p = m_list_page[n];
        if (p == nullptr) return;
        std::memset(p, 0xFF, m_page_bytes);
        static const uint8_t kHead[4] = {0x42, 0x23, 0x1A, 0xBB};
        static const uint8_t kTail[4] = {0x53, 0x74, 0x98, 0x78};
        std::memcpy(p, kHead, 4);
        std::memcpy(p + 2056, kTail, 4);
        const uint32_t listed = m_bad_blk_listed[n];
        put_le16(p + 8, uint16_t(listed));
        for (uint32_t k = 0; k < listed; ++k)
            put_le16(p + 10 + 2 * k, uint16_t(m_bad_blk_table[n][k].bad_blk));
        CalculateECC_Page63_CRC32(p + 4, p + 8, kMainBytes - 8);
        CalculateECC_SpareArea(p + 2052, p, kMainBytes);
    }
};

BBMGR_REGISTER_SCHEME("Skip HCC EFFS", kFile, 0xA6, BBMgr_Skip_HCC_EFFS::Construct)
