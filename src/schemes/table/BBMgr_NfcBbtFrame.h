// The partition frame of the NFC bad-block-table schemes: sixteen partitions
// given in blocks by the QMP features, each [Start, End] with its first
// Length logical blocks programmed and the rest of the range absorbing the
// partition's bad blocks per socket; only the data blocks stay in the
// program list. No two logical blocks share a physical block and no data
// leaves its partition: a socket short of good blocks is failed.
//
// Two variants. The linear one maps every used partition. The table-partition
// one requires the used partitions first and in ascending order; its last
// used partition is the table partition, which ends at the device's last
// block. The device's last logical blocks (the table blocks, main first) are
// always programmed, each on its own good block, the highest of that
// partition; the partition's data blocks below them fill the good blocks
// left below. A socket with fewer good blocks there than table blocks is
// failed with the table report.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "schemes/partition/BBMgr_QualcommMPF.h"

class BBMgr_NfcBbtFrame : public BBMgr_PartitionMapCore {
  public:
    static constexpr uint32_t kPartitions = 16;

    // Variant B refuses a logical block past the device with 552.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (m_table_variant && logical > m_dev_blocks - 1)
            Throw(ERR_ALG_INTERNAL, __LINE__, m_file, "Wrong Block # Passed In");
        BBMgr_PartitionMapCore::BlockNumTranslate(logical, phys);
    }
    using BBMgr_PartitionMapCore::BlockNumTranslate;

    // Variant B: 1 + the index of the last used partition, 0 when none.
    uint32_t m_max_partitions = 0;

  protected:
    // table_blocks: 0 for the linear variant, else the number of table
    // blocks at the top of the device placed in the table partition.
    BBMgr_NfcBbtFrame(BBMGR_CTOR_PARAMS, const char* file, uint32_t table_blocks,
                      const char* no_memory)
        : BBMgr_PartitionMapCore(BBMGR_CTOR_ARGS, file,
                                 "Not enough blocks in partition %d on DUT%d \n",
                                 kQmpPartitionNames),
          m_no_memory(no_memory),
          m_table_variant(table_blocks != 0),
          m_table_blocks(table_blocks) {}

    // Features, checks, program list and maps; BadBlockMgr::Initialize must
    // have run.
    void FrameInitialize() {
        PartitionsResize(kPartitions);
        for (uint32_t p = 0; p < kPartitions; ++p) {
            PartitionRead(p);
            if (!m_table_variant) continue;
            if (m_part_end[p] < m_part_start[p])
                Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                      "Partition Start address exceeds end address.");
            if (p > 0 && m_part_start[p] != kUnused && m_part_end[p - 1] >= m_part_start[p])
                Throw(ERR_ALG_GENERAL, __LINE__, m_file, "Partition overlap.");
        }
        // Length within its range, data and range inside the device, no two
        // used partitions sharing a block.
        LayoutCheck(false);
        m_max_partitions = 0;
        for (uint32_t p = 0; p < kPartitions; ++p)
            if (IsPartitionUsed(p)) m_max_partitions = p + 1;
        m_table_need = 0;
        if (IsTablePartition(m_max_partitions - 1)) {
            // The partition ends at the device's last block; its data blocks
            // below the table blocks and the table blocks must fit it.
            const uint32_t t = m_max_partitions - 1;
            if (uint64_t(m_part_end[t]) + 1 != m_dev_blocks || m_dev_blocks < m_table_blocks)
                FeatureOutOfRange(__LINE__, PartitionFeature(m_names.end, t));
            m_table_need = TableDataEnd(t) - m_part_start[t] + m_table_blocks;
        }
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        for (uint32_t p = 0; p < kPartitions; ++p) {
            if (!IsPartitionUsed(p)) continue;
            for (uint32_t i = 0; i < m_part_length[p]; ++i)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_part_start[p] + i, true);
        }
        if (m_table_need)
            for (uint32_t i = 0; i < m_table_blocks; ++i)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_dev_blocks - 1 - i, true);
        m_flashapi_p->SectorSelUpdate();
        for (auto*& map : m_block_map) {
            if (!map) map = static_cast<uint32_t*>(HostAllocOrThrow(m_dev_blocks * 4, __LINE__));
            std::fill(map, map + m_dev_blocks, kNotMapped);
        }
    }

    void* HostAllocOrThrow(uint32_t bytes, uint16_t line) {
        void* p = HostMemAlloc(bytes);
        if (!p) Throw(ERR_ALG_GENERAL, line, m_file, m_no_memory);
        return p;
    }

    bool IsTablePartition(uint32_t p) const {
        return m_table_variant && m_max_partitions && p == m_max_partitions - 1 && !m_tables_off;
    }

    // The table partition is placed from the top; the others as in QMP.
    int MapBlocks() override {
        const uint32_t table =
            IsTablePartition(m_max_partitions - 1) ? m_max_partitions - 1 : kNoPartition;
        return MapPartitions(table,
                             static_cast<PartitionPlacer>(&BBMgr_NfcBbtFrame::PlaceTableBlocks));
    }

    // When true (a scheme's own switch), no partition is the table partition.
    bool m_tables_off = false;
    const char* const m_no_memory;

  private:
    // The end (exclusive) of the table partition's data blocks below the
    // table blocks.
    uint32_t TableDataEnd(uint32_t t) const {
        const uint64_t end = uint64_t(m_part_start[t]) + m_part_length[t];
        return uint32_t(std::max<uint64_t>(m_part_start[t],
                                           std::min<uint64_t>(end, m_dev_blocks - m_table_blocks)));
    }

    int TablePartitionCheck(int dut, uint32_t p) {
        const uint32_t count = CountListedIn(dut, m_part_start[p], m_part_end[p]);
        m_part_bad[dut][p] = count;
        if (count <= m_part_size[p] - m_table_need) return 0;
        char line[128];
        std::snprintf(line, sizeof line, m_not_enough_fmt, int(p), int(SocketNumChange(dut + 1)));
        return RefuseSocket(dut, line);
    }

    // The table blocks on the highest good blocks of partition p, main
    // first; the partition's other data blocks on the good blocks below them,
    // in order. Nonzero when the host asked to stop after a failed socket.
    int PlaceTableBlocks(int dut, uint32_t p) {
        uint32_t* map = m_block_map[dut];
        const uint32_t start = m_part_start[p], end = m_part_end[p];
        m_part_bad[dut][p] = CountListedIn(dut, start, end);
        uint32_t placed = 0;
        uint64_t lowest = uint64_t(end) + 1;  // the lowest block taken by a table
        for (uint64_t c = uint64_t(end) + 1; c-- > start && placed < m_table_blocks;) {
            if (IsListedBad(dut, uint32_t(c))) continue;
            const uint32_t logical = m_dev_blocks - 1 - placed;
            map[logical] = uint32_t(c);
            ++placed;
            lowest = c;
            if (c != logical) {
                char line[96];
                std::snprintf(line, sizeof line, "Mapped socket: %d  BB/PP-table blocks to: %d ",
                              int(SocketNumChange(dut + 1)), int(c));
                m_flashapi_p->EvtLogPost(line);
            }
        }
        if (placed < m_table_blocks) {
            for (uint32_t i = 0; i < m_table_blocks; ++i) map[m_dev_blocks - 1 - i] = kNotMapped;
            char line[96];
            std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition %d on DUT%d",
                          int(m_part_bad[dut][p]), int(p), int(SocketNumChange(dut + 1)));
            return RefuseSocket(dut, line, 0x4444, m_part_bad[dut][p]);
        }
        if (TablePartitionCheck(dut, p)) return 1;
        uint64_t c = start;
        for (uint64_t l = start; l < TableDataEnd(p); ++l) {
            while (c < lowest && IsListedBad(dut, uint32_t(c))) ++c;
            map[l] = c < lowest ? uint32_t(c) : kNotMapped;
            ++c;
        }
        return 0;
    }

    const bool m_table_variant;
    const uint32_t m_table_blocks;
    uint32_t m_table_need = 0;  // blocks the table partition's data and tables take
};

// The two bits of block b in a table of 2 bits a block: byte b / 4 cleared by
// this mask.
inline uint8_t BbtBlockMask(uint32_t block) { return uint8_t(~(3u << (2 * (block & 3)))); }
