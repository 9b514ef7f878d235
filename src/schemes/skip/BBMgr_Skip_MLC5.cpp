// "Skip bad blocks MLC5": the placement and page rule of MLC2 under an ID of its own.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC5";
}  // namespace

class BBMgr_Skip_MLC5 : public BBMgr_SkipMLCCommon {
  public:
    explicit BBMgr_Skip_MLC5(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMLCCommon(BBMGR_CTOR_ARGS, kFile, skipcommon::kMLC2Pages,
                              sizeof skipcommon::kMLC2Pages) {}
    ~BBMgr_Skip_MLC5() override { ose::dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC5>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip bad blocks MLC5", kFile, 0xBA, BBMgr_Skip_MLC5::Construct)
