#include "include/FlashAlg.h"

#include "LM_Phapi.h"

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : KXAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_FLASH),
      m_dev_sectors(sectors) {}

void FlashAlg::NotSupported(uint16_t line, const char* file) {
    if (m_flash_api)
        m_flash_api->ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
    else
        LM_Phapi::ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
}

void FlashAlg::ProgApiPtrSet(ProgAPI* p) {
    KXAlgorithm::ProgApiPtrSet(p);
    m_flash_api = static_cast<FlashProgAPI*>(p);
}

void FlashAlg::PowerUp() { NotSupported(28, FLASHALG_FILE); }
void FlashAlg::PowerDown() { NotSupported(34, FLASHALG_FILE); }
bool FlashAlg::IDCheck() {
    NotSupported(40, FLASHALG_FILE);
    return false;
}
ALG_RESULT_E FlashAlg::BlankCheck() {
    NotSupported(47, FLASHALG_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg::Erase() {
    NotSupported(54, FLASHALG_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg::Program() {
    NotSupported(61, FLASHALG_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg::Protect() {
    NotSupported(68, FLASHALG_FILE);
    return RESULT_ERROR;
}
ALG_RESULT_E FlashAlg::Verify() {
    NotSupported(75, FLASHALG_FILE);
    return RESULT_ERROR;
}
DEVSECTORS* FlashAlg::GetDevSectors() { return m_dev_sectors; }
uint32_t FlashAlg::GetNumSectors() { return m_dev_parms->num_sectors; }
ALG_RESULT_E FlashAlg::Read() {
    NotSupported(82, FLASHALG_FILE);
    return RESULT_ERROR;
}
int FlashAlg::Function1(void*, int) {
    NotSupported(115, FLASHALG_FILE);
    return 0;
}
int FlashAlg::Function2(void*, int) {
    NotSupported(124, FLASHALG_FILE);
    return 0;
}
int FlashAlg::Function3(void*, int) {
    NotSupported(133, FLASHALG_FILE);
    return 0;
}
int FlashAlg::Op1(void*, int) {
    NotSupported(142, FLASHALG_FILE);
    return 0;
}
int FlashAlg::Op2(void*, int) {
    NotSupported(151, FLASHALG_FILE);
    return 0;
}
int FlashAlg::Op3(void*, int) {
    NotSupported(160, FLASHALG_FILE);
    return 0;
}
int FlashAlg::EraseBlock(int) {
    NotSupported(90, FLASHALG_FILE);
    return 0;
}
int FlashAlg::ProgramBlock(int) {
    NotSupported(98, FLASHALG_FILE);
    return 0;
}
int FlashAlg::ProtectBlock(int) {
    NotSupported(106, FLASHALG_FILE);
    return 0;
}
