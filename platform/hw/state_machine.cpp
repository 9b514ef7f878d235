#include "state_machine.h"

#include <algorithm>
#include <bit>

#include "fpga.h"
#include "word_compare.h"
#include "nand/nand_device.h"
#include "sim/clock.h"

namespace hw {

namespace {
constexpr uint32_t R(uint32_t a) { return a - addr::kFpga; }
constexpr uint32_t kCtrl = R(addr::kSmCtrl);
constexpr uint32_t kConfig = R(addr::kSmConfig);
constexpr uint32_t kStart = R(addr::kSmStartAddr);
constexpr uint32_t kCompQ = R(addr::kSmCompQ);
constexpr uint32_t kSwitch0 = R(addr::kSmSwitchMask0);
constexpr uint32_t kSwitch1 = R(addr::kSmSwitchMask1);
constexpr uint32_t kSwitch2 = R(addr::kSmSwitchMask2);
constexpr uint32_t kPin = R(addr::kSmPin);
constexpr uint32_t kBitErr = R(addr::kSmBitErr);
constexpr uint32_t kExtPin = R(addr::kSmExtPin);
constexpr uint32_t kBusyWait = R(addr::kSmBusyWait);

constexpr uint32_t kCtrlReset = 0x10000;
constexpr uint32_t kCtrlProgram = 0x100;
constexpr uint32_t kCtrlCompareFirst = 0x200;
constexpr uint32_t kCtrlCompareNext = 0x400;

constexpr uint32_t kCfgAddrBytes = 0x7;
constexpr uint32_t kCfgTwoCycleRead = 0x10;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kCfgBus8 = 0x300;
constexpr uint32_t kStartBuffer1 = 0x20000000;

constexpr uint64_t kNever = ~uint64_t(0);

}  // namespace

bool StateMachine::Decodes(uint32_t off) const {
    switch (off) {
        case kCtrl:
        case kConfig:
        case kStart:
        case kCompQ:
        case kSwitch0:
        case kSwitch1:
        case kSwitch2:
        case kPin:
        case kBitErr:
            return true;
        case kExtPin:
            return m_fpga.config().revision >= 5;
        case kBusyWait:
            return m_fpga.config().revision >= 6;
    }
    return false;
}

void StateMachine::Reset() {
    ResetOperation();
    m_in_reset = false;
    m_config = m_start = 0;
    m_switch[0] = m_switch[1] = m_switch[2] = 0;
    m_pin = m_ext_pin = m_busywait = 0;
    std::fill(std::begin(bram), std::end(bram), 0u);
    std::fill(std::begin(bram2), std::end(bram2), 0u);
    std::fill(std::begin(addr_ram), std::end(addr_ram), 0u);
}

void StateMachine::ResetOperation() {
    m_busy = false;
    m_phase = Phase::kIdle;
    m_failed = 0;
    m_comp_q = 0;
    m_biterr = 0;
}

uint32_t StateMachine::Status() const {
    if (m_in_reset) return 0;
    return m_busy ? kBusy : uint32_t(m_failed) << 4;
}

uint32_t StateMachine::Read(uint32_t off) {
    switch (off) {
        case kCtrl:
            Advance();
            return Status();
        case kConfig:
            return m_config;
        case kStart:
            return m_start;
        case kCompQ:
            Advance();
            return m_comp_q;
        case kSwitch0:
            return m_switch[0];
        case kSwitch1:
            return m_switch[1];
        case kSwitch2:
            return m_switch[2];
        case kPin:
            return m_pin;
        case kBitErr:
            Advance();
            return m_biterr;
        case kExtPin:
            return m_ext_pin;
        case kBusyWait:
            return m_busywait;
    }
    return 0;
}

void StateMachine::Write(uint32_t off, uint32_t v) {
    switch (off) {
        case kCtrl:
            if (v & kCtrlReset) {
                // Held in reset until released: results cleared, operation aborted.
                ResetOperation();
                m_in_reset = true;
                return;
            }
            m_in_reset = false;
            if (v & kCtrlProgram)
                Start(true, false);
            else if (v & kCtrlCompareFirst)
                Start(false, true);
            else if (v & kCtrlCompareNext)
                Start(false, false);
            return;
        case kConfig:
            m_config = v;
            return;
        case kStart:
            m_start = v;
            return;
        case kCompQ:
        case kBitErr:
            return;  // read-only
        case kSwitch0:
            m_switch[0] = v;
            return;
        case kSwitch1:
            m_switch[1] = v;
            return;
        case kSwitch2:
            m_switch[2] = v;
            return;
        case kPin:
            m_pin = v;
            return;
        case kExtPin:
            m_ext_pin = v;
            return;
        case kBusyWait:
            m_busywait = v;
            return;
    }
}

// ---- operations ----------------------------------------------------------------

uint64_t StateMachine::BusyWaitNs() const {
    if (m_fpga.config().revision < 6) return 0;
    return uint64_t(m_busywait) * 1000 / 48;  // 48 MHz clocks
}

uint8_t StateMachine::AddrByte(unsigned cycle, int dut) const {
    const unsigned set = (m_start & kStartBuffer1) ? 8 : 0;
    return uint8_t(addr_ram[set + cycle] >> (8 * dut));
}

// Buffer 1 is told apart by bit 29 of START_ADDR alone: the offset beside it
// counts in units that differ between revisions, while the buffer each
// revision means is fixed (the upper half of BRAM before revision 4, BRAM2
// from it).
const uint32_t* StateMachine::Buffer(uint32_t& size) const {
    size = kBramWords;
    if (!(m_start & kStartBuffer1)) return bram;
    if (m_fpga.config().revision >= 4) return bram2;
    size = kBramWords / 2;
    return bram + kBramWords / 2;
}

// The words the devices get (or are compared with), in bus order; a count
// past the buffer wraps around it. Data is big-endian in the RAM: the upper
// half of a word goes out first.
void StateMachine::LoadWords(uint32_t count) {
    uint32_t size = 0;
    const uint32_t* base = Buffer(size);
    const bool bus8 = (m_config & kCfgBus8) == kCfgBus8;
    // The RAM words the count reaches (all of the buffer once it wraps).
    const uint32_t used = std::min<uint32_t>(size, bus8 ? (count + 3) / 4 : (count + 1) / 2);
    if (base == m_words_base && count == m_words_count && bus8 == m_words_bus8 &&
        std::equal(base, base + used, m_words_from.begin()))
        return;  // the same words as last time
    m_words_base = base;
    m_words_count = count;
    m_words_bus8 = bus8;
    m_words_from.assign(base, base + used);
    m_words.resize(count);
    uint16_t* out = m_words.data();
    if (bus8) {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint16_t(base[(i / 4) % size] >> (24 - 8 * (i % 4)) & 0xFF);
        return;
    }
    uint32_t i = 0;
    if ((count + 1) / 2 <= size) {
        for (; i + 1 < count; i += 2) {
            const uint32_t w = base[i / 2];
            out[i] = uint16_t(w >> 16);
            out[i + 1] = uint16_t(w);
        }
        if (i < count) out[i] = uint16_t(base[i / 2] >> 16);
        return;
    }
    for (uint32_t k = 0; i + 1 < count; ++k, i += 2) {
        const uint32_t w = base[k % size];
        out[i] = uint16_t(w >> 16);
        out[i + 1] = uint16_t(w);
    }
    if (i < count) out[i] = uint16_t(base[(i / 2) % size] >> 16);
}

void StateMachine::Start(bool program, bool clear_results) {
    Advance();
    if (m_in_reset) return;
    if (m_busy) {
        // One operation at a time: a start while one runs is not taken, so the
        // page it meant is neither programmed nor compared and a later verify
        // or result read sees it.
        ++m_overlaps;
        return;
    }
    ++m_operations;
    if (clear_results) {
        m_comp_q = 0;
        m_biterr = 0;
    }
    m_failed = 0;
    m_interleaved = program && (m_config & kCfgInterleavedVerify);
    m_duts = 0;
    const uint16_t active = m_fpga.active_mask();
    for (int n = 0; n < 4; ++n)
        if ((active >> n & 1) && m_fpga.m_dut[n]) m_duts |= uint8_t(1u << n);
    m_busy = true;
    const uint64_t t = sim::Clock::Now();
    // Without the switch mask the state machine reaches none of the lines:
    // every socket then times out, so the module's result check sees it.
    if (!(m_switch[0] | m_switch[1] | m_switch[2])) {
        m_failed = m_duts;
        m_phase = Phase::kFinish;
        m_due = t + ready_limit_ns;
        return;
    }
    if (!program) {
        BeginCompare(t);
        return;
    }
    const unsigned n_addr = m_config & kCfgAddrBytes;
    const uint32_t count = m_start & 0xFFFF;
    LoadWords(count);
    for (int n = 0; n < 4; ++n) {
        if (!(m_duts >> n & 1)) continue;
        sim::nand::Device* d = m_fpga.m_dut[n];
        d->WriteCycle(true, false, 0x80);
        for (unsigned k = 0; k < n_addr; ++k) d->WriteCycle(false, true, AddrByte(k, n));
        d->WriteData(m_words.data(), count);
        d->WriteCycle(true, false, 0x10);
    }
    // The devices were given the whole sequence at once; on the bus it takes
    // this long, and their busy time starts after it.
    m_shift = (2 + n_addr + uint64_t(count)) * kCycleNs;
    m_phase = Phase::kProgramStatus;
    m_due = t + m_shift + BusyWaitNs();
    m_deadline = m_due + ready_limit_ns;
}

void StateMachine::BeginCompare(uint64_t t) {
    const unsigned n_addr = m_config & kCfgAddrBytes;
    const bool two = m_config & kCfgTwoCycleRead;
    for (int n = 0; n < 4; ++n) {
        if (!StillIn(n)) continue;
        sim::nand::Device* d = m_fpga.m_dut[n];
        d->WriteCycle(true, false, 0x00);
        for (unsigned k = 0; k < n_addr; ++k) d->WriteCycle(false, true, AddrByte(k, n));
        if (two) d->WriteCycle(true, false, 0x30);
    }
    m_shift = (1 + n_addr + (two ? 1 : 0)) * kCycleNs;
    m_phase = Phase::kCompareRead;
    m_due = t + m_shift + (two ? BusyWaitNs() : 0);
    m_deadline = m_due + ready_limit_ns;
}

// When the slowest socket taking part raises R/B#, on the state machine's time.
uint64_t StateMachine::LatestReady(uint64_t shift) const {
    uint64_t latest = 0;
    for (int n = 0; n < 4; ++n) {
        if (!StillIn(n)) continue;
        const uint64_t r = m_fpga.m_dut[n]->ReadyAt();
        latest = std::max(latest, r == kNever ? kNever : r + shift);
    }
    return latest;
}

void StateMachine::Step() {
    if (m_phase == Phase::kFinish) {
        m_busy = false;
        m_phase = Phase::kIdle;
        return;
    }
    // Wait for R/B# of every socket, up to the ready limit.
    const uint64_t ready = LatestReady(m_shift);
    if (ready > m_due && m_due < m_deadline) {
        m_due = std::min(ready, m_deadline);
        return;
    }
    uint8_t timed_out = 0;
    for (int n = 0; n < 4; ++n) {
        if (!StillIn(n)) continue;
        const uint64_t r = m_fpga.m_dut[n]->ReadyAt();
        if (r == kNever || r + m_shift > m_due) timed_out |= uint8_t(1u << n);
    }
    m_failed |= timed_out;

    if (m_phase == Phase::kProgramStatus) {
        for (int n = 0; n < 4; ++n) {
            if (!StillIn(n)) continue;
            sim::nand::Device* d = m_fpga.m_dut[n];
            d->WriteCycle(true, false, 0x70);
            const uint16_t s = d->ReadCycle();
            // The status byte has no code of its own for a failed program: a
            // socket whose status is not "WP# high, ready, passed" is reported
            // like a socket that timed out, so the module fails that socket
            // alone (any other encoding would fail all four).
            if ((s & 0xC1) != 0xC0) m_failed |= uint8_t(1u << n);
        }
        const uint64_t t = m_due + 2 * kCycleNs;
        if (m_interleaved) {
            m_comp_q = 0;
            m_biterr = 0;
            BeginCompare(t);
        } else {
            m_phase = Phase::kFinish;
            m_due = t;
        }
        return;
    }

    // Compare: read the page out of every socket still taking part.
    const uint32_t count = m_start & 0xFFFF;
    const bool bus8 = (m_config & kCfgBus8) == kCfgBus8;
    const uint16_t mask = uint16_t((bus8 ? 0x00FF : 0xFFFF) & ~m_fpga.aux_mask());
    LoadWords(count);
    m_read.resize(count);
    for (int n = 0; n < 4; ++n) {
        if (!StillIn(n)) continue;
        sim::nand::Device* d = m_fpga.m_dut[n];
        uint32_t errors = m_biterr >> (4 * n) & 0xF;
        d->ReadData(m_read.data(), count);
        // Most pages have no word that differs: one pass finds out, and only
        // a page with one is counted word by word.
        const uint16_t any = OrOfXor(m_read.data(), m_words.data(), count);
        bool differed = false;
        for (uint32_t i = 0; (any & mask) && i < count; ++i) {
            const uint16_t diff = uint16_t((m_read[i] ^ m_words[i]) & mask);
            if (diff) {
                differed = true;
                errors += unsigned(std::popcount(diff));
            }
        }
        // A 4-bit counter saturates: 15 stands for "15 or more", so a page
        // with many errors never reads as one with few.
        errors = std::min(errors, 15u);
        m_biterr = (m_biterr & ~(0xFu << (4 * n))) | errors << (4 * n);
        if (differed) {
            m_comp_q |= 1u << n;
            // A compare run inside a program reports through the status byte,
            // the only thing the program result looks at.
            if (m_interleaved) m_failed |= uint8_t(1u << n);
        }
    }
    m_phase = Phase::kFinish;
    m_due += uint64_t(count) * kCycleNs;
}

}  // namespace hw
