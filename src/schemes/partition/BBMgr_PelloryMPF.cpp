// "Pellory Multiple Partition style": the QMP map with a 64-entry mark table.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_PelloryMPF";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_PelloryMPF: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_64,
    true,
    true,
    false,
};
}  // namespace

class BBMgr_PelloryMPF : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_PelloryMPF(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_PelloryMPF>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Pellory Multiple Partition style", kFile, 0xBE, BBMgr_PelloryMPF::Construct)
