// MTK_MTD_MP: up to 32 partitions packed one after the other in the image,
// each placed from a physical byte address on the device with the bad
// blocks skipped from block 0; image blocks in no partition are not
// programmed.
#include <cstdint>
#include <cstdio>

#include "BadBlockMgr.h"
#include "ose.h"
#include "schemes/partition/BBMgr_PartitionCommon.h"

namespace {
const char* const kFile = "..\\BBMgr_MTK_MTD_MP";
constexpr int kParts = 32;
}  // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
  public:
    BBMgr_MTK_MTD_MP(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
        ose::dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_MTK_MTD_MP>(p, 0);
    }
    ~BBMgr_MTK_MTD_MP() override { ose::dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ose::dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
        const uint32_t block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
        char name[64];
        for (int i = 0; i < kParts; ++i) {
            m_data_start[i] = 0;
            m_phy_start[i] = partcommon::kUnmapped;
            uint32_t v = 0;
            std::snprintf(name, sizeof name, "Partition %d Physical Start", i);
            if (m_flashapi_p->SFValueGet(name, &v)) m_phy_start[i] = v / block_bytes;
            m_data_blocks[i] = 0;
            std::snprintf(name, sizeof name, "Partition %d Data Size", i);
            if (m_flashapi_p->SFValueGet(name, &v)) m_data_blocks[i] = v / block_bytes;
            if (i > 0) m_data_start[i] = m_data_start[i - 1] + m_data_blocks[i - 1];
            if (IsPartitionUsed(i))
                LogF("Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", i,
                     int(m_phy_start[i]), int(m_data_start[i]), int(m_data_blocks[i]));
        }
        // Two partitions whose blocks overlap on the device would put two image
        // blocks on one physical block; the skip keeps apart only what starts
        // apart.
        for (int i = 0; i < kParts; ++i)
            for (int j = 0; j < i; ++j)
                if (Overlap(i, j)) {
                    std::snprintf(name, sizeof name, "Partition %d Physical Start", i);
                    partcommon::OutOfRange(*this, name, __LINE__, kFile);
                }

        const uint32_t n = NumBlocksProgGet();
        for (uint32_t b = 0; b < n; ++b)
            if (m_flashapi_p->SectorSelGet(SECTOR_LIST_PROGRAM, b) && PartitionOf(b) < 0)
                m_flashapi_p->SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        m_flashapi_p->SectorSelUpdate();
        m_flashapi_p->EvtLogPost(
            "Please note data blocks should be continuously allocated, NO padding data!!!!\n");
        m_flashapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
    }

    void BlockNumTranslate(uint32_t b, uint32_t phys[4]) override {
        for (int n = 0; n < 4; ++n) phys[n] = b;
        const int j = PartitionOf(b);
        if (j < 0) {
            ose::dbgprintf("blk = #%d, doesn't belongs to any partition!\n", int(b));
            Throw(ERR_ADDR_RANGE, __LINE__, kFile);
        }
        BlockNumTranslate_Skip(m_phy_start[j] + (b - m_data_start[j]), phys, 0);
        for (int n = 0; n < 4; ++n)
            if (phys[n] >= m_dev_blocks) {
                ose::dbgprintf(
                    "blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                    int(b), n, int(phys[n]), int(m_dev_blocks));
                Throw(ERR_ADDR_RANGE, __LINE__, kFile);
            }
    }
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_image_blocks ? m_dev_blocks : m_image_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool IsPartitionUsed(int i) const { return m_phy_start[i] != partcommon::kUnmapped; }

    uint32_t m_phy_start[kParts] = {};
    uint32_t m_data_start[kParts] = {};
    uint32_t m_data_blocks[kParts] = {};

  private:
    int PartitionOf(uint32_t b) const {
        for (int j = 0; j < kParts; ++j)
            if (IsPartitionUsed(j) && m_data_start[j] <= b &&
                uint64_t(b) < uint64_t(m_data_start[j]) + m_data_blocks[j])
                return j;
        return -1;
    }
    bool Overlap(int i, int j) const {
        if (!IsPartitionUsed(i) || !IsPartitionUsed(j) || !m_data_blocks[i] || !m_data_blocks[j])
            return false;
        return uint64_t(m_phy_start[i]) < uint64_t(m_phy_start[j]) + m_data_blocks[j] &&
               uint64_t(m_phy_start[j]) < uint64_t(m_phy_start[i]) + m_data_blocks[i];
    }
};

BBMGR_REGISTER_SCHEME("MTK_MTD_MP", kFile, 0xD5, BBMgr_MTK_MTD_MP::Construct)
