// Block addressing, dies and socket control: the bottom layer every engine
// operation stands on.
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "hw.h"
#include "stdnand.h"

namespace {
constexpr uint32_t kCEPulseAfterCmd = 0x10000;    // nand_flags
constexpr uint32_t kFFBeforeSocketChange = 0x20;  // nand_options
constexpr uint32_t kRepeatStatus = 0x2;           // alg_flags
constexpr uint32_t kSubtractStartBlk = 0x1000;    // alg_flags
}  // namespace

// ---- bus cycles -------------------------------------------------------------

void StdNand::GangWrite(uint16_t v) { hw::Write16(GangPort(), v); }
uint16_t StdNand::GangRead() { return hw::Read16(GangPort()); }
void StdNand::CompareSet(uint16_t v) { hw::Write16(ComparePort(), v); }
void StdNand::AuxSet(uint16_t v) {
    m_AuxValue = v;
    hw::Write16(AuxPort(), v);
}

void StdNand::CmdWrite(uint8_t cmd) {
    m_pNandApi->SetCLE(true);
    GangWrite(cmd);
    m_pNandApi->SetCLE(false);
}

void StdNand::CESet(bool high) { m_pNandApi->PinSet(m_pinCE, high ? PIN_HIGH : PIN_LOW); }

uint32_t StdNand::NumDies() const { return ((m_dev_parms->alg_flags >> 8) & 0xF) + 1; }

void StdNand::AddrCycles(uint32_t column, const uint32_t* dieBlock, uint32_t page, bool rowOnly) {
    if (m_AleStyle > 7) return;
    unsigned colBytes, cycles;
    switch (m_AleStyle) {
        case 0:
            colBytes = 1;
            cycles = 3;
            break;
        case 1:
            colBytes = 1;
            cycles = 4;
            break;
        case 2:
        case 4:
            colBytes = 2;
            cycles = 4;
            break;
        default:
            colBytes = 2;
            cycles = 5;
            break;
    }
    uint16_t bytes[5][4] = {};
    for (int n = 0; n < 4; ++n) {
        const uint32_t row = dieBlock[n] * m_PagesPerBlk + (page & 0xFFFF);
        unsigned k = 0;
        bytes[k++][n] = uint16_t(column & 0xFF);
        if (colBytes == 2) bytes[k++][n] = uint16_t(column >> 8 & 0xFF);
        for (unsigned r = 0; k < cycles; ++r) bytes[k++][n] = uint16_t(row >> (8 * r) & 0xFF);
    }
    const unsigned first = rowOnly ? colBytes : 0;
    for (unsigned k = first; k < cycles; ++k) OpsAddrCycle(bytes[k]);
}

void StdNand::IDCommand() {
    const int rounds = (m_dev_parms->alg_flags & kRepeatStatus) ? 2 : 1;
    for (int i = 0; i < rounds; ++i) {
        CmdWrite(0x90);
        m_pNandApi->SetALE(true);
        GangWrite(0x00);
        m_pNandApi->SetALE(false);
        CompareSet(m_dev_parms->manuf_id);
    }
}

// ---- translation and dies ----------------------------------------------------

int StdNand::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t* dieBlock,
                               uint32_t* dieOfDut) {
    bool inRange = false;
    if (phys && m_bb_mgr_p)
        inRange =
            logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet();
    uint32_t working[4];
    for (int n = 0; n < 4; ++n) {
        working[n] = (!phys || inRange) ? logical : phys[n];
        dieBlock[n] = working[n];
        if (phys) phys[n] = working[n];
        if (dieOfDut) dieOfDut[n] = 0;
    }
    if (phys && inRange) m_bb_mgr_p->BlockNumTranslate(logical, working);
    const uint32_t dies = m_pDieInfo ? NumDies() : 0;
    const bool subtract = (m_dev_parms->alg_flags & kSubtractStartBlk) != 0;
    for (int n = 0; n < 4; ++n) {
        if (phys) phys[n] = working[n];
        for (uint32_t d = 0; d < dies; ++d) {
            const NandDieInfo& die = m_pDieInfo[d];
            if (die.first_block <= working[n] && working[n] <= die.last_block) {
                if (dieOfDut) dieOfDut[n] = d;
                dieBlock[n] = subtract ? working[n] - die.first_block : working[n];
                break;
            }
        }
    }
    return 1;
}

