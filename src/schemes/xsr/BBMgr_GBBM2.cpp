// Samsung GBBM2: the user area, the RBA with three control blocks a socket and
// the control pages built whole by the scheme.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_GBBM2";
}

class BBMgr_GBBM2 : public BBMgr_XsrBase {
  public:
    BBMgr_GBBM2(BBMGR_CTOR_PARAMS) : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_GBBM2, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GBBM2>(p, 0);
    }
    ~BBMgr_GBBM2() override { ose::dbgprintf("BBMgr_GBBM2: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Samsung GBBM2", kFile, 0x21, BBMgr_GBBM2::Construct)
