// What the two table-partition schemes of the i.MX NAND flash controller
// share: the partition frame with the table block(s) at the top of the table
// partition, the table page buffers, the mark table of the QMP mark features,
// the pre-programmed table block and the detection by table read-back.
//
// Read-back: page 0 of each of the device's last four blocks; on every
// active socket a page whose pattern stands in place and whose codes check
// is a table, and its bad blocks are that socket's (several tables add up).
// A socket without one, while another socket has one, is failed: it must
// not be programmed with no bad blocks at all. When no socket has a table,
// the engine's own fallback decides.
#pragma once
#include <cstring>

#include "LM_Phapi.h"
#include "include/byteorder.h"
#include "ose.h"
#include "schemes/table/BBMgr_NfcBbtFrame.h"

class BBMgr_ImxBbt : public BBMgr_NfcBbtFrame {
  public:
    static constexpr uint32_t kReadBackPages = 4;
    static constexpr uint32_t kTableBytes = 512;  // blocks 0-2047 in the first sector

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(uint32_t, uint32_t* phys) override {
        uint32_t p[4];
        BlockNumTranslate(m_dev_blocks - 1, p);
        if (phys) std::memcpy(phys, p, sizeof p);
        LogF(m_preprog_fmt, int(m_dev_blocks - 1));
        return int(m_dev_blocks - 1);
    }

