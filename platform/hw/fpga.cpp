#include "fpga.h"

#include <algorithm>

#include "hw.h"
#include "word_compare.h"
#include "nand/nand_device.h"
#include "sim/clock.h"

namespace hw {

namespace {
constexpr uint32_t R(uint32_t a) { return a - addr::kFpga; }

constexpr uint32_t kDutAddr = R(addr::kDutAddr0);
constexpr uint32_t kAddrEn = R(addr::kDutAddrEn);
constexpr uint32_t kDutCtrl = R(addr::kDutCtrl);
constexpr uint32_t kScope = R(addr::kScopePin);
constexpr uint32_t kSktMode = R(addr::kSktMode);
constexpr uint32_t kNandCtrl = R(addr::kNandCtrl);
constexpr uint32_t kPinCtrl = R(addr::kPinCtrl);
constexpr uint32_t kPinCtrl2 = R(addr::kPinCtrl2);
constexpr uint32_t kBusMode = R(addr::kBusMode);
constexpr uint32_t kVersion = R(addr::kFpgaVersion);
constexpr uint32_t kOsc = R(addr::kOscFreq);
constexpr uint32_t kReadback = R(addr::kReadback0);
constexpr uint32_t kRegEnd = kReadback + 8;

constexpr uint32_t kGang = R(addr::kGangData);
constexpr uint32_t kCompare = R(addr::kGangCompare);
constexpr uint32_t kAux = R(addr::kAuxMask);
constexpr uint32_t kSingle = R(addr::kSingleSocket);
constexpr uint32_t kSocket = R(addr::kSocketPort);

constexpr uint32_t kSmPin = R(addr::kSmPin);
constexpr uint32_t kSmEnd = R(addr::kSmBusyWait) + 4;
constexpr uint32_t kBram = R(addr::kSmBram);
constexpr uint32_t kAddrRam = R(addr::kSmAddrRam);
constexpr uint32_t kBram2 = R(addr::kSmBram2);

constexpr uint16_t kPerDutCompare = 0x08;  // HW_BUS_MODE: compare DUT n with DUT_ADDR[n]
// HW_SKT_MODE bits 2-6 and 15 are read-only: which external line groups exist.
constexpr uint16_t kSktPresenceBits = 0x807C;
}  // namespace

Fpga::Fpga(const FpgaConfig& cfg)
    : m_cfg(cfg),
      m_sm_present((cfg.version == 0xF110 || cfg.version == 0xF111) && cfg.revision >= 3),
      m_sm(*this) {
    if (m_sm_present && cfg.revision >= 5) m_skt_presence = kSktPresenceBits;
}

void Fpga::Connect(int dut, sim::nand::Device* device) {
    m_dut[dut] = device;
    UpdateCE();
}

void Fpga::Reset() {
    for (auto& v : m_dut_addr) v = 0;
    m_addr_en = m_dut_ctrl = m_scope = m_skt_mode = 0;
    m_nand_ctrl = m_pin_ctrl = m_osc_freq = 0;
    m_pin_ctrl2 = m_bus_mode = 0;
    for (auto& v : m_readback) v = 0xFFFF;
    m_compare = m_aux = 0;
    m_sm.Reset();
    UpdateCE();
}

void Fpga::SetPinCE(bool high) {
    m_pin_ce_high = high;
    UpdateCE();
}

// In legacy mode HW_NAND_CTRL bits 0-3 are the CE# lines of DUTs 0-3; otherwise
// the host's CE# pin reaches every socket.
void Fpga::UpdateCE() {
    for (int n = 0; n < 4; ++n)
        if (m_dut[n]) m_dut[n]->SetCE(Legacy() ? (m_nand_ctrl >> n & 1) != 0 : m_pin_ce_high);
}

void Fpga::StickBits(uint32_t a, uint32_t high, uint32_t low) {
    m_stuck.push_back({a - addr::kFpga, high, low});
}
void Fpga::ClearStuckBits() { m_stuck.clear(); }

uint32_t Fpga::Stuck(uint32_t off, uint32_t v) const {
    for (auto& s : m_stuck)
        if (s.off == off) v = (v | s.high) & ~s.low;
    return v;
}

// ---- register file -----------------------------------------------------------

uint16_t Fpga::Reg16(uint32_t off) {
    switch (off) {
        case kDutAddr:
        case kDutAddr + 2:
        case kDutAddr + 4:
        case kDutAddr + 6:
            return m_dut_addr[(off - kDutAddr) / 2];
        case kAddrEn:
            return m_addr_en;
        case kDutCtrl:
            return m_dut_ctrl;
        case kScope:
            return m_scope;
        case kSktMode:
            return uint16_t(m_skt_mode | m_skt_presence);
        case kPinCtrl2:
            return m_pin_ctrl2;
        case kBusMode:
            return m_bus_mode;
        case kReadback:
        case kReadback + 2:
        case kReadback + 4:
        case kReadback + 6:
            return m_readback[(off - kReadback) / 2];
        case kNandCtrl:
        case kPinCtrl:
        case kVersion:
        case kOsc:
            return uint16_t(Reg32(off) >> 16);
        case kNandCtrl + 2:
        case kPinCtrl + 2:
        case kVersion + 2:
        case kOsc + 2:
            return uint16_t(Reg32(off - 2));
    }
    Fault("16-bit read of no register", off);
}

void Fpga::SetReg16(uint32_t off, uint16_t v) {
    switch (off) {
        case kDutAddr:
        case kDutAddr + 2:
        case kDutAddr + 4:
        case kDutAddr + 6:
            m_dut_addr[(off - kDutAddr) / 2] = v;
            return;
        case kAddrEn:
            m_addr_en = v;
            return;
        case kDutCtrl:
            m_dut_ctrl = v;
            return;
        case kScope:
            m_scope = v;
            return;
        case kSktMode:
            m_skt_mode = uint16_t(v & ~m_skt_presence);
            return;
        // An 8-bit register: its upper byte reads 0.
        case kPinCtrl2:
            m_pin_ctrl2 = uint16_t(v & 0xFF);
            return;
        case kBusMode:
            m_bus_mode = v;
            UpdateCE();
            return;
        case kReadback:
        case kReadback + 2:
        case kReadback + 4:
        case kReadback + 6:
            return;  // read-only
        case kNandCtrl:
        case kPinCtrl:
        case kVersion:
        case kOsc:
            SetReg32(off, (Reg32(off) & 0x0000FFFFu) | uint32_t(v) << 16);
            return;
        case kNandCtrl + 2:
        case kPinCtrl + 2:
        case kVersion + 2:
        case kOsc + 2:
            SetReg32(off - 2, (Reg32(off - 2) & 0xFFFF0000u) | v);
            return;
    }
    Fault("16-bit write of no register", off);
}

uint32_t Fpga::Reg32(uint32_t off) {
    switch (off) {
        case kNandCtrl:
            return m_nand_ctrl;
        case kPinCtrl:
            return m_pin_ctrl;
        case kVersion:
            return uint32_t(m_cfg.revision) << 24 | m_cfg.version;
        case kOsc:
            return m_osc_freq;
    }
    // Two 16-bit registers side by side, big-endian like the bus.
    return uint32_t(Reg16(off)) << 16 | Reg16(off + 2);
}

void Fpga::SetReg32(uint32_t off, uint32_t v) {
    switch (off) {
        case kNandCtrl:
            m_nand_ctrl = v;
            if (Legacy()) UpdateCE();
            return;
        case kPinCtrl:
            m_pin_ctrl = v;
            return;
        case kVersion:
            return;  // read-only
        case kOsc:
            m_osc_freq = v;
            return;
    }
    SetReg16(off, uint16_t(v >> 16));
    SetReg16(off + 2, uint16_t(v));
}

// ---- socket ports ----------------------------------------------------------------

void Fpga::GangWrite(uint16_t w) {
    m_sm.Advance();
    if (m_sm.m_switch[0] | m_sm.m_switch[1] | m_sm.m_switch[2]) ++m_line_conflicts;
    ++m_gang_cycles;
    const bool cle = Cle(), ale = Ale();
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    for (int n = 0; n < 4; ++n) {
        if (!(active >> n & 1) || !m_dut[n]) continue;
        // HW_DUT_ADDR_EN selects, bit by bit, the DUT's own value over the port's.
        const uint16_t d = uint16_t((w & ~m_addr_en) | (m_dut_addr[n] & m_addr_en));
        m_dut[n]->WriteCycle(cle, ale, d);
    }
}

uint16_t Fpga::GangRead() {
    m_sm.Advance();
    if (m_sm.m_switch[0] | m_sm.m_switch[1] | m_sm.m_switch[2]) ++m_line_conflicts;
    ++m_gang_cycles;
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    const bool per_dut = m_bus_mode & kPerDutCompare;
    uint16_t flags = 0;
    for (int n = 0; n < 4; ++n) {
        if (!(active >> n & 1)) continue;
        sim::nand::Device* d = m_dut[n];
        const uint16_t v = d ? d->ReadCycle() : uint16_t(0xFFFF);
        m_readback[n] = v;
        const uint16_t expected = per_dut ? m_dut_addr[n] : m_compare;
        if ((v ^ expected) & ~m_aux) flags |= uint16_t(1u << n);
    }
    return flags;
}

// A read strobe on DUT n, kept in its readback register; an empty socket
// position floats high.
uint16_t Fpga::ReadSocket(int n) {
    const uint16_t v = m_dut[n] ? m_dut[n]->ReadCycle() : uint16_t(0xFFFF);
    m_readback[n] = v;
    return v;
}

// The single-socket port reaches the read DUT of HW_DUT_CTRL bits 8-9.
uint16_t Fpga::SingleRead() {
    m_sm.Advance();
    return ReadSocket(m_dut_ctrl >> 8 & 3);
}

void Fpga::SingleWrite(uint16_t w) {
    m_sm.Advance();
    const int n = m_dut_ctrl >> 8 & 3;
    if (m_dut[n]) m_dut[n]->WriteCycle(Cle(), Ale(), w);
}

// ---- the bus interface -----------------------------------------------------------

uint16_t Fpga::Read16(uint32_t off) {
    uint16_t v;
    if (off == kGang)
        v = GangRead();
    else if (off < kRegEnd && !(off & 1))
        v = Reg16(off);
    else if (off == kCompare)
        v = m_compare;
    else if (off == kAux)
        v = m_aux;
    else if (off == kSingle || off == kSocket)
        v = SingleRead();
    else
        Fault("16-bit read", off);
    return m_stuck.empty() ? v : uint16_t(Stuck(off, v));
}

void Fpga::Write16(uint32_t off, uint16_t v) {
    if (off == kGang)
        GangWrite(v);
    else if (off < kRegEnd && !(off & 1))
        SetReg16(off, v);
    else if (off == kCompare)
        m_compare = v;
    else if (off == kAux)
        m_aux = v;
    else if (off == kSingle || off == kSocket)
        SingleWrite(v);
    else
        Fault("16-bit write", off);
}

// The state-machine RAM word at off (from kBram on); faults where there is none.
uint32_t& Fpga::SmRamWord(uint32_t off, bool write) {
    if (!m_sm_present)
        Fault(write ? "state-machine RAM write on an FPGA without one"
                    : "state-machine RAM read on an FPGA without one",
              off);
    if (off < kBram + 4 * StateMachine::kBramWords) return m_sm.bram[(off - kBram) / 4];
    if (off >= kAddrRam && off < kAddrRam + 4 * StateMachine::kAddrRamWords)
        return m_sm.addr_ram[(off - kAddrRam) / 4];
    if (m_cfg.revision >= 4 && off >= kBram2 && off < kBram2 + 4 * StateMachine::kBramWords)
        return m_sm.bram2[(off - kBram2) / 4];
    Fault(write ? "32-bit write of no state-machine RAM" : "32-bit read of no state-machine RAM",
          off);
}

// Faults unless this variant has the state-machine register at off.
void Fpga::SmRegisterCheck(uint32_t off, bool write) const {
    // Every variant answers SM_PIN, which the bus layer clears on all of them.
    if (!m_sm_present && off != kSmPin)
        Fault(write ? "state-machine register write on an FPGA without one"
                    : "state-machine register read on an FPGA without one",
              off);
    if (!m_sm.Decodes(off))
        Fault(write ? "32-bit write of no state-machine register"
                    : "32-bit read of no state-machine register",
              off);
}

uint32_t Fpga::Read32(uint32_t off) {
    uint32_t v;
    if (off & 3) Fault("unaligned 32-bit read", off);
    if (off - kBram < 4 * StateMachine::kBramWords && m_sm_present) {
        v = m_sm.bram[(off - kBram) / 4];  // the most frequent, decided first
    } else if (off >= kBram) {
        v = SmRamWord(off, false);
    } else if (off >= kSmFirst && off < kSmEnd) {
        SmRegisterCheck(off, false);
        v = m_sm.Read(off);
    } else if (off < kRegEnd) {
        v = Reg32(off);
    } else {
        Fault("32-bit read", off);
    }
    return m_stuck.empty() ? v : Stuck(off, v);
}

void Fpga::Write32(uint32_t off, uint32_t v) {
    if (off & 3) Fault("unaligned 32-bit write", off);
    if (off - kBram < 4 * StateMachine::kBramWords && m_sm_present) {
        m_sm.bram[(off - kBram) / 4] = v;
    } else if (off >= kBram) {
        SmRamWord(off, true) = v;
    } else if (off >= kSmFirst && off < kSmEnd) {
        SmRegisterCheck(off, true);
        m_sm.Write(off, v);
    } else if (off < kRegEnd) {
        SetReg32(off, v);
    } else {
        Fault("32-bit write", off);
    }
}

// ---- repeated accesses ----------------------------------------------------------
//
// The module moves a page through a port in one call (hw.h). Where nothing
// can change between its accesses, the whole run is done at once: the gang
// port's words go to each device as one burst, a compare looks at the page
// each device is about to put out, and only then are the words clocked out,
// as many as the port really read. Nothing can change when no stuck bit is
// set, the state machine is idle (it would otherwise step between cycles)
// and no socket's R/B# moves during the run; every other run is made access
// by access. Counters, readback registers and the clock end as the single
// accesses leave them.

namespace {
constexpr uint32_t kNoBulk = ~0u;
}  // namespace

bool Fpga::GangQuiet(uint32_t n, uint32_t ns) const {
    if (!m_stuck.empty() || m_sm.busy()) return false;
    const uint64_t now = sim::Clock::Now();
    const uint64_t end = now + 2 * uint64_t(n) * ns;
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1) || !m_dut[d]) continue;
        const uint64_t ready = m_dut[d]->ReadyAt();
        if (ready > now && ready <= end) return false;
    }
    return true;
}

