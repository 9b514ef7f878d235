/*
 * Serves code that has no host object at hand: it keeps the registered host, reads and writes the
 * FPGA and memory controller registers, hands out pool memory and carries error and debug text.
 * The register services call EnsureInitialized first, which fills the addresses from the host once
 * LMRegisterAPI has supplied one. The pool works on static data alone and needs no initialisation
 * beforehand. The setters change their own bits by reading a register and writing it back, so two
 * of them must not interleave.
 */
#include "LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hw.h"
#include "ose.h"

FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
bool LM_Phapi::m_initialized = false;
LM_Phapi theLM_Phapi;

namespace {

alignas(std::max_align_t) unsigned char PsHeapBuff[LM_Phapi::kPoolSize];
unsigned pPSCurPtrNum = 0;
// One entry more than the live limit: the entry at index pPSCurPtrNum is the next free address,
// also when 14 blocks are live.
unsigned char* pPsElements[LM_Phapi::kPoolMaxLive + 1];
// Allocations released out of order wait here until everything above them
// is released too, so an early release never frees the wrong block.
bool pPsReleased[LM_Phapi::kPoolMaxLive];

struct MallocInfo {
    void* p;
    int line;
    char file[101];
};
std::vector<MallocInfo>& malloc_list() {
    static std::vector<MallocInfo> list;
    return list;
}

// The first initialiser of the module: the build links this file first.
struct PhapiStartup {
    PhapiStartup() { theLM_Phapi.StartupInit(); }
} s_phapi_startup;

constexpr uint16_t kSingleSkt = 0x200;
constexpr uint16_t kGangWs = 0x80;
constexpr uint16_t kOscOut = 0x1000;
constexpr uint16_t kLegacy = 0x10;
constexpr uint16_t kAddrShift = 0x02;
constexpr uint16_t kAddrShift32 = 0x400;
constexpr uint16_t kByteSwap = 0x800;

}  // namespace

// m_flashapi_p and m_initialized keep their values. Run after Initialize, this would leave zero
// addresses that EnsureInitialized does not fill again.
void LM_Phapi::StartupInit() {
    m_default_ws = 8;
    m_board_type = 0;
    m_dut_ctrl_reg = m_skt_mode_reg = m_pin_ctrl_reg = m_osc_freq_reg = 0;
    m_bus_mode_reg = m_fpga_ver_reg = m_scope_pin_reg = 0;
    m_single_skt_base = m_gang_skt_base = m_gang_compare_addr = m_aux_base = 0;
    m_debug_to_evtlog = false;
    m_clock_last_us = m_clock_wrap_ms = 0;
    malloc_list().clear();
}

void LM_Phapi::LMRegisterAPI(FlashProgAPI* p) { m_flashapi_p = p; }

void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    m_dut_ctrl_reg = api->HWAddrGet(HW_DUT_CTRL);
    m_skt_mode_reg = api->HWAddrGet(HW_SKT_MODE);
    m_bus_mode_reg = api->HWAddrGet(HW_BUS_MODE);
    m_fpga_ver_reg = api->HWAddrGet(HW_FPGA_VERSION);
    // Same 64 KB block as the DUT control register, at a fixed offset: 0x12345678 would give
    // 0x1234000C.
    m_scope_pin_reg = (m_dut_ctrl_reg & 0xFFFF0000u) | 0x000C;
    m_single_skt_base = api->SingleSktBaseAddrGet();
    m_gang_skt_base = api->GangSktBaseAddrGet();
    m_gang_compare_addr = api->GangCompareAddrGet();
    m_aux_base = api->AuxBaseAddrGet();
    m_pin_ctrl_reg = api->HWAddrGet(HW_PIN_CTRL);
    m_osc_freq_reg = api->HWAddrGet(HW_OSC_FREQ);

    // The upper half of IMMR is the base of the memory controller registers. Base register n lies
    // at 0x100 + 8n and its option register 4 bytes later, so bank 3 uses 0x118 and 0x11C.
    const uint32_t mc = hw::SprRead(hw::SPR_IMMR) & 0xFFFF0000u;
    const uint32_t br3 = hw::Read32(mc + 0x100 + 8 * 3);
    const uint32_t br0 = hw::Read32(mc + 0x100);
    bool unknown = false;
    // The top 12 bits of the base register tell which bank is mapped at 0xFA4xxxxx. Bank 3 is
    // tried first and wins if both match.
    if ((br3 >> 20) == 0xFA4) {
        m_board_type = 1;
        // The shift binds tighter than the mask, so this takes bits 4 to 7: an option register
        // ending in 0xF34 gives 3 wait states.
        m_default_ws = int(hw::Read32(mc + 0x104 + 8 * 3) >> 4 & 0xF);
    } else if ((br0 >> 20) == 0xFA4) {
        m_board_type = 2;
        m_default_ws = int(hw::Read32(mc + 0x104) >> 4 & 0xF);
    } else {
        m_board_type = 0;
        unknown = true;
    }

    uint32_t v = 0;
    if (api->SFValueGet("Debug Messages in Eventlog", &v)) m_debug_to_evtlog = v != 0;
    // Counted as initialised before an unknown board is reported, so that the
    // report is made once and later services keep their own errors.
    m_initialized = true;
    if (unknown)
        ExceptionThrow(ERR_BOARD_TYPE, __LINE__, LM_PHAPI_FILE,
                       "unable to determine Controller Board type");
}

