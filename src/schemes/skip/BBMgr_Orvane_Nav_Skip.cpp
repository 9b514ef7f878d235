// "Orvane Navigation Skip": the plain skip placement from block 0.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Orvane_Nav_Skip";
}  // namespace

class BBMgr_Orvane_Nav_Skip : public BBMgr_SkipCommon {
  public:
    explicit BBMgr_Orvane_Nav_Skip(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipCommon(BBMGR_CTOR_ARGS, kFile, 250) {}
    ~BBMgr_Orvane_Nav_Skip() override { ose::dbgprintf("BBMgr_Orvane_Nav_Skip: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Orvane_Nav_Skip>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Orvane Navigation Skip", kFile, 0x17, BBMgr_Orvane_Nav_Skip::Construct)
