// Quillarno2 version 1.27: a single block, seven pairs and two quads in the
// dynamic area, four or five language groups at the top of the device.
#include "ose.h"
#include "schemes/partition/BBMgr_Quillarno2.h"

class BBMgr_Quillarno2_1 : public BBMgr_Quillarno2Common {
  public:
    BBMgr_Quillarno2_1(BBMGR_CTOR_PARAMS) : BBMgr_Quillarno2Common(BBMGR_CTOR_ARGS, true) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<BBMgr_Quillarno2_1>(p, 0);
    }
    ~BBMgr_Quillarno2_1() override { ose::dbgprintf("BBMgr_Quillarno2_1: dtor\n"); }
};

BBMGR_REGISTER_SCHEME("Quillarno2", "..\\BBMgr_Quillarno2_1_27", 0x41,
                      BBMgr_Quillarno2_1::Construct)