void LM_Phapi::EnsureInitialized() {
    if (!m_initialized && m_flashapi_p) Initialize();
}

uint16_t LM_Phapi::ActiveDUTMaskGet() {
    EnsureInitialized();
    // Bits 12 to 15 hold one flag per DUT: 0x5300 gives 5, DUTs 1 and 3.
    return uint16_t(hw::Read16(m_dut_ctrl_reg) >> 12 & 0xF);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    EnsureInitialized();
    uint16_t v = hw::Read16(m_bus_mode_reg);
    hw::Write16(m_bus_mode_reg, on ? uint16_t(v | kLegacy) : uint16_t(v & ~kLegacy));
}

uint32_t LM_Phapi::OptionRegAddr() const {
    const uint32_t mc = hw::SprRead(hw::SPR_IMMR) & 0xFFFF0000u;
    return mc + 0x104 + 8 * (m_board_type == 1 ? 3 : 0);
}

void LM_Phapi::SetFPGAAccessWS(int ws) {
    EnsureInitialized();
    if (m_board_type == 0) {
        ExceptionThrow(ERR_BOARD_TYPE, __LINE__, LM_PHAPI_FILE, "unknown Controller Board type");
        return;
    }
    if (ws == -1) ws = m_default_ws;
    // The returns after ExceptionThrow matter when no host is registered, because the call then
    // just prints and comes back.
    if (ws < 0 || ws > 15) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, LM_PHAPI_FILE, nullptr);
        return;
    }
    const uint32_t reg = OptionRegAddr();
    uint32_t v = (hw::Read32(reg) & ~0xF0u) | uint32_t(ws) << 4;
    if (m_board_type == 1 && (v & 0x8000u)) {
        ose::dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        v &= ~0x8000u;
    }
    hw::Write32(reg, v);
}

// Hands out blocks from the end of the last live one, like a stack. When 14 blocks are live or the
// rest of the pool is too small, the error is reported and, if the report returns, the result is
// null.
void* LM_Phapi::AlignedBufGet(unsigned size) {
    if (pPSCurPtrNum == 0) pPsElements[0] = PsHeapBuff;
    if (pPSCurPtrNum >= kPoolMaxLive) {
        ExceptionThrow(ERR_NO_MEMORY, __LINE__, LM_PHAPI_FILE, "too many elements allocated");
        return nullptr;
    }
    // A zero size still takes one unit, so two live blocks never share an address and
    // AlignedBufFree can tell them apart.
    const unsigned counted = size ? size : 1;
    unsigned char* start = pPsElements[pPSCurPtrNum];
    // Computed in 64 bits so that a size near 2^32 cannot wrap past the check.
    const uint64_t used = uint64_t(start - PsHeapBuff);
    // Rounds up to whole units: with a 4-byte unit, 5 bytes become (5 + 3) / 4 * 4 = 8.
    const uint64_t end = used + (uint64_t(counted) + kPoolUnit - 1) / kPoolUnit * kPoolUnit;
    if (end > kPoolSize) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", int(counted));
        ExceptionThrow(ERR_NO_MEMORY, __LINE__, LM_PHAPI_FILE, msg);
        return nullptr;
    }
    pPsReleased[pPSCurPtrNum] = false;
    ++pPSCurPtrNum;
    pPsElements[pPSCurPtrNum] = PsHeapBuff + end;
    return start;
}

