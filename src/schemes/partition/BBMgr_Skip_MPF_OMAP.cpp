// "Qualcomm Multiple Partition style" for OMAP targets: the QMP map, with a
// mark table sized by the main area.
#include "schemes/partition/BBMgr_QualcommMPF.h"

namespace {
const char* const kFile = "..\\BBMgr_Skip_MPF_OMAP";
const QmpStyle kStyle = {
    kFile,
    "BBMgr_Skip_MPF_OMAP: dtor\n",
    kQmpPartitionNames,
    "Not enough blocks in partition %d on SKT %d \n",
    QmpStyle::TABLE_MAIN_AREA,
    true,
    true,
    false,
};
}  // namespace

class BBMgr_Skip_MPF_OMAP : public BBMgr_QualcommMPF {
  public:
    explicit BBMgr_Skip_MPF_OMAP(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS, kStyle) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Skip_MPF_OMAP>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("Qualcomm Multiple Partition style", kFile, 0xD9,
                      BBMgr_Skip_MPF_OMAP::Construct)
