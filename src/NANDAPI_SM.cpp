// The accelerated FPGA's page state machine as the bus layer drives it: the
// page goes into block RAM, its address bytes into the address RAM, and one
// control write runs the whole program or read-compare on every enabled socket.
#include <algorithm>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "hw.h"
#include "ose.h"

namespace {

constexpr uint32_t kTimer = 0xFA20099C;  // the controller's free-running 16-bit counter

constexpr uint32_t kCtrlReset = 0x10000;
constexpr uint32_t kCtrlProgram = 0x100;
constexpr uint32_t kCtrlCompareFirst = 0x200;
constexpr uint32_t kCtrlCompareNext = 0x400;
constexpr uint32_t kCtrlBusy = 0x01;

constexpr uint32_t kCfgTwoCycleRead = 0x10;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kCfgBus8 = 0x300;
constexpr uint32_t kCfgBus16 = 0x400;

constexpr uint32_t kBuffer1Offset = 0x1000;  // bytes into the block RAM before the second RAM

// A timer that never moves must not hang the reset pulse; the checks after
// the pulse still see a state machine that did not come back.
constexpr uint32_t kTimerReadsMax = 1000000;

}  // namespace

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
    m_SMDataMask = 0;
    uint32_t cfg = (p->NumAddrBytes & 7) + (p->TwoByteReadCmd ? kCfgTwoCycleRead : 0);
    if (p->DataWidth == 8) {
        m_SMDataMask = 0xFF;
        cfg |= kCfgBus8;
        m_SMBuf2Start = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
    } else if (p->DataWidth == 16) {
        m_SMDataMask = 0xFFFF;
        cfg |= kCfgBus16;
        m_SMBuf2Start = m_FPGARevision >= 4 ? 0x1000 : 0x800;
    } else {
        Assert(ERR_ASSERT, __LINE__, "unsupported data width");
    }
    cfg |= (p->WaitStates << 12) & 0x7000;

    hw::Write32(m_SM_CONFIG_REG, cfg);
    // The bus must not still hold the value just written when it is read back.
    hw::Write32(m_SM_BRAM, 0);
    const uint32_t cfg_back = hw::Read32(m_SM_CONFIG_REG);
    if (cfg_back != cfg) Assert(ERR_ASSERT, __LINE__, "SM_COUNT_REG verify fail");

    const uint32_t count = p->PageSize & 0xFFFF;
    hw::Write32(m_SM_START_ADDR_REG, count);
    hw::Write32(m_SM_BRAM, 0);
    const uint32_t count_back = hw::Read32(m_SM_START_ADDR_REG);
    if (count_back != count) Assert(ERR_ASSERT, __LINE__, "m_SM_START_ADDR_REG verify fail");

    ose::dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
                   int(count_back & 0xFFFF), int(cfg_back & 7), int(cfg_back >> 4 & 1),
                   int(cfg_back >> 12 & 7));

    if ((m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6) {
        hw::Write32(m_SM_BUSYWAIT_REG, p->uSdelayBusyPoll * 48);
        ose::dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n",
                       int(hw::Read32(m_SM_BUSYWAIT_REG)));
    } else if (p->uSdelayBusyPoll) {
        ose::dbgprintf(
            "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
            int(p->uSdelayBusyPoll));
    }
}

void NANDHardwareAPI::SM_SetNandAddr(const uint32_t* addr, bool second) {
    const uint32_t base = m_SM_ADDR_RAM + (second ? 8 * 4 : 0);
    for (uint32_t k = 0; k < 5; ++k) hw::Write32(base + 4 * k, addr[k]);
}

uint32_t NANDHardwareAPI::Buffer1Addr() const {
    return m_FPGARevision >= 4 ? m_SM_BRAM2 : m_SM_BRAM + kBuffer1Offset;
}

void NANDHardwareAPI::CopyData2BRAM(const unsigned char* data, bool second, uint32_t bytes) {
    const uint32_t dest = second ? Buffer1Addr() : m_SM_BRAM;
    const uint32_t whole = bytes / 4;
    uint32_t chunk[256];
    for (uint32_t at = 0; at < whole;) {
        const uint32_t len = std::min<uint32_t>(256, whole - at);
        for (uint32_t w = 0; w < len; ++w) {
            const unsigned char* b = data + 4 * (at + w);
            chunk[w] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        }
        hw::Write32Block(dest + 4 * at, chunk, len);
        at += len;
    }
    // The last word takes only the bytes the caller owns; the rest of it is
    // erased-state filler, beyond the state machine's word count anyway.
    if (const uint32_t rest = bytes % 4) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i) v = v << 8 | (i < rest ? data[4 * whole + i] : 0xFF);
        hw::Write32(dest + 4 * whole, v);
    }
}

