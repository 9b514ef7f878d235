// "Skip bad blocks MLC4": the placement and page rule of MLC2 under an ID of its own.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC4";
}  // namespace

class BBMgr_Skip_MLC4 : public BBMgr_SkipMLCCommon {
  public:
    explicit BBMgr_Skip_MLC4(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMLCCommon(BBMGR_CTOR_ARGS, kFile, skipcommon::kMLC2Pages,
                              sizeof skipcommon::kMLC2Pages) {}
    ~BBMgr_Skip_MLC4() override { ose::dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC4>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip bad blocks MLC4", kFile, 0xB0, BBMgr_Skip_MLC4::Construct)
