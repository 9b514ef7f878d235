// "Skip With Monahans ECC": the plain skip placement under a scheme ID of its
// own; every page comes from the image as it is.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_Monahans_ECC";
}  // namespace

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Skip_Monahans_ECC(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 239) {}
    ~BBMgr_Skip_Monahans_ECC() override { ose::dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_Monahans_ECC>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip With Monahans ECC", kFile, 0xC0, BBMgr_Skip_Monahans_ECC::Construct)
