// QELM GBBM 2.2: the QTV image format scheme that rebuilds its control pages
// at the start of every programming pass.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_GBBM22_QELM";
}

class BBMgr_GBBM22_QELM : public BBMgr_XsrBase {
  public:
    BBMgr_GBBM22_QELM(BBMGR_CTOR_PARAMS) : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_GBBM22, kFile) {
        m_rebuild_at_start = true;
        ose::dbgprintf("BBMgr_GBBM22_QELM::ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GBBM22_QELM>(p, 0);
    }
    ~BBMgr_GBBM22_QELM() override { ose::dbgprintf("BBMgr_GBBM22_QELM: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("QELM GBBM v2.2", kFile, 0x70, BBMgr_GBBM22_QELM::Construct)