uint32_t NANDHardwareAPI::StartValue(uint32_t words, bool second) const {
    uint32_t v = words & 0xFFFF;
    if (second) v |= 0x20000000u | m_SMBuf2Start << 16;
    return v;
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t words, bool second) {
    hw::Write32(m_SM_START_ADDR_REG, StartValue(words, second));
    hw::Write32(m_SM_CTRL_REG, kCtrlProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t words, bool second, bool first) {
    hw::Write32(m_SM_START_ADDR_REG, StartValue(words, second));
    hw::Write32(m_SM_CTRL_REG, first ? kCtrlCompareFirst : kCtrlCompareNext);
    return 0;
}

// Polls the status byte; 0 at any read is a pass. After the last poll the
// status tells a state machine that never finished (0xFF) from DUTs that
// timed out (their bits twice, as failure and as time-out).
uint32_t NANDHardwareAPI::PollResult(uint32_t polls, const char* prefix, bool verify) {
    uint32_t s = 0;
    if (hw::Poll32(m_SM_CTRL_REG, 0xFF, 0, polls + 1, s) && (s & 0xFF) == 0) return 0;
    s &= 0xFF;
    uint32_t result;
    if (s & kCtrlBusy) {
        ose::dbgprintf("%sSM timeout\n", prefix);
        result = 0xFF;
    } else if (s & 0xF0) {
        const uint32_t m = s >> 4;
        ose::dbgprintf("%sDUT timeout, mask 0x%X\n", prefix, unsigned(m));
        result = m | (s & 0xF0);
    } else {
        ose::dbgprintf("%sunexpected failure \n", prefix);
        result = 0xFF;
    }
    if (verify) result |= hw::Read32(m_SM_COMP_Q_REG);
    hw::Write32(m_SM_CTRL_REG, kCtrlReset);
    hw::Write32(m_SM_CTRL_REG, 0);
    return result;
}

unsigned char NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t result = PollResult(1000000, "ProgData_GetResult: ", false);
    // With interleaved verify the state machine compared the page it just
    // programmed; its compare result is the only place a mismatch shows, and
    // the engine skips the separate verify for it.
    if (result == 0 && (hw::Read32(m_SM_CONFIG_REG) & kCfgInterleavedVerify))
        result = hw::Read32(m_SM_COMP_Q_REG) & 0xF;
    return static_cast<unsigned char>(result);
}

unsigned char NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t result = PollResult(100000, "VerData_GetResult: ", true);
    const uint32_t comp_q = hw::Read32(m_SM_COMP_Q_REG);
    result |= comp_q;
    if (result > 0xFF) {
        ose::dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(comp_q));
        Assert(ERR_ASSERT, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<unsigned char>(result & 0xFF);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    const uint32_t cfg = hw::Read32(m_SM_CONFIG_REG);
    hw::Write32(m_SM_CONFIG_REG, on ? cfg | kCfgInterleavedVerify : cfg & ~kCfgInterleavedVerify);
}

void NANDHardwareAPI::SM_SetSwitchMask() {
    hw::Write32(m_SM_SWITCH_MASK_REG[0], m_SMDataMask);
    hw::Write32(m_SM_SWITCH_MASK_REG[1], m_SMLineMask);
    hw::Write32(m_SM_SWITCH_MASK_REG[2], m_SMStrobeFlags);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (uint32_t r : m_SM_SWITCH_MASK_REG) hw::Write32(r, 0);
}

void NANDHardwareAPI::SM_Clear() {
    hw::Write32(m_SM_CTRL_REG, kCtrlReset);
    const uint16_t t0 = hw::Read16(kTimer);
    for (uint32_t n = 0; n < kTimerReadsMax && hw::Read16(kTimer) == t0; ++n) {
    }
    hw::Write32(m_SM_CTRL_REG, 0);

    const uint32_t ctrl = hw::Read32(m_SM_CTRL_REG);
    if (ctrl & kCtrlBusy) Assert(ERR_ASSERT, __LINE__, "Clear: SM busy fail");
    if (ctrl != 0) Assert(ERR_ASSERT, __LINE__, "Clear: SM reset failed");
    if (hw::Read32(m_SM_COMP_Q_REG) != 0)
        Assert(ERR_ASSERT, __LINE__, "Clear: Compare result reset failed");
    if (hw::Read32(m_SM_BITERR_REG) != 0)
        Assert(ERR_ASSERT, __LINE__, "Clear: BitError result reset failed");
}
