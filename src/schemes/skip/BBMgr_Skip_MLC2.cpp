// "Skip bad blocks MLC2": the plain skip placement; the image's first block keeps pages 4 to 9 and
// 126, 127 unprogrammed.
#include "BBMgr_SkipCommon.h"
#include "ose.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MLC2";
}  // namespace

class BBMgr_Skip_MLC2 : public BBMgr_SkipMLCCommon {
  public:
    explicit BBMgr_Skip_MLC2(BBMGR_CTOR_PARAMS)
        : BBMgr_SkipMLCCommon(BBMGR_CTOR_ARGS, kFile, skipcommon::kMLC2Pages,
                              sizeof skipcommon::kMLC2Pages) {}
    ~BBMgr_Skip_MLC2() override { ose::dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MLC2>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip bad blocks MLC2", kFile, 0x8A, BBMgr_Skip_MLC2::Construct)
