// The program path: the first request's preparations, the walk over the
// requested logical blocks on the processor's bus cycles or the FPGA's state
// machine, the page-status checks, free pages and pre-programmed blocks.
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"
#include "NANDAPI.h"
#include "byteorder.h"
#include "hw.h"
#include "ose.h"
#include "stdnand.h"
#include "stdnand_ops.h"

ALG_RESULT_E StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    if ((m_FirstOpFlags & 0x1) && m_BlocksToMarkResult == 0) WriteNewBadBlocks();
    if (ResetDevice()) return RESULT_PROGRAM_FAIL;
    CESet(false);
    if (m_FirstOpFlags & 0x1) {
        uint32_t fill = 0;
        m_flash_api->SFValueGet("Fill bad block with zero", &fill);
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
        if (fill == 1) FillBadBlock();
        if (m_BBHandlingType == 88) MarkBadBlock();
        const ALG_RESULT_E pre = PreProgVeriBlocks();
        if (pre != RESULT_OK) return pre;
    }
    ALG_RESULT_E result = OpsUseSM() ? Program_SM(info) : Program_Std(info);
    if (result == RESULT_OK && m_pOtpInfo) result = ProgramOTP(info);
    if (result == RESULT_OK && ResetDevice()) result = RESULT_PROGRAM_FAIL;
    m_FirstOpFlags &= uint8_t(~0x1);
    return result;
}

ALG_RESULT_E StdNand::Program_Std(ImagePageInfo& info) {
    ose::dbgprintf("StdNand::Program() blk %d to %d\n", int(info.first_block),
                   int(info.first_block + info.num_blocks - 1));
    const uint32_t end = RangeEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    ALG_RESULT_E result = RESULT_OK;
    if (ResetDevice()) {
        result = RESULT_PROGRAM_FAIL;
    } else {
        CESet(false);
        m_bImageMarksChecked = false;
        result = OpsSelectedBlocks(info, end, m_BlockOffset, &StdNand::ProgramBlock_Std,
                                   RESULT_PROGRAM_FAIL);
        if (result == RESULT_OK) result = ProgStatusCheck();
    }
    if (ResetDevice()) result = RESULT_PROGRAM_FAIL;
    if (result == RESULT_OK) m_bImageMarksChecked = true;
    return result;
}

ALG_RESULT_E StdNand::Program_SM(ImagePageInfo& info) {
    const uint32_t end = RangeEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    ose::dbgprintf("StdNand::Program_SM() blk %d to %d\n", int(info.first_block), int(end - 1));
    if (end <= info.first_block) return RESULT_OK;
    ALG_RESULT_E result = RESULT_OK;
    if (ResetDevice()) {
        result = RESULT_PROGRAM_FAIL;
    } else {
        CESet(false);
        if (m_flash_api->SysEvtChk()) result = RESULT_ABORTED;
    }
    if (result == RESULT_OK) {
        (void)GangRead();
        m_pNandApi->SM_Clear();
        m_pNandApi->SM_SetInterleavedVerify(m_bVerifyAfterProg);
        m_pNandApi->SM_SetSwitchMask();
        SMBusGuard guard(this);
        OpsAuxSet(m_DataCompMask);
        result = OpsSelectedBlocks(info, end, 0, &StdNand::ProgramBlock_SM, RESULT_PROGRAM_FAIL);
        guard.Release();
        if (result == RESULT_OK) result = ProgStatusCheck();
    }
    if (ResetDevice()) result = RESULT_PROGRAM_FAIL;
    return result;
}

