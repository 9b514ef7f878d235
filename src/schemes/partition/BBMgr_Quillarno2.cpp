// Quillarno2: seven pairs and a triple in the dynamic area, three language
// groups below the top region of the device.
#include "schemes/partition/BBMgr_Quillarno2.h"

#include "ose.h"

class BBMgr_Quillarno2 : public BBMgr_Quillarno2Common {
  public:
    BBMgr_Quillarno2(BBMGR_CTOR_PARAMS) : BBMgr_Quillarno2Common(BBMGR_CTOR_ARGS, false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Quillarno2>(p, 0);
    }
    ~BBMgr_Quillarno2() override { ose::dbgprintf("BBMgr_Quillarno2: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Quillarno2", "..\\BBMgr_Quillarno2", 0x33, BBMgr_Quillarno2::Construct)
