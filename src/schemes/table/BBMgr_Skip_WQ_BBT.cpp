// "Skip_WQ_BBT": the image skip-translated from block 0, and two copies of a
// two-bit-per-block table of each socket's bad blocks, copy 0 in its highest
// good block and copy 1 in the next good block below; each copy is a header
// page and a table page with a 16-bit code per 256 bytes in the spare area,
// built in the host's work space. For pages of 2048 main-area words only.
#include <cstring>

#include "BadBlockMgr.h"
#include "byteorder.h"
#include "ecc/HammingEcc.h"
#include "ose.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_WQ_BBT";
constexpr uint32_t kTableBlocks = 2;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
}  // namespace

class BBMgr_WQ_BBT : public BBMgr_Skip {
  public:
    using BBMgr_Skip::BlockNumTranslate;

    explicit BBMgr_WQ_BBT(BBMGR_CTOR_PARAMS)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_main_bytes(m_page_size * m_dev_word_size),
          m_page_bytes((m_page_size + m_spare_sz) * m_dev_word_size) {
        if (m_page_size != 2048)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not supported NAND GEOMETRY ");
        m_bb_mark_offset = 48;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_WQ_BBT>(p, 0);
    }
    ~BBMgr_WQ_BBT() override {
        ose::dbgprintf("BBMgr_WQ_BBT: dtor\n");
        for (uint32_t*& map : m_block_map) {
            HostMemFree(map);
            map = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // Eight codes of two bytes in the spare area, and a table of two bits
        // per block in the main area.
        if (m_spare_sz * m_dev_word_size < 16 || uint64_t(m_dev_blocks) > 4ull * m_main_bytes)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Not supported NAND GEOMETRY ");
        for (uint32_t*& map : m_block_map) {
            if (map) continue;
            map = static_cast<uint32_t*>(HostMemAlloc(m_dev_blocks * 4));
            if (map == nullptr)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile, "NO enough memory for the block map");
            // No block has a place before the first power up.
            std::memset(map, 0xFF, m_dev_blocks * 4);
        }
        FlashProgAPI* host = m_flashapi_p;
        host->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 1, true);
        host->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 2, true);
        // Between the image's room and the two table blocks no logical block
        // has a physical one.
        for (uint32_t b = ImageRoom(); b < m_dev_blocks - kTableBlocks; ++b)
            host->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        host->SectorSelUpdate();
        void* ws = nullptr;
        const uint32_t size = host->WorkspaceGet(&ws);
        m_workspace = static_cast<uint8_t*>(ws);
        if (m_workspace == nullptr || uint64_t(size) < 16ull * m_page_bytes)
            Throw(ERR_WORKSPACE, __LINE__, kFile,
                  "Work Space not large enough, check Database !!!");
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        if (m_workspace == nullptr) return;
        for (int n = 0; n < 4; ++n)
            for (uint32_t c = 0; c < 2; ++c) {
                uint8_t* header = Page(n, c, 0);
                std::memset(header, 0x00, 64);
                std::memset(header + 64, 0xFF, m_page_bytes - 64);
                std::memset(Page(n, c, 1), 0xFF, m_page_bytes);
            }
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        for (uint32_t* map : m_block_map) std::memset(map, 0xFF, m_dev_blocks * 4);
        for (uint32_t k = 0; k < ImageRoom(); ++k) {
            BBMgr_Skip::BlockNumTranslate(k, m_translated, 0);
            for (int n = 0; n < 4; ++n) m_block_map[n][k] = m_translated[n];
        }
        for (int n = 0; n < 4; ++n) {
            for (uint32_t j : {m_dev_blocks - 1, m_dev_blocks - 2}) {
                // The skip translation downward from the device's end.
                int64_t t = j, top = m_dev_blocks - 1, count;
                do {
                    count = 0;
                    for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k) {
                        const int64_t b = m_bad_blk_table[n][k].bad_blk;
                        if (b >= t && b <= top) ++count;
                    }
                    top = t - 1;
                    t -= count;
                } while (count != 0 && t >= 0);
                // A socket bad down to block 0 has no table block.
                m_block_map[n][j] = t >= 0 ? uint32_t(t) : kUnmapped;
            }
            BuildTables(n);
        }
        return 0;
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        for (int n = 0; n < 4; ++n) {
            if (m_block_map[n] == nullptr || m_block_map[n][logical] == kUnmapped)
                Throw(ERR_ADDR_RANGE, __LINE__, kFile);
            phys[n] = m_block_map[n][logical];
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block >= m_dev_blocks - kTableBlocks && page < 2) {
            mode = DATA_MODE_PER_SOCKET;
            const uint32_t copy = block == m_dev_blocks - 1 ? 0 : 1;
            for (int n = 0; n < 4; ++n) data[n] = Page(n, copy, page);
            return;
        }
        // Past the image nothing is programmed: the page stays erased.
        if ((uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes >=
            uint64_t(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes) {
            mode = DATA_MODE_COMMON;
            for (int n = 0; n < 4; ++n) data[n] = nullptr;
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    // The code of each 256 bytes of data into out, one 16-bit code each:
    // bits 0-10 the XOR of the bit addresses of the set bits, bit 12 the
    // parity of the set bits at even addresses, bit 13 of those whose address
    // has bit 1 clear, bit 15 the parity of bits 1-10 and 13.
    static void NAND_m_Ecc1Calculate(const uint8_t* data, uint16_t* out, uint32_t len) {
        for (uint32_t b = 0; b < len / 256; ++b) {
            const HammingParity p = HammingParityOf(data + 256 * b, 256);
            const uint32_t address = HammingBitAddress(p) & 0x7FF;
            const uint8_t cp = HammingColumnBits(p.column);
            uint32_t code = address | uint32_t(cp & 1) << 12 | uint32_t(cp >> 2 & 1) << 13;
            uint32_t parity = __builtin_popcount((code >> 1 & 0x3FF) | (code >> 13 & 1) << 10) & 1;
            out[b] = uint16_t(code | parity << 15);
        }
    }

    const uint32_t m_main_bytes;
    const uint32_t m_page_bytes;
    uint32_t* m_block_map[4] = {};
    uint32_t m_translated[4] = {};
    uint8_t* m_workspace = nullptr;

  private:
    // Logical blocks the image may take: the table blocks and the maximum of
    // bad blocks stay free, so neither a table block nor the device's end is
    // ever reached.
    uint32_t ImageRoom() const {
        const uint64_t kept = uint64_t(m_blk_bad_max) + kTableBlocks;
        return kept >= m_dev_blocks ? 0 : m_dev_blocks - uint32_t(kept);
    }

    uint8_t* Page(int n, uint32_t copy, uint32_t page) {
        return m_workspace + (4 * size_t(n) + 2 * copy + page) * m_page_bytes;
    }

    void SetEntry(int n, uint32_t block, uint8_t marker) {
        for (uint32_t c = 0; c < 2; ++c) {
            uint8_t& byte = Page(n, c, 1)[block / 4];
            const uint32_t shift = 2 * (block % 4);
            byte = uint8_t((byte & ~(3u << shift)) | uint32_t(marker) << shift);
        }
    }

    void BuildTables(int n) {
        for (uint32_t c = 0; c < 2; ++c) {
            uint8_t* header = Page(n, c, 0);
            static const uint8_t kHead[16] = {0x42, 0x42, 0x54, 0, 0, 0, 0, 0,
                                              0,    0,    0,    0, 0, 2, 0, 0};
            std::memcpy(header, kHead, 16);
            header[8] = uint8_t(c);
            put_le32(header + 16, m_bad_blk_listed[n]);
        }
        for (uint32_t k = 0; k < m_bad_blk_listed[n]; ++k)
            SetEntry(n, m_bad_blk_table[n][k].bad_blk, 0x0);
        SetEntry(n, m_dev_blocks - 1, 0x2);
        SetEntry(n, m_dev_blocks - 2, 0x2);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t page = 0; page < 2; ++page) {
                uint8_t* p = Page(n, c, page);
                uint16_t codes[8] = {};
                NAND_m_Ecc1Calculate(p, codes, 2048);
                for (uint32_t m = 0; m < 8; ++m) put_le16(p + m_main_bytes + 2 * m, codes[m]);
            }
    }
};

BBMGR_REGISTER_SCHEME("Skip_WQ_BBT", kFile, 0xE3, BBMgr_WQ_BBT::Construct)
