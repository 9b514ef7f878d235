// Erase (the whole device or the blocks the scheme maps) and blank check on
// the processor's bus cycles or the FPGA's state machine.
#include <algorithm>
#include <cstring>

#include "BadBlockMgr.h"
#include "NANDAPI.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"
#include "stdnand_ops.h"

ALG_RESULT_E StdNand::Erase() {
    SwitchToDie(0, nullptr);
    if (m_dev_parms->alg_flags & 0x1) return EraseUsingBBM();
    return EraseFullDevice();
}

ALG_RESULT_E StdNand::EraseFullDevice() {
    ose::dbgprintf("StdNand::EraseFullDevice()\n");
    ALG_RESULT_E result = RESULT_OK;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CESet(true);
    for (uint32_t die = 0; die < NumDies() && result == RESULT_OK; ++die) {
        SwitchToDie(die, nullptr);
        for (uint32_t b = m_pDieInfo[die].first_block;
             b <= m_pDieInfo[die].last_block && result == RESULT_OK; ++b) {
            if (b < n && !m_flash_api->SectorSelGet(SECTOR_LIST_ERASE, uint32_t(b + m_BlockOffset)))
                continue;
            if (m_flash_api->SysEvtChk()) {
                result = RESULT_ABORTED;
                break;
            }
            bool switched[4] = {false, false, false, false};
            if (m_BBHandlingType != 0) {
                for (int dut = 0; dut < 4; ++dut) {
                    const int socket = int(BadBlockMgr::SocketNumChange(uint32_t(dut + 1)));
                    if (IsBlockBad(uint32_t(dut), b) &&
                        m_flash_api->DutStateGet(uint16_t(socket)) == DUT_ENABLED) {
                        m_flash_api->DutStateSet(DUT_DISABLED, socket);
                        switched[dut] = true;
                    }
                }
            }
            uint32_t dieBlock[4];
            uint32_t phys[4] = {b, b, b, b};
            BlockNumTranslate(b, nullptr, dieBlock, nullptr);
            // A socket switched off for its bad block cannot cause the failure
            // of the others: their failure stands.
            if (EraseBlock(b, dieBlock, phys) != RESULT_OK) result = RESULT_ERASE_FAIL;
            for (int dut = 0; dut < 4; ++dut)
                if (switched[dut])
                    m_flash_api->DutStateSet(DUT_ENABLED,
                                             int(BadBlockMgr::SocketNumChange(uint32_t(dut + 1))));
        }
    }
    if ((m_dev_parms->nand_options & 0x8) && ResetDevice()) result = RESULT_ERASE_FAIL;
    SwitchToDie(0, nullptr);
    return result;
}

ALG_RESULT_E StdNand::EraseUsingBBM() {
    ose::dbgprintf("StdNand::EraseUsingBBM()\n");
    ALG_RESULT_E result = RESULT_OK;
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CESet(false);
    for (uint32_t b = 0; b < n && result == RESULT_OK; ++b) {
        if (!m_flash_api->SectorSelGet(SECTOR_LIST_ERASE, uint32_t(b + m_BlockOffset))) continue;
        if (m_flash_api->SysEvtChk()) {
            result = RESULT_ABORTED;
            break;
        }
        uint32_t phys[4], dieBlock[4], dieOfDut[4];
        BlockNumTranslate(b, phys, dieBlock, dieOfDut);
        for (uint32_t die = 0; die < NumDies() && result == RESULT_OK; ++die) {
            if (!CheckDieExist(die, dieOfDut) || !SwitchToDie(die, dieOfDut)) continue;
            if (EraseBlock(b, dieBlock, phys) != RESULT_OK) result = RESULT_ERASE_FAIL;
        }
    }
    if ((m_dev_parms->nand_options & 0x8) && ResetDevice()) result = RESULT_ERASE_FAIL;
    SwitchToDie(0, nullptr);
    return result;
}

ALG_RESULT_E StdNand::EraseBlock(uint32_t block, uint32_t* dieBlock, uint32_t* phys) {
    CESet(true);
    CESet(false);
    if (BlkAddSet(0x60, false, block, dieBlock, 0, m_read_timeout, true)) return RESULT_ERASE_FAIL;
    CmdWrite(0xD0);
    hw::Spin(10);
    CmdWrite(0x70);
    const uint16_t expected = OpsStatusCompare();
    uint16_t flags = 0;
    const uint32_t polls = m_dev_parms->erase_timeout;
    hw::Poll16(GangPort(), 0xFFFF, 0, polls, 100, flags);
    if (flags) {
        ose::dbgprintf(
            "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, "
            "DUT2=#%d, DUT3=#%d, DUT4=#%d\n",
            int(block), int(phys[0]), int(phys[1]), int(phys[2]), int(phys[3]));
        if (!OpsReport(AlgorithmTypes::ERASE, uint8_t(flags & 0xFF), block << 12, expected))
            return RESULT_ERASE_FAIL;
    }
    if (!(m_dev_parms->nand_options & 0x8) && ResetDie()) return RESULT_ERASE_FAIL;
    return RESULT_OK;
}