void LM_Phapi::AlignedBufFree(void* p) {
    // Releases are last-in first-out. A release of an older block is kept
    // until the blocks above it go too; a release with nothing live, or of a
    // pointer the pool never gave, changes nothing.
    for (unsigned k = pPSCurPtrNum; k-- > 0;) {
        // With A, B and C live, releasing B just marks it and the count stays 3. Releasing C then
        // drops both, leaving 1. The released test keeps a second release of the same pointer from
        // matching again.
        if (pPsElements[k] == p && !pPsReleased[k]) {
            pPsReleased[k] = true;
            break;
        }
    }
    while (pPSCurPtrNum > 0 && pPsReleased[pPSCurPtrNum - 1]) --pPSCurPtrNum;
}

unsigned LM_Phapi::AlignedBufLive() { return pPSCurPtrNum; }

void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, msg);
    if (msg)
        ose::dbgprintf("Error at %s line %d: %s\n", file, int(line), msg);
    else
        ose::dbgprintf("Error at %s line %d\n", file, int(line));
}

void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg) {
    // Without a registered host the report can only go to the debug output.
    // An unknown board is reported by Initialize itself; the report asked for
    // here still follows, so that its own cause is not lost behind it.
    try {
        theLM_Phapi.EnsureInitialized();
    } catch (...) {
    }
    LM_Phapi::ExceptionThrow(code, line, file, msg);
}

void LM_Phapi::SetGangSktMode(unsigned mask) {
    EnsureInitialized();
    if (mask > 15) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, LM_PHAPI_FILE, nullptr);
        return;
    }
    hw::Write16(m_skt_mode_reg, uint16_t(hw::Read16(m_skt_mode_reg) & ~kSingleSkt));
    hw::Write16(m_dut_ctrl_reg,
                uint16_t((hw::Read16(m_dut_ctrl_reg) & 0x0FFF) | (mask & 0xF) << 12));
}

void LM_Phapi::SetSingleSktMode(unsigned socket) {
    EnsureInitialized();
    if (socket > 4) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, LM_PHAPI_FILE, nullptr);
        return;
    }
    hw::Write16(m_skt_mode_reg, uint16_t(hw::Read16(m_skt_mode_reg) | kSingleSkt));
    uint16_t v = uint16_t(hw::Read16(m_dut_ctrl_reg) & ~0xF300u);
    // Socket 3 gives read select 2 in bits 8 and 9 and active bit 14: 0x4200. Socket 0 leaves both
    // fields clear, so no DUT is active.
    if (socket >= 1) v = uint16_t(v | (socket - 1) << 8 | 1u << (12 + socket - 1));
    hw::Write16(m_dut_ctrl_reg, v);
}