void Fpga::GangCycles(uint64_t n) {
    m_gang_cycles += n;
    if (m_sm.m_switch[0] | m_sm.m_switch[1] | m_sm.m_switch[2]) m_line_conflicts += n;
}

// n gang reads against expected[i] (null: the compare port as it stands),
// stopping after the first whose flags have a bit of stop set. Returns the
// reads made, or kNoBulk (and changes nothing) when a device's next words do
// not come straight from its page register.
uint32_t Fpga::GangCompare(const uint16_t* expected, uint32_t n, uint16_t stop, uint16_t* flags,
                           uint16_t& ored) {
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    const bool per_dut = m_bus_mode & kPerDutCompare;
    const uint16_t care = uint16_t(~m_aux);
    const uint16_t* words[4] = {};
    int in[4], k = 0;
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1)) continue;
        if (m_dut[d] && m_dut[d]->DataAhead(words[d]) < n) return kNoBulk;
        in[k++] = d;
    }
    // The word a socket position puts out at i: an empty one floats high.
    auto word = [&](int d, uint32_t i) { return words[d] ? words[d][i] : uint16_t(0xFFFF); };
    auto want = [&](int d, uint32_t i) {
        return per_dut ? m_dut_addr[d] : expected ? expected[i] : m_compare;
    };
    // Most runs have no mismatch: one pass per socket tells.
    bool any = false;
    for (int j = 0; j < k && !any; ++j) {
        const int d = in[j];
        uint16_t acc = 0;
        if (words[d] && expected && !per_dut)
            acc = OrOfXor(words[d], expected, n);
        else if (words[d] && (per_dut || !expected))
            acc = OrOfXor(words[d], per_dut ? m_dut_addr[d] : m_compare, n);
        else
            for (uint32_t i = 0; i < n; ++i) acc = uint16_t(acc | (word(d, i) ^ want(d, i)));
        any = (acc & care) != 0;
    }
    uint32_t made = n;
    if (!any) {
        if (flags) std::fill(flags, flags + n, uint16_t(0));
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t f = 0;
            for (int j = 0; j < k; ++j)
                if ((word(in[j], i) ^ want(in[j], i)) & care) f = uint16_t(f | 1u << in[j]);
            if (flags) flags[i] = f;
            ored = uint16_t(ored | f);
            if (f & stop) {
                made = i + 1;
                break;
            }
        }
    }
    uint16_t sink[sim::nand::kPageWords];
    for (int j = 0; j < k; ++j) {
        const int d = in[j];
        m_readback[d] = word(d, made - 1);
        if (m_dut[d]) m_dut[d]->ReadData(sink, made);
    }
    if (expected) m_compare = expected[made - 1];
    GangCycles(made);
    return made;
}

