// XSR with a boot area in blocks 0-7 (boot code placed around bad blocks) and
// six control blocks a socket in the RBA, the LPCB block carrying the
// partition page.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_ADI_XSR";
}

class BBMgr_ADI_XSR : public BBMgr_XsrBase {
  public:
    BBMgr_ADI_XSR(BBMGR_CTOR_PARAMS) : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_ADI, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_ADI_XSR>(p, 0);
    }
    ~BBMgr_ADI_XSR() override { ose::dbgprintf("BBMgr_ADI_XSR: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("XSR with ADI solution", kFile, 0xAC, BBMgr_ADI_XSR::Construct)
