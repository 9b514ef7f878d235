// What erase, blank check, marking, program, verify, read and the OTP area
// share: the aux mask of their compares, the page read set-up, the walk over
// the selected blocks, the sockets of one page and the host sectors.
#include <cstring>

#include "BadBlockMgr.h"
#include "NANDAPI.h"
#include "hw.h"
#include "stdnand.h"

namespace {
constexpr uint32_t kAddrDirect = 0x100;  // nand_flags: per-DUT address registers, interrupts off
}  // namespace

void StdNand::OpsAuxSet(uint16_t mask) { hw::Write16(m_hw_addr[HWA_AUX], mask); }

uint16_t StdNand::OpsStatusCompare() {
    const uint16_t expected = uint16_t(m_ReadyBitMask | 0x80);
    CompareSet(expected);
    OpsAuxSet(uint16_t(~(m_ReadyBitMask | 0x81)));
    return expected;
}

void StdNand::SMPageLoad(uint32_t* dieBlocks, uint32_t page, bool second, const PageWork& pw) {
    uint32_t addr[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(dieBlocks, page, addr);
    m_pNandApi->SM_SetNandAddr(addr, second);
    if (pw.mode == BadBlockMgr::DATA_MODE_COMMON)
        m_pNandApi->CopyData2BRAM(pw.data[0], second, pw.words * m_DataWidth / 8);
}

bool StdNand::OpsUseSM() {
    return !(m_dev_parms->alg_flags & 0x4) && m_pNandApi->SpeedUpInstalled();
}

ALG_RESULT_E StdNand::OpsSelectedBlocks(ImagePageInfo& info, uint32_t end, uint64_t selOffset,
                                        BlockStep step, ALG_RESULT_E fail, uint8_t* blankScratch) {
    ALG_RESULT_E result = RESULT_OK;
    for (uint32_t block = info.first_block; block < end && result == RESULT_OK; ++block) {
        if (!m_flash_api->SectorSelGet(SECTOR_LIST_PROGRAM, uint32_t(block + selOffset))) continue;
        if (m_flash_api->SysEvtChk()) return RESULT_ABORTED;
        bool partial = false;
        if (!OpsBlankCheckSockets(block, blankScratch, partial)) continue;
        uint32_t phys[4], dieBlocks[4], dieOfDut[4];
        BlockNumTranslate(block, phys, dieBlocks, dieOfDut);
        for (uint32_t die = 0; die < NumDies() && result == RESULT_OK; ++die) {
            if (!CheckDieExist(die, dieOfDut) || !SwitchToDie(die, dieOfDut)) continue;
            if ((this->*step)(info, block, dieBlocks) != RESULT_OK) result = fail;
        }
        if (partial) OpsPartialOff();
    }
    return result;
}

int StdNand::OpsPageReadSetup(uint32_t block, uint32_t* dieBlocks, uint32_t page, bool maskIrq,
                              bool reconfirm) {
    const uint32_t nand_flags = m_dev_parms->nand_flags;
    if (!(nand_flags & 0x11))
        return BlkAddSet(0x00, true, block, dieBlocks, page, m_read_timeout, false) ? 1 : 0;
    const bool masked = maskIrq && (m_dev_parms->alg_flags & 0x40000000);
    const uint32_t msr = masked ? hw::InterruptsDisable() : 0;
    if (BlkAddSet(0x00, false, block, dieBlocks, page, m_read_timeout, false)) {
        if (masked) hw::InterruptsRestore(msr);
        return 1;
    }
    CmdWrite(0x30);
    if (masked) hw::InterruptsRestore(msr);
    if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, int(block << 12 | page), true))
        return 1;
    CmdWrite(0x00);
    if (reconfirm && (nand_flags & 0x10)) CmdWrite(0x30);
    hw::Spin(10);
    return 0;
}

// The engine's MisCompare answers "go on" while it has sockets switched off,
// so that the other dies are still worked on. Sockets switched off only
// because a per-socket page has no data for them are not such a case: a host
// that answers "end" must end the operation.
bool StdNand::OpsReport(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                        uint16_t expected) {
    const uint32_t saved = m_DutOffMask;
    m_DutOffMask &= ~m_PartialOffMask;
    const bool go_on = MisCompare(op, mask, address, expected);
    m_DutOffMask = saved;
    return go_on;
}

void StdNand::PageData(ImagePageInfo& info, uint32_t block, uint32_t page, PageWork& pw) {
    pw.words = m_bb_mgr_p->NumWordsProgPerPageGet(block, page);
    m_bb_mgr_p->PageDataGet(block, page, pw.mode, pw.data, info);
}