int StdNand::SwitchToDie(uint32_t die, uint32_t* dieOfDut) {
    if (NumDies() == 1 || !m_pDieInfo) return 1;
    CESet(true);
    uint32_t wanted = 0xFF;
    if (dieOfDut) {
        wanted = 0;
        for (int n = 0; n < 4; ++n)
            if (dieOfDut[n] == die) wanted |= 1u << n;
    }
    if (!SetDutsState(wanted)) return 0;
    m_pinCE = PIN_NAME_E(m_pDieInfo[die].pin_ce);
    CESet(false);
    m_dev_parms->device_id = uint16_t(m_pDieInfo[die].device_id);
    return 1;
}

bool StdNand::CheckDieExist(uint32_t die, uint32_t* dieOfDut) {
    if (NumDies() == 1 || !dieOfDut) return true;
    for (int n = 0; n < 4; ++n)
        if (dieOfDut[n] == die) return true;
    return false;
}

// ---- sockets -----------------------------------------------------------------

int StdNand::GetSocketEnumFromWord(uint16_t socket) { return socket <= 4 ? socket : 0; }

bool StdNand::SetDutsState(uint32_t wantedMask) {
    if (m_dev_parms->nand_options & kFFBeforeSocketChange) GangWrite(0xFF);
    const uint16_t active = uint16_t(theLM_Phapi.ActiveDUTMaskGet() & 0xFF);
    int count = 0;
    for (int n = 0; n < 4; ++n)
        if (active & (1u << n)) ++count;
    for (int n = 0; n < 4; ++n) {
        const uint32_t bit = 1u << n;
        const int socket = GetSocketEnumFromWord(uint16_t(BadBlockMgr::SocketNumChange(n + 1)));
        const bool wanted = (wantedMask & bit) != 0;
        if (!wanted && (active & bit)) {
            m_flash_api->DutStateSet(DUT_DISABLED, socket);
            m_DutOffMask |= bit;
            --count;
        } else if (wanted && !(active & bit) && (m_DutOffMask & bit)) {
            // Only sockets this engine switched off come back; the host's failed
            // sockets stay out.
            m_flash_api->DutStateSet(DUT_ENABLED, socket);
            m_DutOffMask &= ~bit;
            ++count;
        }
    }
    return count > 0;
}

