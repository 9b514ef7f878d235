// Skip with Partition style, OMAP: up to 16 partitions given in pages;
// partition 1 is a boot area whose blocks (all but its last) all carry the
// first image block, read once into the host's work space.
#include "schemes/partition/BBMgr_SkipMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_SkipMPF_OMAP";
}  // namespace

class BBMgr_SkipMPF_OMAP : public BBMgr_SMPCommon {
  public:
    explicit BBMgr_SkipMPF_OMAP(BBMGR_CTOR_PARAMS)
        : BBMgr_SMPCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_SkipMPF_OMAP: dtor\n", 16, OMAP) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SkipMPF_OMAP>(p, 0);
    }

    void Initialize() override {
        BBMgr_SMPCommon::Initialize();
        const uint32_t bytes = m_page_sz_bytes * m_pages_per_blk;
        m_boot_copy = partcommon::WorkspaceTake(*this, bytes, __LINE__, kFile);
        partcommon::ImageRead(*this, 0, m_boot_copy, bytes, __LINE__, kFile);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        if (block > m_part_end[0] || !m_boot_copy || page >= m_pages_per_blk) {
            BBMgr_SMPCommon::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) data[n] = m_boot_copy + uint64_t(page) * m_page_sz_bytes;
        WithholdUnmapped(block, mode, data);
    }

    uint8_t* m_boot_copy = nullptr;
};

BBMGR_REGISTER_SCHEME("Skip with Partition style", kFile, 0x78, BBMgr_SkipMPF_OMAP::Construct)