bool StdNand::PageFetch(ImagePageInfo& info, uint32_t block, uint32_t page, PageWork& pw) {
    PageData(info, block, page, pw);
    pw.live = CheckDutlife(pw.mode, pw.data) & 0xF;
    return pw.live != 0;
}

bool StdNand::PageSocketsOn(PageWork& pw) {
    pw.partial = pw.live != 0xF;
    if (!pw.partial || OpsPartialOn(pw.live)) return true;
    OpsPartialOff();
    pw.partial = false;
    return false;
}

void StdNand::PageSocketsOff(PageWork& pw) {
    if (pw.partial) OpsPartialOff();
    pw.partial = false;
}

bool StdNand::OpsPartialOn(uint8_t live) {
    const uint32_t before = m_DutOffMask;
    const bool any = SetDutsState(live);
    m_PartialOffMask |= m_DutOffMask & ~before;
    return any;
}

void StdNand::OpsPartialOff() {
    SetDutsState(0xFF);
    m_PartialOffMask = 0;
}

bool StdNand::OpsBlankCheckSockets(uint32_t block, uint8_t* scratch, bool& partial) {
    partial = false;
    if (!scratch) return true;
    // The scheme is shown a page that is no page of the image, and never an
    // erased one: a rule that leaves erased image pages unprogrammed must
    // not take the block out of the check.
    std::memset(scratch, 0x00, 2 * size_t(m_PageBytes));
    ImagePageInfo info{};
    info.buf_start = scratch;
    info.buf_last = scratch + 2 * m_PageBytes - 1;
    info.buf_image_offset = block * m_PagesPerBlk * m_PageBytes;
    info.first_block = block;
    info.num_blocks = 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(block, 0, mode, data, info);
    const uint8_t live = CheckDutlife(mode, data);
    if (live == 0xFF) return true;
    if (live == 0) return false;
    if (!OpsPartialOn(live)) {
        OpsPartialOff();
        return false;
    }
    partial = true;
    return true;
}

uint32_t StdNand::OpsSectorStart(uint32_t sector) {
    if (m_dev_sectors) return m_dev_sectors[sector].first_addr;
    uint64_t start = 0;
    uint32_t first = 0;
    for (const DEVSECTORGROUPS* g = m_dev_sector_groups; g && g->sector_size; ++g) {
        if (sector < first + g->sector_count) {
            start = (uint64_t(g->start_hi) << 32 | g->start_lo) +
                    uint64_t(sector - first) * g->sector_size;
            return uint32_t(start);
        }
        first += g->sector_count;
    }
    return 0;
}

uint32_t StdNand::OpsSectorWords(uint32_t sector) {
    if (m_dev_sectors)
        return m_dev_sectors[sector].last_addr - m_dev_sectors[sector].first_addr + 1;
    uint32_t first = 0;
    for (const DEVSECTORGROUPS* g = m_dev_sector_groups; g && g->sector_size; ++g) {
        if (sector < first + g->sector_count) return g->sector_size;
        first += g->sector_count;
    }
    return 0;
}

void StdNand::OpsAddrCycle(const uint16_t bytes[4]) {
    if (!(m_dev_parms->nand_flags & kAddrDirect)) {
        const unsigned short addr[4] = {uint16_t(bytes[0] & 0xFF), uint16_t(bytes[1] & 0xFF),
                                        uint16_t(bytes[2] & 0xFF), uint16_t(bytes[3] & 0xFF)};
        m_pNandApi->AddrWriteSet(addr);
        return;
    }
    // Nothing may come between the per-DUT values and the ALE strobe.
    const uint32_t msr = hw::InterruptsDisable();
    for (int n = 0; n < 4; ++n) hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], bytes[n] & 0xFF);
    const uint16_t en = hw::Read16(m_pNandApi->m_DUT_ADDR_EN_REG);
    hw::Write16(m_pNandApi->m_DUT_ADDR_EN_REG, 0xFFFF);
    m_pNandApi->SetALE(true);
    hw::Write16(m_pNandApi->m_GANG_DATA_PORT, 0);
    m_pNandApi->SetALE(false);
    hw::Write16(m_pNandApi->m_DUT_ADDR_EN_REG, en);
    for (int n = 0; n < 4; ++n) hw::Write16(m_pNandApi->m_DUT_ADDR_REG[n], 0);
    hw::InterruptsRestore(msr);
}
