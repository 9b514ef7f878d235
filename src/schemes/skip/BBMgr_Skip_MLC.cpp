// "Skip Bad Blocks for MLC": the plain skip placement; the image's first block keeps pages 2 to 5
// and 126, 127 unprogrammed.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC";
}  // namespace

class BBMgr_Skip_MLC : public BBMgr_SkipMLCCommon {
  public:
    explicit BBMgr_Skip_MLC(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMLCCommon(BBMGR_CTOR_ARGS, kFile, skipcommon::kMLCPages,
                              sizeof skipcommon::kMLCPages) {}
    ~BBMgr_Skip_MLC() override { ose::dbgprintf("BBMgr_Skip_MLC: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip Bad Blocks for MLC", kFile, 0x62, BBMgr_Skip_MLC::Construct)
