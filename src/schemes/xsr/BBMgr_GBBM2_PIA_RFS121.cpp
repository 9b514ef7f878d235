// GBBM 2.2 for PIA files: six control blocks a socket, scanned partitions
// (sizes in bytes or blocks) and a four-byte code in each large control page.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_GBBM2_PIA_RFS121";
}

class BBMgr_GBBM2_PIA_RFS121 : public BBMgr_XsrBase {
  public:
    BBMgr_GBBM2_PIA_RFS121(BBMGR_CTOR_PARAMS) : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_PIA, kFile) {
        ose::dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(p, 0);
    }
    ~BBMgr_GBBM2_PIA_RFS121() override { ose::dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Samsung GBBM2.2 For PIA File", kFile, 0x4D,
                      BBMgr_GBBM2_PIA_RFS121::Construct)