void Fpga::Write16Rep(uint32_t off, const uint16_t* v, uint32_t n, uint32_t ns) {
    if (off != kGang || Cle() || Ale() || m_addr_en || !GangQuiet(n, ns))
        return Region::Write16Rep(off, v, n, ns);
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    for (int d = 0; d < 4; ++d)
        if ((active >> d & 1) && m_dut[d]) m_dut[d]->WriteData(v, n);
    GangCycles(n);
    Tick(ns, n - 1);
}

uint32_t Fpga::Read16Rep(uint32_t off, uint16_t* out, uint32_t n, uint16_t stop, uint32_t ns) {
    if (off == kGang && n <= sim::nand::kPageWords && GangQuiet(n, ns)) {
        uint16_t ored = 0;
        const uint32_t made = GangCompare(nullptr, n, stop, out, ored);
        if (made != kNoBulk) {
            Tick(ns, made - 1);
            return made;
        }
    }
    if ((off == kSingle || off == kSocket) && m_stuck.empty() && !m_sm.busy()) {
        const int d = m_dut_ctrl >> 8 & 3;
        const uint16_t* words = nullptr;
        if (m_dut[d] && m_dut[d]->DataAhead(words) >= n) {
            uint32_t made = n;
            if (stop)
                for (uint32_t i = 0; i < n; ++i)
                    if (words[i] & stop) {
                        made = i + 1;
                        break;
                    }
            m_dut[d]->ReadData(out, made);
            m_readback[d] = out[made - 1];
            Tick(ns, made - 1);
            return made;
        }
    }
    return Region::Read16Rep(off, out, n, stop, ns);
}