namespace {

// The block's mark pages of the image must not carry a bad-block mark. Only
// a page the scheme hands over inside the host's image window is the data
// file's; a page it builds in a buffer of its own (a table, a header) carries
// what the scheme means to write, and its block is noted so that power down
// does not take a mark of the scheme's for a new bad block.
struct MarkCheck {
    StdNand& e;
    void operator()(const ImagePageInfo& info, uint32_t block, const uint32_t* dieBlocks,
                    uint32_t page, uint32_t words, uint8_t** data, BadBlockMgr::DATA_MODE_E mode) {
        if (!e.m_bCheckBBMarker) return;
        const int count = e.GetBBMarkPages(int(block));
        int j = 0;
        while (j < count && uint32_t(e.GetRealBBMarkPage(int(block), j)) != page) ++j;
        if (j == count) return;
        const uintptr_t first = reinterpret_cast<uintptr_t>(info.buf_start);
        const uintptr_t last = reinterpret_cast<uintptr_t>(info.buf_last);
        uint8_t* image[4] = {nullptr, nullptr, nullptr, nullptr};
        bool any = false;
        for (int n = 0; n < 4; ++n) {
            uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[n];
            if (!p) continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            if (at >= first && at <= last) {
                image[n] = p;
                any = true;
            } else if (dieBlocks[n] < e.m_DevBlocks) {
                // On this part's single die the die block is the device block.
                e.m_pSchemeMarkBlocks[dieBlocks[n]] |= uint8_t(1u << n);
            }
        }
        if (!any || e.m_bImageMarksChecked) return;
        uint16_t* table = nullptr;
        if (e.m_bb_mgr_p->HasSpecialBBmark())
            table = e.m_bb_mgr_p->GetSpecialBBmark();
        else if (e.m_DataWidth == 16 && words < 1024)
            table = StdNand::default_BBmark_16bitsmallpage;
        e.CheckImageBadBlkmark(words, image, mode, block, page, table);
    }
};

}  // namespace

bool StdNand::ProgPageFetch(ImagePageInfo& info, uint32_t block, const uint32_t* dieBlocks,
                            uint32_t page, PageWork& pw) {
    if (SkipPageAsFree(block, page)) return false;
    if (!PageFetch(info, block, page, pw)) return false;
    MarkCheck{*this}(info, block, dieBlocks, page, pw.words, pw.data, pw.mode);
    return true;
}

ALG_RESULT_E StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    SetChipECC(m_bb_mgr_p->QueryExpOnChipECCState(int(block)) ? 1 : 0);
    CheckBlockFreePages(info, block);
    const uint32_t prog_polls = m_dev_parms->prog_timeout;
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t page = 0; page < m_PagesPerBlk && result == RESULT_OK; ++page) {
        PageWork pw;
        if (!ProgPageFetch(info, block, dieBlocks, page, pw)) continue;
        // The page started before is checked while every socket that took it
        // is still on: switching sockets off for this page first would hide
        // their failure until a later page, and under another address.
        result = GetProgResult(block, dieBlocks, page);
        if (result != RESULT_OK) break;
        if (!PageSocketsOn(pw)) continue;
        if (BlkAddSet(0x80, false, block, dieBlocks, page, prog_polls, false)) {
            PageSocketsOff(pw);
            return RESULT_ERROR;
        }
        if (pw.mode == BadBlockMgr::DATA_MODE_COMMON)
            PageProgramGang(pw.data[0], pw.words);
        else if (pw.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
            PageProgramSet(pw.data, pw.words);
        CmdWrite(0x10);
        hw::Spin(10);
        if (m_dev_parms->nand_flags & 0x1000) result = GetProgResult(block, dieBlocks, page);
        PageSocketsOff(pw);
    }
    return result;
}

ALG_RESULT_E StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* dieBlocks) {
    m_pNandApi->SM_ResetSwitchMask();
    SetChipECC(m_bb_mgr_p->QueryExpOnChipECCState(int(block)) ? 1 : 0);
    m_pNandApi->SM_SetSwitchMask();
    CheckBlockFreePages(info, block);
    bool second = false;
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t page = 0; page < m_PagesPerBlk; ++page) {
        PageWork pw;
        if (!ProgPageFetch(info, block, dieBlocks, page, pw)) continue;
        SMPageLoad(dieBlocks, page, second, pw);
        result = GetProgResult(block, dieBlocks, page);
        // A failed request starts no further page: nothing may be left running
        // when the lines go back to the processor.
        if (result != RESULT_OK) break;
        if (!PageSocketsOn(pw)) continue;
        if (pw.mode == BadBlockMgr::DATA_MODE_COMMON) {
            m_pNandApi->SM_DataWriteBuff8(pw.words, second);
            m_bSMProgInFlight = true;
        } else if (pw.mode == BadBlockMgr::DATA_MODE_PER_SOCKET) {
            result = ProgramPageSet_SM(block, dieBlocks, page, pw);
        }
        second = !second;
        PageSocketsOff(pw);
        if (result != RESULT_OK) break;
    }
    if (result != RESULT_OK) return result;
    return GetProgResult(block, dieBlocks, m_PagesPerBlk);
}

