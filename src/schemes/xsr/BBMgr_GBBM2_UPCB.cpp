// Samsung GBBM2 with the first page of each control block taken from the
// image (which carries the control blocks after its user area), the LPCB from
// the place "LPCB location in image file" names, and the control blocks read
// back into the image on a read job.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_GBBM2_UPCB";
}

class BBMgr_GBBM2_UPCB : public BBMgr_XsrBase {
  public:
    BBMgr_GBBM2_UPCB(BBMGR_CTOR_PARAMS) : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_GBBM2_UPCB, kFile) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GBBM2_UPCB>(p, 0);
    }
    ~BBMgr_GBBM2_UPCB() override { ose::dbgprintf("BBMgr_GBBM2_UPCB: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Samsung GBBM2_UPCB", kFile, 0x1C, BBMgr_GBBM2_UPCB::Construct)
