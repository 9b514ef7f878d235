#include "include/FlashAlg64.h"

bool AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out) *out = nullptr;
    return query == AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING;
}

DEVSECTORGROUPS* Alg64::GetDevSectorGroups() { return m_dev_sector_groups; }
DEVPARMS_64* Alg64::GetDevParms64() { return m_dev_parms64; }

FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors) {}

ALG_RESULT_E FlashAlg64::Program(ImagePageInfo&) {
    NotSupported(60, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::Verify(ImagePageInfo&) {
    NotSupported(74, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::VerifySecProt() {
    NotSupported(90, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::Read(ImagePageInfo&) {
    NotSupported(81, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::ReadSecProt() {
    NotSupported(96, FLASHALG64_FILE);
    return RESULT_ERROR;
}
void FlashAlg64::PowerUp() { NotSupported(27, FLASHALG64_FILE); }
void FlashAlg64::PowerDown() { NotSupported(33, FLASHALG64_FILE); }
bool FlashAlg64::IDCheck() {
    NotSupported(39, FLASHALG64_FILE);
    return false;
}
ALG_RESULT_E FlashAlg64::BlankCheck() {
    NotSupported(46, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::Erase() {
    NotSupported(53, FLASHALG64_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg64::Protect() {
    NotSupported(67, FLASHALG64_FILE);
    return RESULT_ERROR;
}
int FlashAlg64::Function1(void*, int) {
    NotSupported(133, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::Function2(void*, int) {
    NotSupported(142, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::Function3(void*, int) {
    NotSupported(151, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::Op1(void*, int) {
    NotSupported(160, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::Op2(void*, int) {
    NotSupported(169, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::Op3(void*, int) {
    NotSupported(178, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::EraseBlock(int) {
    NotSupported(108, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::ProgramBlock(int) {
    NotSupported(116, FLASHALG64_FILE);
    return 0;
}
int FlashAlg64::ProtectBlock(int) {
    NotSupported(124, FLASHALG64_FILE);
    return 0;
}
