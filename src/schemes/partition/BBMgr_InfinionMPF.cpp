// "Infinion Multiple Partitions style": the QMP map under the IMP partition
// features, with a fixed mark table handed over on large pages only.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_InfinionMPF";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_InfinionMPF: dtor\n",
    {"IMP Partition %u Start", "IMP Partition %u End", "IMP Partition %u Length", 1},
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_LARGE_PAGE,
    true,
    true,
    true,
};
}  // namespace

class BBMgr_InfinionMPF : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_InfinionMPF(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_InfinionMPF>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Infinion Multiple Partitions style", kFile, 0x88,
                      BBMgr_InfinionMPF::Construct)
