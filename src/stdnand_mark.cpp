// What the first program request after a power up writes into bad blocks:
// zeros into the initially bad blocks, a mark page into them, and the
// scheme's mark page into the blocks the scheme declares bad. Each page goes
// only to the sockets on which the block is bad.
#include <cstring>
#include <initializer_list>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

// Each socket on which a block of the bad-block array is bad, die by die.
template <class Body>
void ForEachInitialBadBlock(StdNand& e, Body body) {
    for (uint32_t die = 0; die < e.NumDies(); ++die) {
        e.SwitchToDie(die, nullptr);
        for (uint32_t b = e.m_pDieInfo[die].first_block; b <= e.m_pDieInfo[die].last_block; ++b) {
            if (!e.m_PrimaryBadBlockInfo_p[b]) continue;
            uint32_t dieBlock[4];
            e.BlockNumTranslate(b, nullptr, dieBlock, nullptr);
            for (int dut = 0; dut < 4; ++dut)
                if (e.IsBlockBad(uint32_t(dut), b)) body(dut, b, dieBlock);
        }
    }
}

}  // namespace

void StdNand::FillBadBlock() {
    HostBuf buf(m_flash_api);
    if (!buf.Get(m_PageBytes))
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE, "No Enough Memory!");
    std::memset(buf.Data(), 0x00, m_PageBytes);
    const bool erase_first = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
    const uint32_t erase_polls = m_dev_parms->erase_timeout;
    ForEachInitialBadBlock(*this, [&](int dut, uint32_t b, uint32_t* dieBlock) {
        if (erase_first) {
            // Erased on this socket alone, where the block is bad, and
            // awaited: the block may be good and hold data elsewhere,
            // and a block erase outlasts the program's ready wait.
            bool wasDisabled[4];
            CESet(true);
            DisableAllDutsExcept(dut, wasDisabled);
            CESet(false);
            if (!BlkAddSet(0x60, false, b, dieBlock, 0, m_read_timeout, true)) {
                CmdWrite(0xD0);
                hw::Spin(100);
                BusyWait(int(erase_polls), AlgorithmTypes::ERASE, int(b << 12), false);
            }
            CESet(true);
            EnableDutsExcept(dut, wasDisabled);
            CESet(false);
        }
        for (int page = 0; page < 2; ++page) {
            PageProgramDut(dut, b, dieBlock, page, buf.Data(), m_PageWords);
            CESet(true);
            CESet(false);
        }
    });
}

void StdNand::MarkBadBlock() {
    if (m_PageSize != 2048)
        m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, 6915, STDNAND_FILE,
                                    "MarkBadBlock() can only run with large page device!");
    HostBuf buf(m_flash_api);
    if (!buf.Get(m_PageBytes))
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE, "No Enough Memory!");
    std::memset(buf.Data(), 0xFF, m_PageBytes);
    // Byte 5 of each of the four 16-byte spare sections after a 2048-byte main area.
    for (uint32_t i : {2053u, 2069u, 2085u, 2101u})
        if (i < m_PageBytes) buf.Data()[i] = 0x00;
    ForEachInitialBadBlock(*this, [&](int dut, uint32_t b, uint32_t* dieBlock) {
        for (uint32_t p = 0; p < m_PagesPerBlk; ++p)
            PageProgramDut(dut, b, dieBlock, int(p), buf.Data(), m_PageWords);
        CESet(false);
    });
    buf.Release();
    ResetDevice();
    CESet(false);
}

void StdNand::WriteNewBadBlocks() {
    ose::dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice())
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 6975, STDNAND_FILE,
                                    "Unknown error calling ResetDie");
    const uint16_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t prog_polls = m_dev_parms->prog_timeout;
    for (int dut = 0; dut < 4; ++dut) {
        if (!(active >> dut & 1) || !m_pNewBadBlkList[dut]) continue;
        for (int k = 0; k < m_pNewBadBlkCount[dut]; ++k) {
            const uint32_t b = m_pNewBadBlkList[dut][k];
            // A block the scheme names past the device has no place to mark.
            if (b >= m_DevBlocks) continue;
            if (m_pBadBlockInfoCopy_p && (m_pBadBlockInfoCopy_p[b] >> dut & 1)) continue;
            ose::dbgprintf("DUT%d-%d, ", dut, int(b));
            uint32_t dieBlock[4], dieOfDut[4];
            BlockNumTranslate(b, nullptr, dieBlock, dieOfDut);
            for (uint32_t die = 0; die < NumDies(); ++die) {
                if (!CheckDieExist(die, dieOfDut) || !SwitchToDie(die, dieOfDut)) continue;
                for (int p = 0; p < m_NewBadBlkPages; ++p) {
                    bool wasDisabled[4];
                    CESet(true);
                    DisableAllDutsExcept(dut, wasDisabled);
                    CESet(false);
                    if (!BlkAddSet(0x80, false, b, dieBlock, uint32_t(p), prog_polls, false)) {
                        if (m_DataWidth == 8)
                            m_pNandApi->DataWriteBuff8(m_pFFPage, m_PageWords);
                        else
                            m_pNandApi->DataWriteBuff16(
                                reinterpret_cast<const unsigned short*>(m_pFFPage), m_PageWords);
                        CmdWrite(0x10);
                        hw::Spin(10);
                        BusyWait(int(prog_polls), AlgorithmTypes::PROGRAM, int(b << 12 | p), true);
                    }
                    CESet(true);
                    EnableDutsExcept(dut, wasDisabled);
                    CESet(false);
                }
            }
        }
    }
    ose::dbgprintf("\n");
    if (ResetDevice())
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, 7035, STDNAND_FILE,
                                    "Unknown error calling ResetDie");
}