ALG_RESULT_E StdNand::ProgramPageSet_SM(uint32_t block, uint32_t* dieBlocks, uint32_t page,
                                        PageWork& pw) {
    // The processor programs this page, so it checks its status too.
    m_pNandApi->SM_ResetSwitchMask();
    m_bSMOwnsBus = false;
    ALG_RESULT_E result = RESULT_OK;
    if (BlkAddSet(0x80, false, block, dieBlocks, page, m_dev_parms->prog_timeout, false)) {
        result = RESULT_ERROR;
    } else {
        PageProgramSet(pw.data, pw.words);
        CmdWrite(0x10);
        hw::Spin(10);
        result = GetProgResult(block, dieBlocks, page);
        // With verify after programming the separate verify is left out, and
        // the state machine compared only its own pages.
        if (result == RESULT_OK && m_bVerifyAfterProg) {
            if (OpsPageReadSetup(block, dieBlocks, page, true, true))
                result = RESULT_ERROR;
            else if (PageVerifySet(block, page, pw.data, pw.words) != RESULT_OK)
                result = RESULT_PROGRAM_FAIL;
        }
    }
    m_bSMOwnsBus = true;
    OpsAuxSet(m_DataCompMask);
    m_pNandApi->SM_SetSwitchMask();
    return result;
}

void StdNand::PageProgramGang(uint8_t* data, uint32_t words) {
    if (m_DataWidth == 16) {
        m_pNandApi->DataWriteBuff16(reinterpret_cast<const unsigned short*>(data), words);
        return;
    }
    const bool masked = (m_dev_parms->nand_flags & 0x10) != 0;
    const uint32_t msr = masked ? hw::InterruptsDisable() : 0;
    m_pNandApi->DataWriteBuff8(data, words);
    if (masked) hw::InterruptsRestore(msr);
}

void StdNand::PageProgramSet(uint8_t** data, uint32_t words) {
    const bool wide = m_DataWidth == 16;
    for (uint32_t i = 0; i < words; ++i) {
        for (int n = 0; n < 4; ++n) {
            // A socket without data takes all ones, which leaves its page as it is.
            uint16_t v = wide ? 0xFFFF : 0xFF;
            if (data[n]) v = wide ? be16(data[n] + 2 * i) : data[n][i];
            hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], v);
        }
        const uint16_t en = hw::Read16(m_pNandApi->m_DUT_ADDR_EN_REG);
        hw::Write16(m_pNandApi->m_DUT_ADDR_EN_REG, 0xFFFF);
        hw::Write16(m_pNandApi->m_GANG_DATA_PORT, 0);
        hw::Write16(m_pNandApi->m_DUT_ADDR_EN_REG, en);
        for (int n = 0; n < 4; ++n) hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], 0);
    }
}

void StdNand::SetChipECC(uint8_t state) { m_ChipECCState = state; }

ALG_RESULT_E StdNand::GetProgResult(uint32_t block, uint32_t* dieBlocks, uint32_t page) {
    (void)dieBlocks;
    uint16_t flags = 0;
    if (m_bSMOwnsBus) {
        CompareSet(uint16_t(m_ReadyBitMask | 0x80));
        // The aux mask stays at the data mask here: the state machine's
        // compare after each page (verify after programming) uses it, and a
        // status mask would leave all but three bits of the data unchecked.
        // Only a page the state machine itself started has a result there.
        if (!m_bSMProgInFlight) return RESULT_OK;
        m_bSMProgInFlight = false;
        uint8_t sm = m_pNandApi->SM_ProgData_GetResult();
        if (sm && m_bVerifyAfterProg) sm = uint8_t(ProcessVerifyBitFail(block, page, sm));
        if (!sm) return RESULT_OK;
        flags = SMSocketMask(sm);
    } else {
        OpsStatusCompare();
        if (m_uSdelayBusyPoll) hw::Spin(m_uSdelayBusyPoll * 10);
        CmdWrite(0x70);
        flags = OpsProgStatusPoll();
        if (!flags) return RESULT_OK;
    }
    ose::dbgprintf("Program fail, log_blk %d, page %d\n", int(block), int(page));
    if (!OpsReport(AlgorithmTypes::PROGRAM, uint8_t(flags & 0xFF), block << 12 | page,
                   hw::Read16(m_hw_addr[HWA_COMPARE])))
        return RESULT_PROGRAM_FAIL;
    return RESULT_OK;
}

