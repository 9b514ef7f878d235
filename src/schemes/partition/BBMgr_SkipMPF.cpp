// Skip with Partition style: up to 28 partitions given in pages.
#include "schemes/partition/BBMgr_SkipMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_SkipMPF";
}  // namespace

class BBMgr_SkipMPF : public BBMgr_SMPCommon {
  public:
    explicit BBMgr_SkipMPF(BBMGR_CTOR_PARAMS)
        : BBMgr_SMPCommon(BBMGR_CTOR_ARGS, kFile, "BBMgr_SkipMPF: dtor\n", 28, SKIP_MPF) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_SkipMPF>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Skip with Partition style", kFile, 0x42, BBMgr_SkipMPF::Construct)
