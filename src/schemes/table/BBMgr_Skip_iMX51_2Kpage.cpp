// "Skip_iMX51_2Kpage", for pages of 2048 main-area bytes: up to sixteen
// partitions given in bytes choose the blocks programmed; the translation is
// one skip over the whole device per socket. Every socket carries two flash
// bad-block tables as page 0 of the device's last two logical blocks, the
// mirror ("1tbB") before the main table ("Bbt0"): 2 bits for each of blocks
// 0-2047, pattern and version at 512, the 8-byte BCH code of the first 520
// bytes at 520.
//
// The two table blocks lie outside the skip map. On each socket they go to
// its two highest good blocks that no programmed block uses, the main table
// on the higher one; a socket without two such blocks is failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ecc/ImxBbtEcc.h"
#include "ose.h"
#include "schemes/FlashBbtPage.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace {

const char* const kFile = "..\\BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kParts = 16;
constexpr uint32_t kTableBytes = 512;
constexpr uint32_t kImageBytes = 2112;
constexpr uint32_t kNotMapped = 0xFFFFFFFF;
constexpr uint8_t kMirrorHead[8] = {'1', 't', 'b', 'B', BbtPage::kVersion, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kMainHead[8] = {'B', 'b', 't', '0', BbtPage::kVersion, 0xFF, 0xFF, 0xFF};

}  // namespace

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
  public:
    explicit BBMgr_Skip_iMX51_2Kpage(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        m_page_main_bytes = m_page_size * m_dev_word_size;
        uint32_t offset = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset)) {
            // The engine reads the mark at this spare position.
            if (offset >= m_spare_sz)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                      "Parameter out of range: Bad Block Marker Offset");
            m_bb_mark_offset = offset;
        }
    }
    ~BBMgr_Skip_iMX51_2Kpage() override { ose::dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(p, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ReadPartitions();
        if (m_page_main_bytes != 2048) {
            ose::dbgprintf(
                "BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
            Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        }
        if (m_dev_blocks > 4 * kTableBytes || m_dev_blocks < 2)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "Bad block manager does not support creating tables larger than 1 page.");
        for (auto*& map : m_blk_map)
            if (!map) map = static_cast<uint32_t*>(Alloc(m_dev_blocks * 4, __LINE__));
        SelectBlocks();
        m_stride = std::max(kImageBytes, m_page_sz_bytes);
        if (!m_bbt_buf) m_bbt_buf = static_cast<uint8_t*>(Alloc(8 * m_stride, __LINE__));
        std::memset(m_bbt_buf, 0xFF, 8 * size_t(m_stride));
        for (int d = 0; d < 4; ++d)
            for (int t = 0; t < 2; ++t) BuildTable(d, t);
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        int result = 0;
        for (auto* map : m_blk_map) std::fill(map, map + m_dev_blocks, kNotMapped);
        const uint32_t mapped = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        for (uint32_t l = 0; l < mapped; ++l) {
            uint32_t phys[4];
            BBMgr_Skip::BlockNumTranslate(l, phys, 0);
            for (int d = 0; d < 4; ++d) m_blk_map[d][l] = phys[d];
        }
        for (int d = 0; d < 4; ++d) {
            if (PlaceTables(d, mapped)) result = 1;
            for (int t = 0; t < 2; ++t) BuildTable(d, t);
        }
        return result;
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    using BBMgr_Skip::BlockNumTranslate;
    // A logical block without a physical block on an active socket is an
    // address error; a failed socket is given the logical number.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        const uint16_t active = ActiveDUTMask();
        for (int d = 0; d < 4; ++d) {
            phys[d] = m_blk_map[d] && logical < m_dev_blocks ? m_blk_map[d][logical] : kNotMapped;
            if (phys[d] != kNotMapped) continue;
            if (active >> d & 1) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
            phys[d] = logical;
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks) return;
        mode = DATA_MODE_PER_SOCKET;
        const int t = block == m_dev_blocks - 1 ? 1 : 0;
        for (int d = 0; d < 4; ++d) data[d] = Table(d, t);
    }

  private:
    void* Alloc(uint32_t bytes, uint16_t line) {
        void* p = HostMemAlloc(bytes);
        if (!p) Throw(ERR_NO_MEMORY, line, kFile, "Not Enough Available memory.");
        return p;
    }
    [[noreturn]] void OutOfRange(uint16_t line, uint32_t n, const char* what) {
        ThrowF(ERR_ALG_GENERAL, line, kFile, "Parameter out of range: SMP Partition %u %s",
               unsigned(n), what);
    }

    void ReadPartitions() {
        SFValueGetPrivate("SMP Partition Number", &m_part_num, __LINE__, kFile);
        // Feature names exist for sixteen partitions.
        if (m_part_num > kParts)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile, "Parameter out of range: SMP Partition Number");
        const uint64_t s = uint64_t(m_pages_per_blk) * m_page_main_bytes;
        char name[48];
        for (uint32_t n = 1; n <= m_part_num; ++n) {
            uint32_t start = 0, end = 0, length = 0;
            std::snprintf(name, sizeof name, "SMP Partition %u Start", unsigned(n));
            SFValueGetPrivate(name, &start, __LINE__, kFile);
            std::snprintf(name, sizeof name, "SMP Partition %u End", unsigned(n));
            SFValueGetPrivate(name, &end, __LINE__, kFile);
            std::snprintf(name, sizeof name, "SMP Partition %u Length", unsigned(n));
            SFValueGetPrivate(name, &length, __LINE__, kFile);
            if (s == 0) continue;
            const uint64_t sb = start / s, eb = (uint64_t(end) + 1) / s, lb = (length + s - 1) / s;
            if (eb - 1 != 0xFFFFFFFF && eb > uint64_t(m_dev_blocks) + 1)
                Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                      "Partition End Address exceeds device size.");
            // The range and its data must lie inside the device.
            if (eb == 0 || eb > m_dev_blocks || eb <= sb) OutOfRange(__LINE__, n, "End");
            if (sb + lb > eb) OutOfRange(__LINE__, n, "Length");
            m_part_start[n - 1] = uint32_t(sb);
            m_part_end[n - 1] = uint32_t(eb - 1);
            m_part_length[n - 1] = uint32_t(lb);
        }
    }

    void SelectBlocks() {
        uint64_t tail = 0;
        for (uint32_t p = 0; p < m_part_num; ++p) {
            const uint64_t data_end = uint64_t(m_part_start[p]) + m_part_length[p];
            for (uint64_t b = m_part_start[p]; b < data_end; ++b)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), true);
            for (uint64_t b = data_end; b <= m_part_end[p]; ++b)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), false);
            tail = std::max(data_end, uint64_t(m_part_end[p]) + 1);
        }
        for (uint64_t b = tail; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), b + 2 >= m_dev_blocks);
        m_flashapi_p->SectorSelUpdate();
    }

    // The two highest good blocks of d that no programmed block uses.
    int PlaceTables(int d, uint32_t mapped) {
        std::vector<uint8_t> used(m_dev_blocks, 0);
        for (uint32_t l = 0; l < mapped; ++l) {
            const uint32_t p = m_blk_map[d][l];
            if (p < m_dev_blocks && m_flashapi_p->SectorSelGet(SECTOR_LIST_PROGRAM, l)) used[p] = 1;
        }
        uint32_t found = 0;
        for (uint32_t b = m_dev_blocks; b-- > 0 && found < 2;) {
            if (used[b] || IsListedBad(d, b)) continue;
            m_blk_map[d][m_dev_blocks - 1 - found] = b;
            ++found;
        }
        if (found == 2) return 0;
        m_blk_map[d][m_dev_blocks - 1] = m_blk_map[d][m_dev_blocks - 2] = kNotMapped;
        char line[96];
        std::snprintf(line, sizeof line, "No good blocks left for the bad block tables on Skt%d",
                      int(SocketNumChange(d + 1)));
        return RefuseSocket(d, line);
    }

    uint8_t* Table(int d, int t) { return m_bbt_buf + (size_t(2 * d) + size_t(t)) * m_stride; }

    // t 0: the mirror, 1: the main table.
    void BuildTable(int d, int t) {
        uint8_t* p = Table(d, t);
        std::memset(p, 0xFF, kTableBytes);
        std::memcpy(p + kTableBytes, t ? kMainHead : kMirrorHead, 8);
        for (uint32_t i = 0; m_bad_blk_table[d] && i < m_bad_blk_listed[d]; ++i)
            BbtPage::MarkBad(p, kTableBytes, m_bad_blk_table[d][i].bad_blk);
        ECC_Skip_iMX51_8BYTE(p, p + kTableBytes + 8);
    }

    uint32_t m_page_main_bytes = 0;
    uint32_t* m_blk_map[4] = {};
    uint8_t* m_bbt_buf = nullptr;
    uint32_t m_stride = kImageBytes;
    uint32_t m_part_num = 0;
    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};
};

BBMGR_REGISTER_SCHEME("Skip_iMX51_2Kpage", kFile, 0xC5, BBMgr_Skip_iMX51_2Kpage::Construct)