uint32_t Fpga::WriteReadRep16(uint32_t woff, const uint16_t* v, uint32_t roff, uint32_t n,
                              uint16_t stop, uint16_t& ored, uint32_t ns) {
    if (woff == kCompare && roff == kGang && n <= sim::nand::kPageWords && GangQuiet(n, ns)) {
        const uint32_t made = GangCompare(v, n, stop, nullptr, ored);
        if (made != kNoBulk) {
            Tick(ns, 2 * uint64_t(made) - 1);
            return made;
        }
    }
    return Region::WriteReadRep16(woff, v, roff, n, stop, ored, ns);
}

void Fpga::Write32Block(uint32_t off, const uint32_t* v, uint32_t n, uint32_t ns) {
    uint32_t* ram = nullptr;
    if (m_sm_present && !(off & 3)) {
        const uint64_t words = n;
        if (off >= kBram && (off - kBram) / 4 + words <= StateMachine::kBramWords)
            ram = m_sm.bram + (off - kBram) / 4;
        else if (m_cfg.revision >= 4 && off >= kBram2 &&
                 (off - kBram2) / 4 + words <= StateMachine::kBramWords)
            ram = m_sm.bram2 + (off - kBram2) / 4;
    }
    if (!ram) return Region::Write32Block(off, v, n, ns);
    std::copy(v, v + n, ram);
    Tick(ns, n - 1);
}

