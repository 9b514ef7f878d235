// Power, identification, addressing and detection: filled in step by step.
#include "stdnand.h"

void StdNand::PowerUp() {}
void StdNand::PowerDown() {}
bool StdNand::IDCheck() { return false; }
void StdNand::SetUpPrePowerUp() {}
void StdNand::SetUpPostPowerUp() {}
int StdNand::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t* dieBlock,
                               uint32_t* dieOfDut) {
    for (int n = 0; n < 4; ++n) {
        dieBlock[n] = logical;
        if (phys) phys[n] = logical;
        if (dieOfDut) dieOfDut[n] = 0;
    }
    return 1;
}
bool StdNand::MisCompare(AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t, uint16_t) { return false; }
bool StdNand::CheckDieExist(uint32_t, uint32_t*) { return true; }
int StdNand::SwitchToDie(uint32_t, uint32_t*) { return 1; }
int StdNand::GetBBMarkPages(int) { return 2; }
int StdNand::GetRealBBMarkPage(int, int i) { return i; }
