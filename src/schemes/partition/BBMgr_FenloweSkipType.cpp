// Fenlowe two-partition skip: logical blocks 0 to 3 on the first good blocks
// of physical 0 to 7, the file system (logical 4 onwards) on the good blocks
// from physical block 8. The placement is built once per power up into a
// per-socket map that the translation only reads.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace {
const char* const kFile = "..\\BBMgr_FenloweSkipType";
const char* const kFsLength = "Fenlowe FileSystem Partition Length";
}  // namespace

class BBMgr_FenloweSkipType : public BBMgr_Skip {
  public:
    BBMgr_FenloweSkipType(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        ose::dbgprintf("BBMgr_FenloweSkipType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_FenloweSkipType>(p, 0);
    }
    ~BBMgr_FenloweSkipType() override {
        ose::dbgprintf("BBMgr_FenloweSkipType: dtor\n");
        for (auto*& map : m_block_map) {
            HostMemFree(map);
            map = nullptr;
        }
    }

    void Initialize() override {
        ose::dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
        BadBlockMgr::Initialize();
        m_part_start[0] = 0;
        m_part_end[0] = 7;
        m_part_length[0] = 4;
        m_part_max_bad[0] = 4;
        m_part_start[1] = 8;
        m_part_end[1] = m_dev_blocks - 1;
        m_part_length[1] = m_dev_blocks - m_blk_bad_max - 8;
        m_flashapi_p->SFValueGet(kFsLength, &m_part_length[1]);
        // A file system longer than its partition would be placed past the
        // end of the device.
        const int64_t spare = int64_t(m_part_end[1]) - m_part_start[1] - m_part_length[1] + 1;
        if (m_dev_blocks <= m_part_start[1] || spare < 0)
            partcommon::OutOfRange(*this, kFsLength, __LINE__, kFile);
        // The partition can take no more bad blocks than its spare blocks,
        // or its last data blocks would land past the device.
        m_part_max_bad[1] = m_blk_bad_max;
        if (spare < int64_t(m_part_max_bad[1])) m_part_max_bad[1] = uint32_t(spare);

        const int64_t last = int64_t(m_part_start[1]) + m_part_length[1] - 5;
        for (int64_t b = m_part_start[0]; b <= last; ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), true);
        for (int64_t b = last + 1; b <= int64_t(m_part_end[1]); ++b)
            m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(b), false);
        m_flashapi_p->SectorSelUpdate();

        for (auto*& map : m_block_map)
            if (map == nullptr) map = partcommon::MapAlloc(*this, m_dev_blocks, __LINE__, kFile);
        if (m_dev_word_size == 2)
            m_flashapi_p->EvtLogPost(
                "Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                "remapping function under 16bit mode.\n");
    }

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        if (logical >= m_dev_blocks) Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        for (int n = 0; n < 4; ++n) phys[n] = m_block_map[n][logical];
    }
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result) return result;
        for (int n = 0; n < 4; ++n) {
            std::memset(m_block_map[n], 0xFF, size_t(m_dev_blocks) * 4);
            for (int p = 0; p < 2; ++p) {
                m_part_bad_count[n][p] = skipcommon::CountListedIn(*this, n, m_part_start[p],
                                                                   uint64_t(m_part_end[p]) + 1);
                if (m_part_bad_count[n][p] > m_part_max_bad[p]) {
                    char msg[64];
                    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on skt %d \n",
                                  p, int(SocketNumChange(uint32_t(n) + 1)));
                    // A host that asks to stop ends the power up.
                    if (RefuseSocket(n, msg)) result = 1;
                }
                MapPartition(n, p);
            }
        }
        return result;
    }

    uint32_t m_part_start[2] = {};
    uint32_t m_part_end[2] = {};
    uint32_t m_part_length[2] = {};
    uint32_t m_part_max_bad[2] = {};
    uint32_t m_part_bad_count[4][2] = {};
    uint32_t* m_block_map[4] = {};

  private:
    // Logical blocks from the partition's first one on the good blocks from
    // its first physical block (the list is in ascending order).
    void MapPartition(int n, int p) {
        const BadBlkTable* list = m_bad_blk_table[n];
        const uint32_t listed = m_bad_blk_listed[n];
        uint64_t phys = m_part_start[p];
        uint32_t k = 0;
        for (uint32_t l = p == 0 ? 0 : m_part_start[1] - 4; l <= m_part_end[p]; ++l) {
            while (k < listed && list[k].bad_blk < m_part_start[p]) ++k;
            while (k < listed && list[k].bad_blk == phys) {
                ++phys;
                ++k;
            }
            m_block_map[n][l] = phys > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(phys);
            ++phys;
        }
    }
};

BBMGR_REGISTER_SCHEME("Mixed style Multiple Partition", kFile, 0xCB,
                      BBMgr_FenloweSkipType::Construct)