ALG_RESULT_E StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    ALG_RESULT_E result = OpsUseSM() ? BlankCheck_SM() : BlankCheck_Std();
    if (result == RESULT_OK) {
        if (m_pOtpInfo) result = BlankCheckOTP();
        if (result == RESULT_OK && ResetDevice()) result = RESULT_BLANK_FAIL;
    }
    return result;
}

ALG_RESULT_E StdNand::BlankCheck_Std() {
    ose::dbgprintf("StdNand::BlankCheck_Std()\n");
    HostBuf scratch(m_flash_api);
    if (m_bb_mgr_p->BBMDisturbBlankCheck() && !scratch.Get(2 * m_PageBytes))
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 6355, STDNAND_FILE, "No Enough Memory!");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    CESet(false);
    ImagePageInfo all{};
    return OpsSelectedBlocks(all, n, m_BlockOffset, &StdNand::BlankCheckBlock_Std,
                             RESULT_BLANK_FAIL, scratch.Data());
}

ALG_RESULT_E StdNand::BlankCheckBlock_Std(ImagePageInfo&, uint32_t block, uint32_t* dieBlocks) {
    for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
        if (OpsPageReadSetup(block, dieBlocks, p, false, false)) return RESULT_BLANK_FAIL;
        OpsAuxSet(m_DataCompMask);
        CompareSet(0xFFFF);
        // The gang port as far as the next word with a flag, in one repeated
        // access: a report can take a socket out of the cycles after it.
        uint16_t flags[256];
        for (uint32_t w = 0; w < m_PageWords;) {
            const uint32_t len = std::min<uint32_t>(256, m_PageWords - w);
            const uint32_t made = hw::Read16Rep(GangPort(), flags, len, 0xFFFF);
            w += made;
            const uint16_t f = flags[made - 1];
            if (f && !OpsReport(AlgorithmTypes::BLANK_CHECK, uint8_t(f & 0xFF),
                                (block << 12 | p) + (w - 1), 0xFFFF))
                return RESULT_BLANK_FAIL;
        }
    }
    return RESULT_OK;
}

ALG_RESULT_E StdNand::BlankCheck_SM() {
    ose::dbgprintf("StdNand::BlankCheck_SM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    HostBuf scratch(m_flash_api);
    if (m_bb_mgr_p->BBMDisturbBlankCheck() && !scratch.Get(2 * m_PageBytes))
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 6532, STDNAND_FILE, "No Enough Memory!");
    if (ResetDevice()) return RESULT_BLANK_FAIL;
    if (m_flash_api->SysEvtChk()) return RESULT_ABORTED;

    CESet(false);
    m_pNandApi->SM_Clear();
    m_pNandApi->SM_SetSwitchMask();
    SMBusGuard guard(this);
    OpsAuxSet(m_DataCompMask);
    const uint32_t page_bytes = m_PageWords * m_DataWidth / 8;
    {
        HostBuf expected(m_flash_api);
        if (!expected.Get(page_bytes + 10))
            m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                        "No Enough Memory!");
        std::memset(expected.Data(), 0xFF, page_bytes + 10);
        m_pNandApi->CopyData2BRAM(expected.Data(), false, page_bytes);
    }
    ImagePageInfo all{};
    ALG_RESULT_E result = OpsSelectedBlocks(all, n, 0, &StdNand::BlankCheckBlock_SM,
                                            RESULT_BLANK_FAIL, scratch.Data());
    guard.Release();
    if (ResetDevice()) result = RESULT_BLANK_FAIL;
    return result;
}

// Every page of a block: a page left unchecked here could hold data that the
// program then corrupts. The verify level shortens verify only.
ALG_RESULT_E StdNand::BlankCheckBlock_SM(ImagePageInfo&, uint32_t block, uint32_t* dieBlocks) {
    for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
        uint32_t address[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlocks, p, address);
        m_pNandApi->SM_SetNandAddr(address, false);
        m_pNandApi->SM_DataCompareBuff8(m_PageWords, false, true);
        const uint8_t flags = m_pNandApi->SM_VerData_GetResult();
        if (!flags) continue;
        ose::dbgprintf("BlankCheck fail, blk %d, page %d\n", int(block), int(p));
        if (!OpsReport(AlgorithmTypes::BLANK_CHECK, SMSocketMask(flags), block << 12 | p, 0xFFFF))
            return RESULT_BLANK_FAIL;
    }
    return RESULT_OK;
}
