// Skip with Partition V21 style: the Skip with Partition layout, with the
// blocks of a special range used in pairs: a pair of logical blocks goes to
// the next pair of physical blocks of which neither is bad.
#include <algorithm>

#include "schemes/partition/BBMgr_SkipMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_SkipMPF_V21";
}  // namespace

class BBMgr_SkipMPF_V21 : public BBMgr_SMPCommon {
  public:
    explicit BBMgr_SkipMPF_V21(BBMGR_CTOR_PARAMS)
        : BBMgr_SMPCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_SkipMPF_V21: dtor\n", 28, SKIP_MPF) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SkipMPF_V21>(p, 0);
    }

    void Initialize() override {
        m_range_start = 509;
        m_range_end = 3708;
        m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &m_range_start);
        m_flashapi_p->SFValueGet("SWP: Special Range End Block", &m_range_end);
        if ((int64_t(m_range_end) - m_range_start + 1) % 2 != 0)
            Throw(ERR_ALG_GENERAL, __LINE__, kFile,
                  "The special Range must have even number of blocks!");
        BBMgr_SMPCommon::Initialize();
    }

    uint32_t m_range_start = 509;
    uint32_t m_range_end = 3708;

  protected:
    // Single blocks first; then the partitions that hold the whole range
    // again, in pairs there. Pairs can use up more spare blocks than the
    // bad-block count shows: a partition whose data then does not fit fails
    // the socket too.
    int MapBlocks() override {
        int result = BBMgr_SMPCommon::MapBlocks();
        for (int n = 0; n < 4; ++n) {
            for (uint32_t p = 0; p < m_part_count; ++p) {
                if (m_range_start < m_part_start[p] || m_range_end > m_part_end[p]) continue;
                if (m_range_start > m_range_end) continue;
                const bool counted_out = m_part_bad[n][p] > m_part_size[p] - m_part_length[p];
                if (!MapPairs(n, p) && !counted_out) {
                    char line[96];
                    std::snprintf(line, sizeof line, m_not_enough_fmt, int(p),
                                  int(SocketNumChange(uint32_t(n) + 1)));
                    if (RefuseSocket(n, line)) result = 1;
                }
            }
        }
        return result;
    }

  private:
    // False when the partition's data blocks do not all find a block.
    bool MapPairs(int n, uint32_t p) {
        uint32_t* map = m_block_map[n];
        const uint64_t start = m_part_start[p], end = m_part_end[p];
        std::fill(map + start, map + end + 1, kNotMapped);
        uint64_t c = start, l = start;
        while (l <= end) {
            if (l >= m_range_start && l + 1 <= m_range_end) {
                while (c + 1 <= end &&
                       (IsListedBad(n, uint32_t(c)) || IsListedBad(n, uint32_t(c + 1))))
                    c += 2;
                if (c + 1 > end) break;
                map[l] = uint32_t(c);
                map[l + 1] = uint32_t(c + 1);
                l += 2;
                c += 2;
            } else {
                while (c <= end && IsListedBad(n, uint32_t(c))) ++c;
                if (c > end) break;
                map[l++] = uint32_t(c++);
            }
        }
        return l >= start + m_part_length[p];
    }
};

BBMGR_REGISTER_SCHEME("Skip with Partition V21 style", kFile, 0xD7, BBMgr_SkipMPF_V21::Construct)