bool LM_Phapi::ActiveReadDUTGet(unsigned* dut) {
    EnsureInitialized();
    *dut = (hw::Read16(m_dut_ctrl_reg) >> 8 & 3) + 1;
    return (hw::Read16(m_skt_mode_reg) & kSingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(unsigned* socket) {
    unsigned dut = 0;
    bool single = ActiveReadDUTGet(&dut);
    *socket = 5 - dut;
    return single;
}

uint16_t LM_Phapi::ActiveSocketMaskGet() {
    uint16_t m = ActiveDUTMaskGet();
    // Sockets count against DUTs, DUT 1 being socket 4, so the four bits are reversed: mask 0x3,
    // DUTs 1 and 2, becomes 0xC, sockets 3 and 4.
    return uint16_t((m & 1) << 3 | (m & 2) << 1 | (m & 4) >> 1 | (m & 8) >> 3);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    EnsureInitialized();
    uint16_t v = hw::Read16(m_dut_ctrl_reg);
    hw::Write16(m_dut_ctrl_reg, on ? uint16_t(v | kByteSwap) : uint16_t(v & ~kByteSwap));
}

void LM_Phapi::EnableAddressShift(bool on) {
    EnsureInitialized();
    const bool swap = (hw::Read16(m_dut_ctrl_reg) & kByteSwap) != 0;
    uint16_t v = uint16_t(hw::Read16(m_bus_mode_reg) & ~kAddrShift);
    // The bit's sense flips with byte swap: with swap off it is set for no shift, with swap on for
    // shift. Call EnableHWByteSwap first, because a later change of swap does not update this bit.
    if (on == swap) v |= kAddrShift;
    hw::Write16(m_bus_mode_reg, v);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    EnsureInitialized();
    uint16_t v = uint16_t(hw::Read16(m_bus_mode_reg) & ~(kAddrShift32 | kAddrShift));
    if (mode == 1) v |= kAddrShift32;
    if (mode == 0) v |= kAddrShift;
    hw::Write16(m_bus_mode_reg, v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    EnsureInitialized();
    uint16_t v = hw::Read16(m_skt_mode_reg);
    hw::Write16(m_skt_mode_reg, on ? uint16_t(v | kGangWs) : uint16_t(v & ~kGangWs));
}

void LM_Phapi::OSC_Control_A31(bool on, uint8_t freq) {
    EnsureInitialized();
    // The pin control bit is cleared and the frequency set before the output is switched on;
    // switching off runs the other way round, output first.
    if (on) {
        hw::Write32(m_pin_ctrl_reg, hw::Read32(m_pin_ctrl_reg) & ~0x80000000u);
        hw::Write32(m_osc_freq_reg, (hw::Read32(m_osc_freq_reg) & ~0x00FF0000u) | uint32_t(freq) << 16);
        hw::Write16(m_skt_mode_reg, uint16_t(hw::Read16(m_skt_mode_reg) | kOscOut));
    } else {
        hw::Write16(m_skt_mode_reg, uint16_t(hw::Read16(m_skt_mode_reg) & ~kOscOut));
        hw::Write32(m_pin_ctrl_reg, hw::Read32(m_pin_ctrl_reg) | 0x80000000u);
    }
}

void LM_Phapi::ScopePinSet(bool on) {
    EnsureInitialized();
    uint16_t v = hw::Read16(m_scope_pin_reg);
    hw::Write16(m_scope_pin_reg, on ? uint16_t(v | 0x80) : uint16_t(v & ~0x80));
}

uint16_t LM_Phapi::FPGAVerGet() {
    EnsureInitialized();
    return uint16_t(hw::Read32(m_fpga_ver_reg) & 0xFFFF);
}

uint32_t LM_Phapi::SingleSktBaseAddrGet() {
    EnsureInitialized();
    return m_single_skt_base;
}
uint32_t LM_Phapi::GangSktBaseAddrGet() {
    EnsureInitialized();
    return m_gang_skt_base;
}
uint32_t SingleSktBaseAddrGet() { return theLM_Phapi.SingleSktBaseAddrGet(); }
uint32_t GangSktBaseAddrGet() { return theLM_Phapi.GangSktBaseAddrGet(); }
int SysEvtChk() {
    theLM_Phapi.EnsureInitialized();
    return LM_Phapi::m_flashapi_p ? LM_Phapi::m_flashapi_p->SysEvtChk() : 0;
}

uint32_t LM_Phapi::ClockMS() {
    // Every wrap of the 32-bit microsecond clock adds 2^32 us, kept for good,
    // so the millisecond count never goes back.
    const uint32_t now = ose::system_clock_us();
    // 4294967 is 2^32 / 1000 rounded down. If the last reading was 4294967000 and now is 5000, the
    // result goes from 4294967 to 5 + 4294967 = 4294972. One wrap is noticed per call, so calls
    // must come more often than the roughly 71 minutes a wrap takes.
    if (now < m_clock_last_us) m_clock_wrap_ms += 4294967u;
    m_clock_last_us = now;
    return now / 1000u + m_clock_wrap_ms;
}

void LM_Phapi::fc_printf(const char* fmt, ...) {
    static char buf[1000];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 999 characters is cut off. The buffer is static and shared between calls, so
    // concurrent calls would mix their text.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (m_initialized && m_debug_to_evtlog)
        Post2EvtLog(buf);
    else
        ose::dbgprintf("%s", buf);
}

void LM_Phapi::Post2EvtLog(const char* text) {
    if (!m_flashapi_p) return;
    std::string s(text);
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find_first_of("\r\n", i);
        if (j == std::string::npos) j = s.size();
        // Posts a line in pieces of at most 85 characters: 200 become 85, 85 and 30. A run of CR
        // and LF counts as one break, so empty lines are not posted.
        for (size_t k = i; k < j; k += 85) m_flashapi_p->EvtLogPost(s.substr(k, std::min<size_t>(85, j - k)).c_str());
        i = s.find_first_not_of("\r\n", j);
        if (i == std::string::npos) break;
    }
}

void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
    MallocInfo info{p, line, {}};
    std::snprintf(info.file, sizeof info.file, "%s", file ? file : "");
    malloc_list().push_back(info);
}

void LM_Phapi::RemoveMallocInfo(void* p) {
    auto& list = malloc_list();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->p == p) {
            list.erase(it);
            return;
        }
    }
    ose::dbgprintf("DynPtrArray::Remove: element not in list\n");
}

void LM_Phapi::DumpMallocInfo() {
    ose::dbgprintf("DumpMallocInfo:\n");
    for (const auto& m : malloc_list())
        ose::dbgprintf("MALLOC: p=0x%lX, %s line %d\n", (unsigned long)(uintptr_t)m.p, m.file,
                       m.line);
}