    int BB_InitialHandleBBMark() override {
        m_bbt_index = -1;
        if (m_bb_info) std::memset(m_bb_info, 0, m_dev_blocks);
        std::memset(m_bbt_blk, 0, sizeof m_bbt_blk);
        return 1;
    }
    int BB_TableGetNumPages() override { return int(kReadBackPages); }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        if (index < 0 || uint32_t(index) >= kReadBackPages || m_dev_blocks < kReadBackPages)
            return 0;
        block = int(m_dev_blocks - kReadBackPages + uint32_t(index));
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, uint16_t** bufs) override {
        ReadBackNotify(index);
        if (index < 0 || uint32_t(index) >= kReadBackPages || !m_bb_info) return 0;
        const uint32_t block = m_dev_blocks - kReadBackPages + uint32_t(index);
        const uint16_t active = ActiveDUTMask();
        for (int d = 0; d < 4; ++d) {
            if (!(active >> d & 1) || !bufs[d]) continue;
            // The bytes as the page was handed over for programming.
            uint8_t* raw = m_bbt_page[d];
            for (uint32_t w = 0; w < m_page_sz; ++w) {
                if (m_dev_word_size == 2)
                    put_be16(raw + 2 * w, bufs[d][w]);
                else
                    raw[w] = uint8_t(bufs[d][w]);
            }
            ReadBackPageNotify(d, index, active, raw);
            if (!IsTablePage(raw)) continue;
            if (m_debug >= FoundLineLevel())
                LogF("BB-Signature found in device: %d  block: %d  index: %d",
                     int(SocketNumChange(d + 1)), int(block), index);
            for (uint32_t j = 0; 4 * j < m_dev_blocks && j < TableBytes(); ++j) {
                const uint8_t v = TableByte(raw, j);
                if (v == 0xFF) continue;
                for (uint32_t k = 0; k < 4; ++k) {
                    if ((v >> (2 * k)) & 3) continue;
                    const uint32_t b = 4 * j + k;
                    if (b >= m_dev_blocks) break;
                    if (b == block)
                        OwnBlockMarked(d, block, index);
                    else
                        m_bb_info[b] |= uint8_t(1u << d);
                }
            }
            m_bbt_blk[d] = block;
            m_bbt_index = index;
        }
        return 1;
    }
    int BB_GetBadBlockInfo(uint8_t* array) override {
        if (!array || m_bbt_index < 0 || !m_bb_info) return 0;
        const uint16_t active = ActiveDUTMask();
        for (int d = 0; d < 4; ++d) {
            if (!(active >> d & 1) || m_bbt_blk[d]) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x",
                          unsigned(m_bbt_index));
            RefuseSocket(d, line, 1, 0x4242);
        }
        std::memcpy(array, m_bb_info, m_dev_blocks);
        return 1;
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r) return r;
        const int result = MapBlocks();
        if (m_debug) PrintListing();
        return result;
    }

    bool HasSpecialBBmark() override { return true; }

  protected:
    BBMgr_ImxBbt(BBMGR_CTOR_PARAMS, const char* file, uint32_t table_blocks, const char* no_memory,
                 const char* preprog_fmt)
        : BBMgr_NfcBbtFrame(BBMGR_CTOR_ARGS, file, table_blocks, no_memory),
          m_preprog_fmt(preprog_fmt) {}

    // The buffers, the frame and the mark table; BadBlockMgr::Initialize must
    // have run.
    void ImxInitialize() {
        for (auto*& page : m_bbt_page)
            if (!page) page = static_cast<uint8_t*>(HostAllocOrThrow(m_page_sz_bytes, __LINE__));
        if (!m_bb_info) m_bb_info = static_cast<uint8_t*>(HostAllocOrThrow(m_dev_blocks, __LINE__));
        // The table and its codes must fit the page; the table holds blocks
        // 0-2047 in the first sector.
        if (m_dev_blocks > 4 * kTableBytes * MaxSectors() ||
            m_mainarea_sz_bytes < kTableBytes * MaxSectors() || m_page_sz_bytes < PageNeeds())
            Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                  "Bad block manager does not support creating tables larger than 1 page.");
        FrameInitialize();
        // The i.MX table schemes spell the width message their own way.
        if (!m_special_bbmark)
            MarkTableFromFeatures(64, "device data width specified nither 16 nor 8!?");
        if (!m_special_bbmark) Throw(ERR_ALG_GENERAL, __LINE__, m_file, m_no_memory);
    }

    // The bad-block fields of one table page; `entered` (if any) learns each
    // block, its byte and the byte's new value.
    template <class Entered>
    static void MarkListed(uint8_t* page, const BadBlkTable* list, uint32_t count,
                           uint32_t (*at)(uint32_t), Entered entered) {
        for (uint32_t i = 0; list && i < count; ++i) {
            const uint32_t b = list[i].bad_blk;
            const uint32_t j = at(b / 4);
            page[j] &= BbtBlockMask(b);
            entered(b, j, page[j]);
        }
    }
    static void MarkListed(uint8_t* page, const BadBlkTable* list, uint32_t count,
                           uint32_t (*at)(uint32_t)) {
        MarkListed(page, list, count, at, [](uint32_t, uint32_t, uint8_t) {});
    }
    static void SwapPairs(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
    }
    // The byte of the page as the scheme laid it out, from the bytes handed
    // over (swapped in pairs on a 16-bit bus).
    uint8_t Logical(const uint8_t* raw, uint32_t at) const {
        return raw[m_dev_word_size == 2 ? at ^ 1u : at];
    }

    virtual bool IsTablePage(const uint8_t* raw) const = 0;
    virtual uint32_t TableBytes() const = 0;
    virtual uint8_t TableByte(const uint8_t* raw, uint32_t j) const = 0;
    virtual uint32_t MaxSectors() const { return 1; }
    virtual uint32_t PageNeeds() const = 0;
    virtual void ReadBackNotify(int) {}
    // Each active socket's page read back, as it was handed over.
    virtual void ReadBackPageNotify(int, int, uint16_t, const uint8_t*) {}
    // The debug value from which a table found is posted.
    virtual uint32_t FoundLineLevel() const { return 2; }
    // A table that marks the block it stands in: that block is not reported;
    // debug values decide whether the last block stays in the lists.
    virtual void OwnBlockMarked(int d, uint32_t block, int index) = 0;

    void PrintListing() {
        const uint16_t active = ActiveDUTMask();
        for (int d = 3; d >= 0; --d) {
            if (!(active >> d & 1)) continue;
            for (uint32_t i = 0; i < m_max_partitions; ++i) {
                if (i == 0) LogF("Skt P StartB EndB Size BB");
                if (IsPartitionUsed(i))
                    LogF("%3X %1X %4d %4d %4d %4d", unsigned(SocketNumChange(d + 1)), unsigned(i),
                         int(m_part_start[i]), int(m_part_end[i]), int(m_part_length[i]),
                         int(m_part_bad[d][i]));
            }
        }
        for (int d = 3; d >= 0; --d)
            for (uint32_t i = 0; m_bad_blk_table[d] && i < m_bad_blk_listed[d]; ++i) {
                const uint32_t b = m_bad_blk_table[d][i].bad_blk;
                LogF("SKT:%d, Blocks mapped %d --> %d", int(SocketNumChange(d + 1)), int(b),
                     int(b < m_dev_blocks && m_block_map[d] ? m_block_map[d][b] : kNotMapped));
            }
    }

    uint8_t* m_bbt_page[4] = {};
    uint8_t* m_bb_info = nullptr;
    uint32_t m_bbt_blk[4] = {};
    int32_t m_bbt_index = -1;
    uint32_t m_debug = 0;

  private:
    const char* const m_preprog_fmt;
};