uint16_t StdNand::OpsProgStatusPoll() {
    const int polls = int(uint32_t(m_dev_parms->prog_timeout));
    uint16_t flags = 0;
    if (!(m_dev_parms->alg_flags & 0x2)) {
        if (polls > 0) hw::Poll16(GangPort(), 0xFFFF, 0, uint32_t(polls), 10, flags);
        return flags;
    }
    for (int i = 0; i < polls; ++i) {
        flags = GangRead();
        if (!flags) return 0;
        CmdWrite(0x70);
        hw::Spin(10);
    }
    return flags;
}

ALG_RESULT_E StdNand::ProgStatusCheck() {
    CmdWrite(0x70);
    OpsStatusCompare();
    const uint16_t flags = OpsProgStatusPoll();
    if (!flags) return RESULT_OK;
    if (!OpsReport(AlgorithmTypes::PROGRAM, uint8_t(flags & 0xFF), 0,
                   hw::Read16(m_hw_addr[HWA_COMPARE])))
        return RESULT_PROGRAM_FAIL;
    return RESULT_OK;
}

// ---- free pages ---------------------------------------------------------------

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
    if (block < m_LastAnalysedBlock) {
        ++m_LastAnalysedBlock;
        return 1;
    }
    m_LastAnalysedBlock = block;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    if (block >= m_ImageBlocks || !m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage) return 1;
    for (uint32_t page = 0; page < m_PagesPerBlk; ++page) {
        PageWork pw;
        PageData(info, block, page, pw);
        if (pw.mode == BadBlockMgr::DATA_MODE_COMMON && pw.data[0])
            CheckPageFree(pw.data[0], block, page, uint16_t(pw.words));
    }
    if (m_bSkipLastFreeSpace) {
        for (uint32_t page = m_PagesPerBlk; page-- > 0;) {
            const uint32_t bit = block * m_PagesPerBlk + page;
            if (!(m_pPageFreeStatus[bit / 8] >> (bit % 8) & 1)) break;
            m_pBlockLastFreeSpaceBgnPage[block] = uint16_t(page);
        }
    }
    return 1;
}

int StdNand::CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words) {
    if (!m_pPageFreeStatus || block >= m_ImageBlocks) return 1;
    const uint16_t bytes = uint16_t(uint32_t(words) * m_DataWidth / 8);
    for (uint32_t i = 0; i < bytes; ++i)
        if (data[i] != 0xFF) return 1;
    const uint32_t bit = block * m_PagesPerBlk + page;
    m_pPageFreeStatus[bit / 8] = uint8_t(m_pPageFreeStatus[bit / 8] | 1u << (bit % 8));
    return 1;
}

bool StdNand::SkipPageAsFree(uint32_t block, uint32_t page) {
    if (block >= m_ImageBlocks) return false;
    if (m_bSkipFreePages) {
        if (!m_pPageFreeStatus) return false;
        const uint32_t bit = block * m_PagesPerBlk + page;
        return (m_pPageFreeStatus[bit / 8] >> (bit % 8) & 1) != 0;
    }
    if (m_bSkipLastFreeSpace)
        return m_pBlockLastFreeSpaceBgnPage && page >= m_pBlockLastFreeSpaceBgnPage[block];
    return false;
}

// ---- pre-programmed blocks ------------------------------------------------------

