// "Skip with Required Good Blocks": the plain skip placement on large-page
// devices that must have no bad block in the required-good area.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_RGB";
}  // namespace

class BBMgr_Skip_RGB : public BBMgr_SkipRefusingCommon {
  public:
    explicit BBMgr_Skip_RGB(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipRefusingCommon(BBMGR_CTOR_ARGS, kFile, 367, 228, "BBMgr_Skip_RGB") {}
    ~BBMgr_Skip_RGB() override { ose::dbgprintf("BBMgr_Skip_RGB: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_RGB>(p, 0);
    }

    void Initialize() override {
        ose::dbgprintf("BBMgr_TesselMP::Initialize ()\n");
        BadBlockMgr::Initialize();
        LargePageOnly(168);
        if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_refused_blk_start))
            Throw(ERR_ALG_GENERAL, 172, kFile,
                  "Missed Special Feature 'Required good block area: Start block'");
        if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_refused_blk_size))
            Throw(ERR_ALG_GENERAL, 174, kFile,
                  "Missed Special Feature 'Required good block area: Number of blocks'");
        ose::dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                       int(m_refused_blk_start), int(m_refused_blk_size));
    }
};

BBMGR_REGISTER_SCHEME("Skip with Required Good Blocks", kFile, 0x5E, BBMgr_Skip_RGB::Construct)
