// The SMP partition schemes: partitions given in pages ("SMP Partition
// Number" and a Start, End and Length per partition), kept in blocks, each
// holding its image data at its front and skipping the socket's bad blocks
// inside it, on the QMP map core. Skip with Partition style is the base
// design; the V21 variant uses the blocks of a special range in pairs; the
// OMAP variant fills partition 1 with copies of the first image block; the
// No_OMAP variant keeps the OMAP selection rules without the copies.
#pragma once
#include <cstdint>
#include <cstdio>

#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

inline constexpr PartitionNames kSmpPartitionNames = {
    "SMP Partition %u Start", "SMP Partition %u End", "SMP Partition %u Length", 1};

class BBMgr_SMPCommon : public BBMgr_PartitionMapCore {
  public:
    enum Style { SKIP_MPF, OMAP, NO_OMAP };

    ~BBMgr_SMPCommon() override { ose::dbgprintf("%s", m_dtor_line); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        PartitionsRead();
        if (m_style == SKIP_MPF) {
            for (uint32_t p = m_part_count; p-- > 0;) TailOff(p);
            // Every block outside the partitions.
            for (uint32_t k = 0; k < m_dev_blocks; ++k)
                if (!InAnyPartition(k)) m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, k, false);
        } else {
            if (m_style == OMAP) {
                for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b)
                    m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, true);
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, m_part_end[0], false);
                m_part_length[0] = m_part_size[0] - 1;
            }
            for (uint32_t p = m_part_count; p-- > 1;) TailOff(p);
        }
        m_flashapi_p->SectorSelUpdate();
        MapsAlloc();
        if (m_style == SKIP_MPF && !m_special_bbmark) MarkTableFromFeatures(64);
    }
    bool HasSpecialBBmark() override { return m_style == SKIP_MPF; }
    uint16_t* GetSpecialBBmark() override {
        return m_style == SKIP_MPF ? m_special_bbmark : nullptr;
    }

    uint32_t m_part_count = 0;

  protected:
    BBMgr_SMPCommon(BBMGR_CTOR_PARAMS, const char* file, const char* dtor_line, uint32_t max_parts,
                    Style style)
        : BBMgr_PartitionMapCore(BBMGR_CTOR_ARGS, file,
                                 "Not enough blocks in partition %d on DUT%d \n",
                                 kSmpPartitionNames),
          m_dtor_line(dtor_line),
          m_max_parts(max_parts),
          m_style(style) {}

    // The count and the partitions, pages turned into blocks: start and end
    // rounded down, the length rounded up.
    void PartitionsRead() {
        SFValueGetPrivate("SMP Partition Number", &m_part_count, __LINE__, m_file);
        // No more partitions than there are names for; the boot area of the
        // OMAP style is partition 1.
        if (m_part_count > m_max_parts || (m_style == OMAP && m_part_count == 0))
            partcommon::OutOfRange(*this, "SMP Partition Number", __LINE__, m_file);
        PartitionsResize(m_part_count);
        const uint32_t ppb = m_pages_per_blk;
        for (uint32_t p = 0; p < m_part_count; ++p) {
            uint32_t start = 0, end = 0, length = 0;
            SFValueGetPrivate(PartitionFeature(m_names.start, p).c_str(), &start, __LINE__, m_file);
            SFValueGetPrivate(PartitionFeature(m_names.end, p).c_str(), &end, __LINE__, m_file);
            SFValueGetPrivate(PartitionFeature(m_names.length, p).c_str(), &length, __LINE__,
                              m_file);
            const uint32_t length_blocks = uint32_t((uint64_t(length) + ppb - 1) / ppb);
            PartitionSet(p, start / ppb, end / ppb, length_blocks);
            if (end / ppb > m_dev_blocks && end / ppb != kUnused)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                      "Partition End Address exceeds device size.");
        }
        // Partitions that overlap, lie past the device or hold more data than
        // blocks would put two image blocks on one block.
        LayoutCheck(false);
        for (uint32_t p = 0; p < m_part_count; ++p)
            if (m_part_end[p] >= m_dev_blocks)
                Throw(ERR_ALG_GENERAL, __LINE__, m_file,
                      "Partition End Address exceeds device size.");
    }
    // The blocks after partition p's data leave the program list.
    void TailOff(uint32_t p) {
        m_part_gap[p] =
            SwitchOffRun(uint64_t(m_part_end[p]) + 1, uint64_t(m_part_start[p]) + m_part_length[p]);
    }
    bool InAnyPartition(uint32_t k) const {
        for (uint32_t p = 0; p < m_part_count; ++p)
            if (k >= m_part_start[p] && k <= m_part_end[p]) return true;
        return false;
    }

    const char* const m_dtor_line;
    const uint32_t m_max_parts;
    const Style m_style;
};
