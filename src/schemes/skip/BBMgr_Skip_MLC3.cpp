// "Skip bad blocks MLC3": the plain skip placement; while the host programs,
// a page that is blank in the image (main and spare area all 0xFF) is left
// unprogrammed.
#include "BBMgr_SkipCommon.h"
#include "BlankPageRule.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC3";
}  // namespace

class BBMgr_Skip_MLC3 : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Skip_MLC3(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 256), m_blank(m_page_sz_bytes) {}
    ~BBMgr_Skip_MLC3() override { ose::dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC3>(p, 0);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        m_blank.Apply(m_flashapi_p, block, page, data[0], data);
    }

  private:
    const BlankPageRule m_blank;
};

BBMGR_REGISTER_SCHEME("Skip bad blocks MLC3", kFile, 0x8B, BBMgr_Skip_MLC3::Construct)