void StdNand::DisableAllDutsExcept(int dut, bool* wasDisabled) {
    for (int n = 0; n < 4; ++n) {
        const int socket = 4 - n;
        const DUT_STATE_E state = m_flash_api->DutStateGet(uint16_t(socket));
        wasDisabled[n] = false;
        if (n != dut && state == DUT_ENABLED) {
            m_flash_api->DutStateSet(DUT_DISABLED, socket);
            wasDisabled[n] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int dut, bool* wasDisabled) {
    for (int n = 0; n < 4; ++n)
        if (n != dut && wasDisabled[n]) m_flash_api->DutStateSet(DUT_ENABLED, 4 - n);
}

// ---- command sequences ----------------------------------------------------------

int StdNand::BusyWait(int pollCount, AlgorithmTypes::DEV_OP_E op, int address, bool report) {
    CompareSet(m_ReadyBitMask);
    AuxSet(uint16_t(~m_ReadyBitMask));
    CmdWrite(0x70);
    if (pollCount <= 0) return 0;
    uint16_t flags = 0;
    if (m_dev_parms->alg_flags & kRepeatStatus) {
        for (int i = 0; i < pollCount; ++i) {
            flags = GangRead();
            if (flags == 0) return 0;
            CmdWrite(0x70);
            hw::Spin(10);
        }
    } else if (hw::Poll16(GangPort(), 0xFFFF, 0, uint32_t(pollCount), 10, flags) &&
               flags == 0) {
        return 0;
    }
    // A socket that stays busy goes to the host; its answer decides whether the
    // caller goes on with the others.
    if (report && !MisCompare(op, uint8_t(flags & 0xFF), uint32_t(address), 0)) return 1;
    return 0;
}

int StdNand::BlkAddSet(uint8_t command, bool waitAndRepeat, uint32_t block, uint32_t* dieBlock,
                       uint32_t page, uint32_t pollCount, bool rowOnly) {
    const uint32_t address = uint32_t(DeviceAddrCompute(block, page));
    if (BusyWait(int(pollCount), AlgorithmTypes::READ, int(address), true)) return 1;
    const bool resetFirst = (m_bCEToggleProg && command == 0x80) ||
                            (m_bCEToggleRead && (command == 0x00 || command == 0x30));
    if (resetFirst) {
        CESet(true);
        CESet(false);
        CmdWrite(0xFF);
        if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return 1;
    }
    if (m_AleStyle <= 7) {
        CmdWrite(command);
        if (m_dev_parms->nand_flags & kCEPulseAfterCmd) {
            CESet(true);
            CESet(false);
        }
        AddrCycles(0, dieBlock, page, rowOnly);
    }
    if (waitAndRepeat) {
        if (BusyWait(int(pollCount), AlgorithmTypes::READ, int(address), true)) return 1;
        CmdWrite(command);
    }
    return 0;
}

bool StdNand::ResetDie() {
    CESet(true);
    CESet(false);
    CmdWrite(0xFF);
    if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return true;
    uint32_t zero[4] = {0, 0, 0, 0};
    const bool failed = BlkAddSet(0x00, true, 0, zero, 0, m_read_timeout, false) != 0;
    CESet(true);
    return failed;
}

bool StdNand::ResetDevice() {
    bool failed = false;
    for (uint32_t die = 0; die < NumDies() && !failed; ++die) {
        SwitchToDie(die, nullptr);
        failed |= ResetDie();
    }
    SwitchToDie(0, nullptr);
    CESet(true);
    return failed;
}

int StdNand::PageProgramDut(int dut, uint32_t block, uint32_t* dieBlock, int page, uint8_t* data,
                            uint32_t words) {
    bool wasDisabled[4];
    const uint32_t progTimeout = m_dev_parms->prog_timeout;
    int result = 0;
    CESet(true);
    DisableAllDutsExcept(dut, wasDisabled);
    CESet(true);
    CESet(false);
    if (BlkAddSet(0x80, false, block, dieBlock, uint32_t(page), progTimeout, false)) {
        result = 2;
    } else if (m_flash_api->SysEvtChk()) {
        result = 1;
    } else {
        PageProgramGang(data, words);
        CmdWrite(0x10);
        hw::Spin(10);
        BusyWait(int(progTimeout), AlgorithmTypes::PROGRAM,
                 int(DeviceAddrCompute(block, uint32_t(page))), false);
    }
    for (int n = 0; n < 4; ++n)
        if (n != dut && wasDisabled[n]) m_flash_api->DutStateSet(DUT_ENABLED, 4 - n);
    CESet(true);
    CESet(false);
    return result;
}

uint64_t StdNand::DeviceAddrCompute(uint32_t block, uint32_t page) {
    return uint64_t(uint32_t(block << 12 | page));
}

void StdNand::GenerateDevAddr(uint32_t* dieBlock, uint32_t page, uint32_t* out) {
    if (m_AleStyle > 7) return;
    const unsigned rowStart = m_AleStyle <= 1 ? 1 : 2;
    for (int k = 0; k < 5; ++k) out[k] = 0;
    for (int n = 0; n < 4; ++n) {
        const uint32_t row = dieBlock[n] * m_PagesPerBlk + page;
        for (unsigned r = 0; r < 3; ++r) out[rowStart + r] |= (row >> (8 * r) & 0xFF) << (8 * n);
    }
}

bool StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                         uint16_t expected) {
    if (dutMask == 0) return m_DutOffMask != 0;
    const bool goOn = m_flash_api->MisCompare(op, dutMask, address, expected);
    // Sockets parked for another die are still alive, whatever the host
    // concludes from its active set.
    if (m_DutOffMask) return true;
    return goOn;
}

uint8_t StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const* data) {
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return data[0] ? 0xFF : 0;
    if (mode != BadBlockMgr::DATA_MODE_PER_SOCKET) return 0xFF;
    int present = 0;
    for (int n = 0; n < 4; ++n)
        if (data[n]) ++present;
    if (present == 0) return 0;
    if (present == 4) return 0xFF;
    const uint8_t active = uint8_t(theLM_Phapi.ActiveDUTMaskGet() & 0xFF);
    uint8_t live = active;
    for (int n = 0; n < 4; ++n)
        if ((active & (1u << n)) && !data[n]) live &= uint8_t(~(1u << n));
    return live == active ? 0xFF : live;
}
