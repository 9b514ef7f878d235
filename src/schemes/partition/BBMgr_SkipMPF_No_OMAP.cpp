// Skip with Partition style, No OMAP: up to 16 partitions given in pages;
// partition 1 keeps its blocks after the data selected, and the blocks
// outside the partitions keep the host's selection (they have no block and
// get no data).
#include "schemes/partition/BBMgr_SkipMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_SkipMPF_No_OMAP";
}  // namespace

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SMPCommon {
  public:
    explicit BBMgr_SkipMPF_No_OMAP(BBMGR_CTOR_PARAMS)
        : BBMgr_SMPCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_SkipMPF_No_OMAP: dtor\n", 16, NO_OMAP) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip with Partition style", kFile, 0x95, BBMgr_SkipMPF_No_OMAP::Construct)