// Until when a gang read answers what one made at t did: every socket taking
// part puts out its status register, which changes only when its R/B# rises
// (~0: never; 0: a socket puts out something else, so nothing is known).
uint64_t Fpga::GangSteadyUntil(uint64_t t) const {
    if (!m_stuck.empty() || m_sm.busy()) return 0;
    uint64_t steady = ~uint64_t(0);
    const uint16_t active = uint16_t(m_dut_ctrl >> 12);
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1) || !m_dut[d]) continue;
        uint64_t ready = 0;
        if (!m_dut[d]->StatusAhead(ready)) return 0;
        if (ready > t) steady = std::min(steady, ready);
    }
    return steady;
}

// A busy poll of the gang port: the reads that must answer as the one before
// (no socket's status changes before them) are counted and timed without
// being made.
uint32_t Fpga::Poll16(uint32_t off, uint16_t mask, uint16_t want, uint32_t max_reads,
                      uint32_t spin, uint16_t& last, uint32_t ns) {
    if (off != kGang) return Region::Poll16(off, mask, want, max_reads, spin, last, ns);
    const uint64_t spin_ns = uint64_t(spin) * bus().spin_ns;
    const uint64_t period = ns + spin_ns;
    uint32_t done = 0;
    for (;;) {
        const uint64_t t_read = sim::Clock::Now();
        last = Read16(off);
        ++done;
        if ((last & mask) == want) return done;
        hw::Spin(spin);
        if (done == max_reads) return done;
        const uint64_t steady = GangSteadyUntil(t_read);
        const uint64_t now = sim::Clock::Now();
        if (steady > now && period) {
            // Read j after this one comes at now + j * ns + (j - 1) * spin_ns.
            const uint64_t left = max_reads - done;
            const uint64_t same =
                steady == ~uint64_t(0)
                    ? left
                    : std::min<uint64_t>((steady - now + spin_ns - 1) / period, left);
            if (same) {
                Tick(ns, same);
                sim::Clock::Advance(same * spin_ns);
                GangCycles(same);
                done += uint32_t(same);
                if (done == max_reads) return done;
            }
        }
        Tick(ns);
    }
}

// The status a CTRL read answers changes only when the state machine's next
// step falls due (or a register is written, which a poll does not do), so
// the reads before that are counted and timed without being made.
uint32_t Fpga::Poll32(uint32_t off, uint32_t mask, uint32_t want, uint32_t max_reads,
                      uint32_t& last, uint32_t ns) {
    if (off != kSmFirst || !m_sm_present || !m_stuck.empty())
        return Region::Poll32(off, mask, want, max_reads, last, ns);
    uint32_t done = 0;
    for (;;) {
        last = m_sm.Read(off);
        ++done;
        if ((last & mask) == want || done == max_reads) return done;
        uint64_t same = max_reads - done;
        if (m_sm.m_busy && !m_sm.m_in_reset && ns) {
            const uint64_t now = sim::Clock::Now();
            same = m_sm.m_due > now ? std::min<uint64_t>(same, (m_sm.m_due - now - 1) / ns) : 0;
        }
        if (same) {
            Tick(ns, same);
            done += uint32_t(same);
            if (done == max_reads) return done;
        }
        Tick(ns);
    }
}

}  // namespace hw
