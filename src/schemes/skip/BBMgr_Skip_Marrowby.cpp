// "Skip_Marrowby": the plain skip placement on large-page devices whose first
// ten blocks must all be good.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_Marrowby";
}  // namespace

class BBMgr_Skip_Marrowby : public BBMgr_SkipRefusingCommon {
  public:
    explicit BBMgr_Skip_Marrowby(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipRefusingCommon(BBMGR_CTOR_ARGS, kFile, 370, 235, "BBMgr_Skip_Marrowby") {}
    ~BBMgr_Skip_Marrowby() override { ose::dbgprintf("BBMgr_Skip_Marrowby: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_Marrowby>(p, 0);
    }

    void Initialize() override {
        ose::dbgprintf("BBMgr_TesselMP::Initialize ()\n");
        BadBlockMgr::Initialize();
        LargePageOnly(166);
        m_refused_blk_start = 0;
        m_refused_blk_size = 10;
    }
};

BBMGR_REGISTER_SCHEME("Skip_Marrowby", kFile, 0x58, BBMgr_Skip_Marrowby::Construct)
