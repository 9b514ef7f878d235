// "Pellory Multiple Partition V2 style": the QMP map with a 64-entry mark
// table; from partition 5 on, each partition's last data block is programmed
// only up to the partition's count of valid image pages.
#include <cstdio>

#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_PelloryMPF_V2";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_PelloryMPF_V2: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_64,
    true,
    true,
    false,
};
// Partitions 1 to 4 have no count of valid pages.
constexpr uint32_t kFirstCounted = 4;
}  // namespace

class BBMgr_PelloryMPF_V2 : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_PelloryMPF_V2(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_PelloryMPF_V2>(p, 0);
    }

    // Pages past the valid count of a counted partition's last data block
    // get no data; a read still gets every page (PageDataGetRead).
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        mode = DATA_MODE_COMMON;
        for (uint32_t k = kFirstCounted; k < m_part_count; ++k) {
            if (m_part_length[k] == 0 || block != m_part_start[k] + m_part_length[k] - 1) continue;
            const uint32_t v = m_part_validpagecnt[k] - (m_part_length[k] - 1) * m_pages_per_blk;
            if (v < page && page < m_pages_per_blk) {
                for (int n = 0; n < 4; ++n) data[n] = nullptr;
                return;
            }
        }
        BBMgr_QualcommMPF::PageDataGet(block, page, mode, data, info);
    }

    uint32_t m_part_validpagecnt[16] = {};
    uint32_t m_part_count = 0;  // leading used partitions

  protected:
    void PartitionsReadNotify() override {
        m_part_count = 0;
        while (m_part_count < 16 && IsPartitionUsed(m_part_count)) ++m_part_count;
        char name[48];
        for (uint32_t n = kFirstCounted + 1; n <= m_part_count; ++n) {
            std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", unsigned(n));
            SFValueGetPrivate(name, &m_part_validpagecnt[n - 1], __LINE__, kFile);
        }
    }
};

BBMGR_REGISTER_SCHEME("Pellory Multiple Partition V2 style", kFile, 0xDD,
                      BBMgr_PelloryMPF_V2::Construct)
