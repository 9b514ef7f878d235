// "Marvell File System": the QMP map with a fixed seven-entry mark table and
// the program list committed once.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_Marvell";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_Marvell: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on DUT%d \n",
    QmpStyle::TABLE_SEVEN,
    true,
    false,
    false,
};
}  // namespace

class BBMgr_Marvell : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_Marvell(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Marvell>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Marvell File System", kFile, 0x69, BBMgr_Marvell::Construct)
