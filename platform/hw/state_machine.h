// The accelerated FPGA's page state machine: one CTRL write runs a whole page
// program or page compare on every active socket from the block RAMs and the
// address RAM, in parallel with the processor. It works on the simulated
// clock: a started operation runs in steps that fall due as time passes, and
// every access to its registers (or to the gang port) brings it up to date.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/clock.h"

namespace hw {

class Fpga;

class StateMachine {
  public:
    static constexpr uint32_t kBramWords = 2048;
    static constexpr uint32_t kAddrRamWords = 16;
    // Bus cycle time the state machine runs the devices at (tWC = tRC).
    static constexpr uint64_t kCycleNs = 20;
    // How long it waits for a socket's R/B# before calling it timed out:
    // well past the longest busy time of the part (tBERS max 3 ms).
    static constexpr uint64_t kDefaultReadyLimitNs = 10000000;

    // Status byte (CTRL read).
    static constexpr uint32_t kBusy = 0x01;

    explicit StateMachine(Fpga& fpga) : m_fpga(fpga) {}
    // Power-on reset: registers, RAMs and any operation.
    void Reset();
    // Does this variant have a register at this offset?
    bool Decodes(uint32_t off) const;

    // Register offsets relative to the FPGA block (0x80..0xAC); the RAMs
    // are reached through the arrays below.
    uint32_t Read(uint32_t off);
    void Write(uint32_t off, uint32_t v);
    // Brings a running operation up to the present.
    void Advance() {
        while (m_busy && sim::Clock::Now() >= m_due) Step();
    }
    bool busy() const { return m_busy; }

    uint32_t bram[kBramWords] = {};
    uint32_t bram2[kBramWords] = {};
    uint32_t addr_ram[kAddrRamWords] = {};

    uint64_t ready_limit_ns = kDefaultReadyLimitNs;
    // Starts refused because an operation was still running.
    uint32_t overlapping_starts() const { return m_overlaps; }
    uint32_t operations() const { return m_operations; }

  private:
    friend class Fpga;
    enum class Phase { kIdle, kProgramStatus, kCompareRead, kFinish };

    void ResetOperation();
    uint32_t Status() const;
    void Start(bool program, bool clear_results);
    void BeginCompare(uint64_t t);
    void Step();
    const uint32_t* Buffer(uint32_t& size) const;
    void LoadWords(uint32_t count);
    uint8_t AddrByte(unsigned cycle, int dut) const;
    uint64_t BusyWaitNs() const;
    uint64_t LatestReady(uint64_t shift) const;
    // A socket taking part that has not failed or timed out.
    bool StillIn(int n) const { return (m_duts >> n & 1) && !(m_failed >> n & 1); }

    Fpga& m_fpga;
    uint32_t m_config = 0, m_start = 0, m_comp_q = 0, m_biterr = 0;
    uint32_t m_switch[3] = {};
    uint32_t m_pin = 0, m_ext_pin = 0, m_busywait = 0;
    bool m_in_reset = false;

    bool m_busy = false;
    Phase m_phase = Phase::kIdle;
    uint64_t m_due = 0;       // when the next step falls due
    uint64_t m_deadline = 0;  // the ready limit of the running step
    uint64_t m_shift = 0;     // cycle time the devices' busy times start late by
    uint8_t m_duts = 0;       // sockets taking part
    uint8_t m_failed = 0;     // sockets failed or timed out (status bits 4-7)
    bool m_interleaved = false;
    uint32_t m_overlaps = 0, m_operations = 0;
    std::vector<uint16_t> m_words, m_read;  // a page on its way out and back
    // What m_words was made from: the RAM words, the buffer, the count and
    // the bus width (a blank check compares every page with the same RAM).
    std::vector<uint32_t> m_words_from;
    const uint32_t* m_words_base = nullptr;
    uint32_t m_words_count = ~0u;
    bool m_words_bus8 = false;
};

}  // namespace hw