ALG_RESULT_E StdNand::PreProgVeriBlocks() {
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    if (count <= 0) return RESULT_OK;
    ose::dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    // One flag per index of the scheme's list; a list that grew since the
    // flags were sized gets room for all of them.
    if (!m_pPreProgFlags || m_PreProgFlagsCount < uint32_t(count)) {
        HostBuf grown(m_flash_api);
        if (!grown.Get(uint32_t(count) + 5))
            m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE,
                                        "No Enough Memory!");
        std::memset(grown.Data(), 0, uint32_t(count) + 5);
        if (m_pPreProgFlags) {
            std::memcpy(grown.Data(), m_pPreProgFlags, m_PreProgFlagsCount);
            m_flash_api->MemFree(m_pPreProgFlags);
        }
        m_pPreProgFlags = grown.Detach();
        m_PreProgFlagsCount = uint32_t(count) + 5;
    }
    const uint32_t size = m_PageBytes * m_PagesPerBlk;
    HostBuf buf(m_flash_api);
    if (!buf.Get(size))
        m_flash_api->ExceptionThrow(ERR_ALG_GENERAL, __LINE__, STDNAND_FILE, "No Enough Memory!");
    ImagePageInfo local{};
    local.num_blocks = 1;
    ALG_RESULT_E result = RESULT_OK;
    const uint32_t bytes_per_word = m_DataWidth / 8;
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == RESULT_OK; ++i) {
        uint32_t phys[4] = {0, 0, 0, 0};
        uint32_t j = uint32_t(m_bb_mgr_p->GetPreProgBlock(uint32_t(i), phys));
        local.buf_start = buf.Data();
        if (j < m_ImageBlocks) {
            if (!m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, j)) continue;
            if (m_DataWidth % 8)
                ose::dbgprintf("%s",
                               "STDNAND::PreProgVeriBlocks() (m_DataWidth % 0x08) != 0x00, "
                               "maybe cause problem\n");
            const uint32_t offset = OpsSectorStart(j) * bytes_per_word;
            uint8_t* dest = buf.Data();
            if (m_flash_api->ImageBufGet(offset, &dest, size) < size)
                m_flash_api->ExceptionThrow(ERR_ALG_INTERNAL, __LINE__, STDNAND_FILE,
                                            "ImageBufGet Failed");
            // The host may hand its own copy back; the buffer taken here is the
            // one that goes back to it.
            if (dest) local.buf_start = dest;
            m_flash_api->SectorSelSet(SECTOR_LIST_PROGRAM, j, false);
            // The program walk asks the committed list: without the update the
            // block would be programmed a second time over its own data.
            m_flash_api->SectorSelUpdate();
            if (uint32_t(i) < m_PreProgFlagsCount) m_pPreProgFlags[i] = 1;
        } else {
            std::memset(buf.Data(), 0xFF, size);
            j = m_DevBlocks - 1;
        }
        if (m_flash_api->SysEvtChk()) {
            result = RESULT_ABORTED;
            break;
        }
        local.buf_last = local.buf_start + size - 1;
        local.first_block = j;
        local.buf_image_offset = size * j;
        uint32_t dieBlocks[4], dieOfDut[4];
        BlockNumTranslate(0xFFFFFFFFu, phys, dieBlocks, dieOfDut);
        for (uint32_t die = 0; die < NumDies() && result == RESULT_OK; ++die) {
            if (!CheckDieExist(die, dieOfDut) || !SwitchToDie(die, dieOfDut)) continue;
            if (ProgramBlock_Std(local, j, dieBlocks) != RESULT_OK) {
                result = RESULT_PROGRAM_FAIL;
                break;
            }
            // The block's last page must have finished before it is read back.
            if (ProgStatusCheck() != RESULT_OK) {
                result = RESULT_PROGRAM_FAIL;
                break;
            }
            if (VerifyBlock_Std(local, j, dieBlocks) != RESULT_OK) result = RESULT_VERIFY_FAIL;
        }
    }
    buf.Release();
    if (result != RESULT_OK) return result;
    result = ProgStatusCheck();
    if (result != RESULT_OK) return result;
    SwitchToDie(0, nullptr);
    if (ResetDevice()) return RESULT_PROGRAM_FAIL;
    CESet(false);
    return RESULT_OK;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (!m_pPreProgFlags || !m_bb_mgr_p) return;
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    bool restored = false;
    for (int i = 0; i < count && uint32_t(i) < m_PreProgFlagsCount; ++i) {
        uint32_t phys[4] = {0, 0, 0, 0};
        const uint32_t j = uint32_t(m_bb_mgr_p->GetPreProgBlock(uint32_t(i), phys));
        if (j < m_ImageBlocks && m_pPreProgFlags[i]) {
            m_flash_api->SectorSelSet(SECTOR_LIST_PROGRAM, j, true);
            m_pPreProgFlags[i] = 0;
            restored = true;
        }
    }
    if (restored) m_flash_api->SectorSelUpdate();
}
