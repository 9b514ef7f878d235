// "Multiple Parition Skip for MLC": the QMP map with a 64-entry mark table;
// while the host programs, a page blank in the image is left unprogrammed.
#include "schemes/partition/BBMgr_QualcommMPF.h"
#include "schemes/skip/BlankPageRule.h"

namespace {
const char* const kFile = "..\\BBMgr_SkipMPF_MLC";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_SkipMPF_MLC: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_64,
    true,
    true,
    false,
};
}  // namespace

class BBMgr_SkipMPF_MLC : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_SkipMPF_MLC(BBMGR_CTOR_PARAMS)
        : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle), m_blank(m_page_sz_bytes) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SkipMPF_MLC>(p, 0);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (m_blank.Apply(m_flashapi_p, block, page, data[0], data)) return;
        WithholdUnmapped(block, mode, data);
    }

  private:
    const BlankPageRule m_blank;
};

BBMGR_REGISTER_SCHEME("Multiple Parition Skip for MLC", kFile, 0x99, BBMgr_SkipMPF_MLC::Construct)
