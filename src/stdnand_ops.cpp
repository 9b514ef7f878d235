// Erase, blank check, bad-block marking and filling, program, verify, read
// and the one-time-programmable area.
#include "stdnand.h"

ALG_RESULT_E StdNand::BlankCheck() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Erase() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Program(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Verify(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Read(ImagePageInfo&) { return RESULT_ERROR; }

ALG_RESULT_E StdNand::Program_Std(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Verify_Std(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::BlankCheck_Std() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Program_SM(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::Verify_SM(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::BlankCheck_SM() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::ProgStatusCheck() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::GetProgResult(uint32_t, uint32_t*, uint32_t) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::EraseBlock(uint32_t, uint32_t*, uint32_t*) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::ProgramBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::ProgramBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::VerifyBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::VerifyBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::PreProgVeriBlocks() { return RESULT_ERROR; }
void StdNand::PreProgVeriBlocksFlagRestore() {}
ALG_RESULT_E StdNand::BlankCheckOTP() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::ProgramOTP(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::VerifyOTP(ImagePageInfo&) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::ReadOTP(ImagePageInfo&) { return RESULT_ERROR; }

ALG_RESULT_E StdNand::EraseFullDevice() { return RESULT_ERROR; }
ALG_RESULT_E StdNand::EraseUsingBBM() { return RESULT_ERROR; }
void StdNand::FillBadBlock() {}
void StdNand::MarkBadBlock() {}
void StdNand::WriteNewBadBlocks() {}
int StdNand::CheckBlockFreePages(ImagePageInfo&, uint32_t) { return 1; }
bool StdNand::SkipPageAsFree(uint32_t, uint32_t) { return false; }
int StdNand::CheckPageFree(uint8_t*, uint32_t, uint32_t, uint16_t) { return 1; }
void StdNand::PageProgramGang(uint8_t*, uint32_t) {}
void StdNand::PageProgramSet(uint8_t**, uint32_t) {}
void StdNand::SetChipECC(uint8_t) {}
ALG_RESULT_E StdNand::PageVerifyGang(uint32_t, uint32_t, uint8_t*, uint32_t) { return RESULT_ERROR; }
ALG_RESULT_E StdNand::PageVerifySet(uint32_t, uint32_t, uint8_t**, uint32_t) { return RESULT_ERROR; }
uint16_t StdNand::ProcessVerifyBitFail(uint32_t, uint32_t, uint16_t) { return 0; }
void StdNand::GetDutsValue(uint16_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
}
