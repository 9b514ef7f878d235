// BroadCom XOR Remapping: the QMP partitions in a logical block space that
// the target reaches through a fixed exclusive-or on its byte addresses.
// Logical blocks (image blocks, partition bounds, the program list) become
// physical blocks through a start offset, the exclusive-or with 0x1FC00000
// and the block size; the physical bad blocks are turned back into logical
// numbers first, so that bad blocks are skipped in the logical space.
#include <algorithm>
#include <cstdio>

#include "ose.h"
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_RQ751_Broadcom";
constexpr uint32_t kXor = 0x1FC00000;
const QmpStyle kStyle = {
    kFile,
    "BBMgr_RQ751_Broadcom: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_SPARE_BYTES,
    true,
    true,
    false,
};
}  // namespace

class BBMgr_RQ751_Broadcom : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_RQ751_Broadcom(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_RQ751_Broadcom>(p, 0);
    }
    ~BBMgr_RQ751_Broadcom() override {
        for (auto*& list : m_log_bad) {
            HostMemFree(list);
            list = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        PartitionsResize(16);
        for (uint32_t p = 0; p < 16; ++p) PartitionRead(p);
        LayoutCheck(true);
        m_dwStartOffset = 0;
        OffsetSet();
        ose::dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks),
                       unsigned(m_dwStartOffset));
        // Every logical block must have a physical one: on a device of
        // another size the exclusive-or reaches past its end.
        for (uint32_t c = 0; c < m_dev_blocks; ++c)
            if (Physical(c) >= m_dev_blocks)
                ThrowF(ERR_ADDR_RANGE, __LINE__, kFile,
                       "Logical block %u remaps to block %u, past the device", unsigned(c),
                       unsigned(Physical(c)));
        SwitchOffPass();
        MapsAlloc();
        for (auto*& list : m_log_bad) {
            if (list) continue;
            list = static_cast<uint32_t*>(HostMemAlloc((m_blk_bad_max + 1) * 4));
            if (!list) Throw(ERR_NO_MEMORY, __LINE__, kFile, "unable to alloc the bad-block list");
        }
    }
    bool HasSpecialBBmark() override { return false; }
    uint16_t* GetSpecialBBmark() override { return nullptr; }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) return result;
        OffsetSet();
        for (int n = 0; n < 4; ++n) {
            m_log_listed[n] = std::min(m_bad_blk_listed[n], m_blk_bad_max + 1);
            for (uint32_t i = 0; i < m_log_listed[n]; ++i)
                m_log_bad[n][i] = Logical(m_bad_blk_table[n][i].bad_blk);
            std::sort(m_log_bad[n], m_log_bad[n] + m_log_listed[n]);
        }
        return MapBlocks();
    }

    // Logical block c -> physical block, and back.
    uint32_t Physical(uint32_t c) const {
        return ((c * BlockBytes() + m_dwStartOffset) ^ kXor) / BlockBytes();
    }
    uint32_t Logical(uint32_t p) const {
        return (((p * BlockBytes()) ^ kXor) - m_dwStartOffset) / BlockBytes();
    }

    uint32_t m_dwStartOffset = 0;
    uint32_t* m_log_bad[4] = {};  // per DUT index, ascending, logical numbering
    uint32_t m_log_listed[4] = {};

  protected:
    // The walk of the QMP map in logical numbers: each partition's logical
    // blocks on the good logical blocks of its range, then remapped. A
    // partition with more bad blocks than its spare room fails the socket,
    // and its last blocks stay unmapped rather than reach the next partition.
    int MapBlocks() override {
        int result = 0;
        const uint32_t limit = 0x20000000u / BlockBytes();
        for (int n = 0; n < 4; ++n) {
            uint32_t* map = m_block_map[n];
            std::fill(map, map + m_dev_blocks, kNotMapped);
            for (uint32_t p = 0; p < PartitionCount(); ++p) {
                if (!IsPartitionUsed(p)) continue;
                const uint32_t s = m_part_start[p], e = m_part_end[p];
                const uint32_t* bad = m_log_bad[n];
                const uint32_t* first = std::lower_bound(bad, bad + m_log_listed[n], s);
                const uint32_t* past = std::upper_bound(bad, bad + m_log_listed[n], e);
                m_part_bad[n][p] = uint32_t(past - first);
                if (m_part_bad[n][p] > m_part_size[p] - m_part_length[p]) {
                    char line[96];
                    std::snprintf(line, sizeof line,
                                  "Not enough blocks in partition %d on DUT%d \n", int(p),
                                  int(SocketNumChange(uint32_t(n) + 1)));
                    if (RefuseSocket(n, line)) result = 1;
                }
                if (e >= m_dev_blocks)
                    Throw(ERR_ASSERT, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
                if (int32_t(s) < 0)
                    Throw(ERR_ASSERT, __LINE__, kFile, "assert failed: logBlock>=0");
                // Past 512 MiB the remapping is not defined: no block there.
                if (s >= limit) continue;
                uint64_t c = s;
                const uint32_t* k = first;
                for (uint32_t l = s; l <= e; ++l) {
                    while (k < past && *k < c) ++k;
                    while (k < past && *k == c) ++k, ++c;
                    if (c > e) break;
                    map[l] = Physical(uint32_t(c++));
                }
            }
        }
        return result;
    }

  private:
    uint32_t BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_blk; }
    void OffsetSet() {
        const uint64_t bytes = uint64_t(BlockBytes()) * m_dev_blocks;
        if (bytes <= 0x8000000u)
            m_dwStartOffset = 0x18000000u;
        else if (bytes <= 0x10000000u)
            m_dwStartOffset = 0x10000000u;
    }
};

BBMGR_REGISTER_SCHEME("BroadCom XOR Remapping", kFile, 0x56, BBMgr_RQ751_Broadcom::Construct)
