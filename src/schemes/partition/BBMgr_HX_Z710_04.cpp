// "Haldorix Z710 0.4": the v2.1 partitions, except that partition 0 is
// placed one to one (a bad block there gets no data on its socket), the later
// partitions' cursors start an offset's width below Start, and block 7 must
// be good on a socket whenever a later partition is used.
#include <algorithm>
#include <cstdio>

#include "ose.h"
#include "schemes/partition/BBMgr_QualcommMPF_21.h"

namespace {
const char* const kFile = "..\\BBMgr_HX_Z710_04";
constexpr uint32_t kCheckedBlock = 7;
}  // namespace

class BBMgr_HX_Z710_04 : public BBMgr_QualcommMPF_21 {
  public:
    explicit BBMgr_HX_Z710_04(BBMGR_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BBMGR_CTOR_ARGS, kFile, "BBMgr_HX_Z710_04: dtor\n", false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_HX_Z710_04>(p, 0);
    }

  protected:
    int MapBlocks() override {
        int result = 0;
        bool later_used = false;
        for (uint32_t j = 1; j < PartitionCount(); ++j)
            later_used = later_used || IsPartitionUsed(j);
        for (int n = 0; n < 4; ++n) {
            uint32_t* map = m_block_map[n];
            if (!map) continue;
            std::fill(map, map + m_dev_blocks, kNotMapped);
            if (IsPartitionUsed(0)) {
                const uint64_t first = uint64_t(m_part_start[0]) + m_offset_blocks;
                const uint64_t last = uint64_t(m_part_end[0]) + m_offset_blocks;
                for (uint64_t l = first; l <= last && l < m_dev_blocks; ++l) {
                    const uint32_t c = uint32_t(l - m_offset_blocks);
                    map[l] = IsListedBad(n, c) ? kNotMapped : c;
                }
            }
            std::fill(m_part_bad[n].begin(), m_part_bad[n].end(), 0u);
            if (later_used && IsListedBad(n, kCheckedBlock)) {
                char line[64];
                std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n",
                              int(SocketNumChange(n + 1)));
                if (RefuseSocket(n, line)) result = 1;
            }
            for (uint32_t j = 1; j < PartitionCount(); ++j) {
                if (!IsPartitionUsed(j)) continue;
                if (PartitionCheck(n, j, MetBelowStart(n, j))) result = 1;
                if (m_part_end[j] >= m_dev_blocks)
                    Throw(ERR_ASSERT, __LINE__, m_file, "assert failed: endPart<m_dev_blocks");
                MapFromBelowStart(n, j);
            }
        }
        return result;
    }

  private:
    // The bad blocks of DUT n that partition p's cursor meets below Start:
    // those of the offset's width just below it.
    uint32_t MetBelowStart(int n, uint32_t p) const {
        const uint32_t start = m_part_start[p];
        if (m_offset_blocks == 0 || start == 0) return 0;
        const uint32_t lo = start > m_offset_blocks ? start - m_offset_blocks : 0;
        return CountListedIn(n, lo, start - 1);
    }

    // Partitions 1 on: the cursor starts an offset's width below Start and
    // steps over every bad block it meets, below Start as well; logical
    // Start + offset + i takes the block it then stands on. The switched-off
    // logical blocks below the data keep what the partition below gave them.
    // A bad block met below Start costs a block of the spare room, so the
    // data may not fit: what runs past End stays unmapped (the socket has
    // been failed for it), never on the next partition's blocks.
    void MapFromBelowStart(int n, uint32_t p) {
        uint32_t* map = m_block_map[n];
        const int64_t start = m_part_start[p], end = m_part_end[p];
        const int64_t data = start + m_offset_blocks;
        int64_t c = start - int64_t(m_offset_blocks);
        for (int64_t l = start; l <= end + int64_t(m_offset_blocks) && l < m_dev_blocks; ++l) {
            while (c >= 0 && c <= end && IsListedBad(n, uint32_t(c))) ++c;
            if (l >= data) map[l] = c <= end ? uint32_t(c) : kNotMapped;
            ++c;
        }
    }
};

BBMGR_REGISTER_SCHEME("Haldorix Z710 0.4", kFile, 0xB6, BBMgr_HX_Z710_04::Construct)
