// GBBM 2.2 for the QTV image format: six control blocks a socket, four-sector
// remap pages, a counted partition list and the EPIA page.
#include "ose.h"
#include "schemes/xsr/BBMgr_XsrBase.h"

namespace {
const char* const kFile = "..\\BBMgr_GBBM22_QTVImageFormat";
}

class BBMgr_GBBM22_QTVImageFormat : public BBMgr_XsrBase {
  public:
    BBMgr_GBBM22_QTVImageFormat(BBMGR_CTOR_PARAMS)
        : BBMgr_XsrBase(BBMGR_CTOR_ARGS, XSR_GBBM22, kFile) {
        ose::dbgprintf("BBMgr_GBBM22_QTVImageFormat::ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_GBBM22_QTVImageFormat>(p, 0);
    }
    ~BBMgr_GBBM22_QTVImageFormat() override {
        ose::dbgprintf("BBMgr_GBBM22_QTVImageFormat: dtor\n");
    }
};

BBMGR_REGISTER_SCHEME("GBBM v2.2 for QTV Image Format", kFile, 0x5F,
                      BBMgr_GBBM22_QTVImageFormat::Construct)
