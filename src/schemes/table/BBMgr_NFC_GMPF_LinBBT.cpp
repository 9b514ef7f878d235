// "Multi-Partition w NFC an BBT": up to sixteen partitions given in blocks,
// each socket's blocks skip-mapped inside its partitions, and page 0 of every
// programmed block of the table partition (the last used partition, unless
// it begins where partition 1 does) replaced by that socket's flash bad-block
// table page: the table of blocks 0-2047 in sector 0's data, the pattern
// "Bbt0" and version in its first spare bytes, the sector's NfcRsEcc code in
// its last nine. The rest of those blocks, and every other block, carry the
// image unchanged.
//
// On a 16-bit bus the target reads every bus word low byte first, so the
// sector's table and pattern bytes are written swapped in pairs: the pattern
// reads "Bbt0" and the table reads block by block as on an 8-bit bus. The
// code covers the sector as written.
#include <cstring>

#include "ose.h"
#include "schemes/FlashBbtPage.h"
#include "schemes/table/BBMgr_NfcBbtFrame.h"

namespace {

const char* const kFile = "..\\BBMgr_NFC_GMPF_LinBBT";
const char* const kNoMemory = "No Enough memory allocated\n";
constexpr uint32_t kTableBytes = 512;  // blocks 0-2047
constexpr uint32_t kNoTable = 0xFFFFFFFF;

}  // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_NfcBbtFrame {
  public:
    explicit BBMgr_NFC_GMPF_LinBBT(BBMGR_CTOR_PARAMS)
        : BBMgr_NfcBbtFrame(BBMGR_CTOR_ARGS, kFile, 0, kNoMemory) {
        if (m_dev_word_size != 1 && m_dev_word_size != 2) WidthError(__LINE__);
        MarkTableFixed(64, kMarks, 3, 54, 6);
        if (!m_special_bbmark) Throw(ERR_ALG_GENERAL, __LINE__, kFile, kNoMemory);
    }
    ~BBMgr_NFC_GMPF_LinBBT() override { ose::dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(p, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // The table and its sector must fit the page.
        if (m_dev_blocks > 4 * kTableBytes || m_mainarea_sz_bytes < kTableBytes ||
            m_page_sz_bytes < BbtPage::kSectorBytes)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "Bad block manager does not support creating tables larger than 1 page.");
        FrameInitialize();
        m_table_part = kNoTable;
        for (uint32_t p = 0; p < kPartitions; ++p)
            if (IsPartitionUsed(p)) m_table_part = p;
        if (m_table_part != kNoTable && m_part_start[m_table_part] == m_part_start[0])
            m_table_part = kNoTable;
        for (auto*& page : m_bbt_page)
            if (!page) page = static_cast<uint8_t*>(HostAllocOrThrow(m_page_sz_bytes, __LINE__));
    }

    int BadBlocksReadNotify() override {
        ose::dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        ose::dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
        for (int d = 0; d < 4; ++d) BuildTablePage(d);
        ose::dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
        ose::dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
        return MapBlocks();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
            Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page == 0 && IsTableBlock(block)) {
            ose::dbgprintf("\n Location of BBT is Block# %d; page %d\n", int(block), int(page));
            mode = DATA_MODE_PER_SOCKET;
            for (int d = 0; d < 4; ++d) data[d] = m_bbt_page[d];
        }
        WithholdUnmapped(block, mode, data);
    }

    int FillBadBlocksWithZeros() override { return 1; }

  private:
    // Spare positions that must read erased for a block to count as good: a
    // mark at either one makes the block bad. (Two "no mark" entries would
    // take a block as bad only when both positions are marked, and so miss
    // this device's factory marks, which sit in spare word 0 alone.)
    static constexpr MarkEntry kMarks[] = {{0, SBBM_BYTE1_NOT_FF, SBBM_WORD_NOT_FF},
                                           {53, SBBM_BYTE1_NOT_FF, 0},
                                           {5, 0, SBBM_WORD_NOT_FF}};

    bool IsTableBlock(uint32_t block) const {
        if (m_table_part == kNoTable) return false;
        const uint64_t s = m_part_start[m_table_part];
        return block >= s && block < s + m_part_length[m_table_part];
    }

    void BuildTablePage(int d) {
        uint8_t* page = m_bbt_page[d];
        std::memset(page, 0xFF, m_page_sz_bytes);
        std::memcpy(page + kTableBytes, BBT_PATTERN_MAIN, 4);
        page[kTableBytes + 4] = BbtPage::kVersion;
        for (uint32_t i = 0; m_bad_blk_table[d] && i < m_bad_blk_listed[d]; ++i)
            BbtPage::MarkBad(page, kTableBytes, m_bad_blk_table[d][i].bad_blk);
        if (m_dev_word_size == 2)
            for (uint32_t i = 0; i + 1 < kTableBytes + 6; i += 2) std::swap(page[i], page[i + 1]);
        BbtPage::SectorCode(page);
        char line[64];
        int n = std::snprintf(line, sizeof line,
                              "\n ECC for Socket# %d: ", int(SocketNumChange(d + 1)));
        for (uint32_t i = 0; i < uint32_t(NfcRsEcc::kCodeBytes); ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%02X ",
                               page[NfcRsEcc::kMessageBytes + i]);
        ose::dbgprintf("%s\n", line);
    }

    uint32_t m_table_part = kNoTable;
    uint8_t* m_bbt_page[4] = {};
};

BBMGR_REGISTER_SCHEME("Multi-Partition w NFC an BBT", kFile, 0xA0, BBMgr_NFC_GMPF_LinBBT::Construct)
