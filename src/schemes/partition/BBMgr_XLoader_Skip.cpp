// "X-Loader Skip": the generic partition scheme under its own ID.
#include "ose.h"
#include "schemes/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
  public:
    explicit BBMgr_XLoader_Skip(BBMGR_CTOR_PARAMS) : BBMgr_GenericMPF(BBMGR_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_XLoader_Skip>(p, 0);
    }
};

BBMGR_REGISTER_SCHEME("X-Loader Skip", "..\\BBMgr_XLoader_Skip", 0x72,
                      BBMgr_XLoader_Skip::Construct)
