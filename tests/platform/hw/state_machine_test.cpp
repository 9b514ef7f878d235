// The accelerated FPGA's page state machine, driven through its registers.
#include "hw/state_machine.h"

#include <gtest/gtest.h>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/board.h"
#include "sim/clock.h"

namespace {

namespace a = hw::addr;
using sim::Clock;

// Drives the page state machine through its registers and checks the result in the simulated
// devices, the status byte and the compare registers. Each test starts on a fresh revision 4
// board, and Make swaps in another revision, which also drops whatever was loaded before. The
// usual order is Load for the page data, SetAddr for the row, then Run, which starts the operation
// and polls it. Polling is also what moves simulated time forward, so poll counts double as time
// limits.
constexpr uint32_t kWords = 1056;

// A naive bit count, independent of the executor's.
unsigned Bits(uint32_t v) {
    unsigned n = 0;
    for (; v; v >>= 1) n += v & 1;
    return n;
}

struct Sm : ::testing::Test {
    sim::SimHost host;
    std::unique_ptr<sim::Board> board;
    void SetUp() override { Make(4); }
    void Make(uint8_t revision) {
        // Destroys the old board before the new one is built. Assigning over it would construct
        // the second board while the first was still attached to the same host.
        board.reset();
        sim::BoardConfig cfg;
        cfg.fpga_version = 0xF110;
        cfg.fpga_revision = revision;
        cfg.blocks = 16;
        board = std::make_unique<sim::Board>(cfg);
        board->Attach(host);
        board->PowerOn();
        hw::Write32(a::kSmConfig, 0x415);
        // Without these masks no socket becomes ready: with all three at zero, every enabled
        // socket times out.
        hw::Write32(a::kSmSwitchMask0, 0xFFFF);
        hw::Write32(a::kSmSwitchMask1, 0x30000000);
        hw::Write32(a::kSmSwitchMask2, 0x3);
    }
    // Row bytes of every DUT into an address set (column 0).
    void SetAddr(uint32_t row, bool second, uint32_t per_dut_row_step = 0) {
        // The second address set starts 32 bytes after the first.
        const uint32_t base = a::kSmAddrRam + (second ? 32 : 0);
        uint32_t w[5] = {};
        for (int n = 0; n < 4; ++n) {
            const uint32_t r = row + n * per_dut_row_step;
            const uint8_t bytes[5] = {0, 0, uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
            // RAM word k holds address byte k of all four DUTs, DUT n in bits 8n to 8n+7.
            // SetAddr(64, true, 1) gives rows 64 to 67, so w[2] becomes 0x43424140.
            for (int k = 0; k < 5; ++k) w[k] |= uint32_t(bytes[k]) << (8 * n);
        }
        for (int k = 0; k < 5; ++k) hw::Write32(base + 4 * k, w[k]);
    }
    std::vector<uint16_t> Pattern(uint16_t seed) {
        std::vector<uint16_t> p(kWords);
        // The step is odd, so no two words of a page are equal and a shifted or swapped word shows
        // up. Seed 1 gives 0x001F, 0x0120, and so on, wrapping at 16 bits.
        for (uint32_t i = 0; i < kWords; ++i) p[i] = uint16_t(seed * 31 + i * 0x0101);
        return p;
    }
    // Bus word 2j from bits 31-16 of RAM word j, 2j+1 from bits 15-0.
    void Load(uint32_t ram, const std::vector<uint16_t>& words) {
        for (uint32_t j = 0; j < kWords / 2; ++j)
            hw::Write32(ram + 4 * j, uint32_t(words[2 * j]) << 16 | words[2 * j + 1]);
    }
    // Returns 0 once the low status byte clears, or the last status when the polls run out. A
    // failure bit stays set and uses up every poll, so tests that expect one pass a smaller count.
    uint32_t Run(uint32_t ctrl, uint32_t start = kWords, uint32_t polls = 1000001) {
        // Must come before the control write, which is what starts the operation.
        hw::Write32(a::kSmStartAddr, start);
        hw::Write32(a::kSmCtrl, ctrl);
        uint32_t s = 0;
        for (uint32_t i = 0; i < polls; ++i)
            if ((s = hw::Read32(a::kSmCtrl) & 0xFF) == 0) break;
        return s;
    }
    void Clear() {
        // Raises the reset and then releases it; afterwards control, compare and bit error
        // registers read 0.
        hw::Write32(a::kSmCtrl, 0x10000);
        hw::Write32(a::kSmCtrl, 0);
    }
};

TEST_F(Sm, ProgramsAPageFromBramOnEverySocket) {
    const auto data = Pattern(1);
    Load(a::kSmBram, data);
    SetAddr(64 * 2 + 5, false);
    const uint64_t t0 = Clock::Now();
    EXPECT_EQ(Run(0x100), 0u);
    // Cycles at 20 ns, then tPROG: the polls end soon after.
    const uint64_t took = Clock::Now() - t0;
    // Two command, five address and 1056 data cycles take 1063 * 20 = 21260 ns, so the lower bound
    // is 221260 ns.
    EXPECT_GE(took, (2 + 5 + kWords) * 20 + 200000);
    EXPECT_LT(took, (2 + 5 + kWords) * 20 + 200000 + 2000);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(board->device(n).RawPage(2, 5), data) << n;
}

TEST_F(Sm, ProgramWithPerDutAddressesAndBuffer1OfEachRevision) {
    struct Case {
        uint8_t revision;
        // Revision 3 has no second RAM, so its buffer 1 lies 0x1000 bytes into the first one. The
        // start word has to change along with the buffer's place.
        uint32_t ram, start;
    } cases[] = {{3, a::kSmBram + 0x1000, 0x28000000 | kWords},
                 {4, a::kSmBram2, 0x30000000 | kWords},
                 {6, a::kSmBram2, 0x30000000 | kWords}};
    for (auto& c : cases) {
        Make(c.revision);
        const auto data = Pattern(c.revision);
        Load(c.ram, data);
        Load(a::kSmBram, Pattern(99));  // buffer 0 must not be used
        SetAddr(64, true, 1);           // DUT n: block 1, page n
        EXPECT_EQ(Run(0x100, c.start), 0u);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(board->device(n).RawPage(1, uint32_t(n)), data) << int(c.revision);
    }
}

TEST_F(Sm, CompareGivesCompQAndBitErrAsThePopcountOfTheFlips) {
    const auto data = Pattern(2);
    for (int n = 0; n < 4; ++n) board->device(n).SetRawPage(0, 7, data);
    struct Flip {
        int dut;
        uint32_t word;
        uint16_t mask;
    } flips[] = {
        {1, 0, 0x0001}, {1, 1055, 0x8100}, {2, 500, 0x0010}, {3, 1, 0xFFFF}, {3, 2, 0x00FF}};
    unsigned want[4] = {};
    for (auto& f : flips) {
        board->device(f.dut).FlipBitsOnRead(0, 7, f.word, f.mask);
        // The sums are 0, 3, 1 and 24; the last exceeds a four-bit field and is expected as 15.
        want[f.dut] += Bits(f.mask);
    }
    Load(a::kSmBram, data);
    SetAddr(7, false);
    EXPECT_EQ(Run(0x200), 0u);
    EXPECT_EQ(hw::Read32(a::kSmCompQ), 0xEu);
    const uint32_t biterr = hw::Read32(a::kSmBitErr);
    // One nibble per DUT, DUT 0 lowest, so the whole register should read 0xF130.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(biterr >> (4 * n) & 0xF, std::min(want[n], 15u)) << n;
    // The results stay until a reset; 0x400 accumulates, 0x200 starts over.
    EXPECT_EQ(Run(0x400), 0u);
    // DUT 1 serves here because its count can double from 3 to 6, while DUT 3 is already at the
    // limit.
    EXPECT_EQ(hw::Read32(a::kSmBitErr) >> 4 & 0xF, 2 * want[1]);
    EXPECT_EQ(Run(0x200), 0u);
    EXPECT_EQ(hw::Read32(a::kSmBitErr) >> 4 & 0xF, want[1]);
    Clear();
    EXPECT_EQ(hw::Read32(a::kSmCtrl), 0u);
    EXPECT_EQ(hw::Read32(a::kSmCompQ), 0u);
    EXPECT_EQ(hw::Read32(a::kSmBitErr), 0u);
}

TEST_F(Sm, BitErrSaturatesAndAuxMaskExcludesBits) {
    const auto data = Pattern(3);
    board->device(0).SetRawPage(0, 0, data);
    for (uint32_t w = 0; w < 5; ++w) board->device(0).FlipBitsOnRead(0, 0, w, 0x000F);  // 20 bits
    board->device(1).FlipBitsOnRead(0, 0, 9, 0x8000);
    for (int n = 1; n < 4; ++n) board->device(n).SetRawPage(0, 0, data);
    Load(a::kSmBram, data);
    SetAddr(0, false);
    // Takes bit 15 out of the comparison, so DUT 1's only flip counts neither as an error nor as a
    // mismatch.
    hw::Write16(a::kAuxMask, 0x8000);
    EXPECT_EQ(Run(0x200), 0u);
    EXPECT_EQ(hw::Read32(a::kSmBitErr), 0x000Fu);
    EXPECT_EQ(hw::Read32(a::kSmCompQ), 0x1u);
}

TEST_F(Sm, TimedOutSocketGetsItsStatusBitAndTheOthersPass) {
    Load(a::kSmBram, Pattern(4));
    SetAddr(3, false);
    board->device(1).SetStuckBusy(true);
    const uint64_t t0 = Clock::Now();
    // DUT n reports in bit 4 + n, so DUT 1 gives 0x20. The polls must outlast the ready limit, or
    // the run would still be busy when Run returns.
    EXPECT_EQ(Run(0x100, kWords, 200000), 0x20u);
    EXPECT_GE(Clock::Now() - t0, hw::StateMachine::kDefaultReadyLimitNs);
    EXPECT_EQ(board->device(0).RawPage(0, 3), Pattern(4));
    Clear();
    EXPECT_EQ(hw::Read32(a::kSmCtrl), 0u);
}

TEST_F(Sm, FailedOrWriteProtectedProgramIsReportedPerSocket) {
    Load(a::kSmBram, Pattern(5));
    SetAddr(64 * 3, false);
    board->device(2).FailProgramAt(3, 0);
    EXPECT_EQ(Run(0x100, kWords, 5000), 0x40u);
    // Drops DUT 2's failure, so the next status comes from the write-protected run alone.
    Clear();
    host.PinLevelSet(PIN_WP, PIN_LOW, 0, 0);
    EXPECT_EQ(Run(0x100, kWords, 5000), 0xF0u);
}

TEST_F(Sm, InterleavedVerifyReportsAMismatchInTheStatus) {
    // Differs from the fixture's value by 0x20. With it, a program start also fills the compare
    // results.
    hw::Write32(a::kSmConfig, 0x435);
    const auto data = Pattern(6);
    Load(a::kSmBram, data);
    SetAddr(9, false);
    board->device(3).FlipBitsOnRead(0, 9, 4, 0x0003);
    EXPECT_EQ(Run(0x100, kWords, 5000), 0x80u);
    EXPECT_EQ(hw::Read32(a::kSmCompQ), 0x8u);
    // Two flipped bits on DUT 3 put a 2 in the nibble at bit 12.
    EXPECT_EQ(hw::Read32(a::kSmBitErr), 0x2000u);
}

TEST_F(Sm, WithoutTheSwitchMaskEverySocketTimesOut) {
    hw::Write32(a::kSmSwitchMask0, 0);
    hw::Write32(a::kSmSwitchMask1, 0);
    hw::Write32(a::kSmSwitchMask2, 0);
    host.DutStateSet(DUT_DISABLED, 1);  // DUT 3 takes no part
    EXPECT_EQ(Run(0x100, kWords, 100000), 0x70u);
    EXPECT_EQ(board->device(0).page_programs(), 0u);
}

TEST_F(Sm, AStartWhileBusyIsNotTaken) {
    Load(a::kSmBram, Pattern(7));
    SetAddr(1, false);
    hw::Write32(a::kSmStartAddr, kWords);
    hw::Write32(a::kSmCtrl, 0x100);
    // The first run has already taken row 1, so rewriting the address RAM must not redirect it.
    SetAddr(2, false);
    hw::Write32(a::kSmCtrl, 0x100);
    // Writing control with 0 neither starts nor aborts anything; this only polls the first run to
    // its end.
    EXPECT_EQ(Run(0, kWords), 0u);
    EXPECT_EQ(board->fpga().state_machine().overlapping_starts(), 1u);
    EXPECT_EQ(board->device(0).RawPage(0, 2)[0], 0xFFFF);
    EXPECT_EQ(board->device(0).RawPage(0, 1), Pattern(7));
}

TEST_F(Sm, BusyWaitDelaysThePoll) {
    // The busy wait register faults on the fixture's revision 4.
    Make(6);
    Load(a::kSmBram, Pattern(8));
    SetAddr(4, false);
    hw::Write32(a::kSmBusyWait, 48 * 1000);  // 1 ms
    const uint64_t t0 = Clock::Now();
    EXPECT_EQ(Run(0x100), 0u);
    EXPECT_GE(Clock::Now() - t0, 1000000u + (2 + 5 + kWords) * 20);
}

TEST_F(Sm, RegistersAndRamsByRevision) {
    for (uint32_t r : {a::kSmConfig, a::kSmStartAddr, a::kSmSwitchMask0, a::kSmSwitchMask1,
                       a::kSmSwitchMask2, a::kSmPin}) {
        hw::Write32(r, 0xDEADBEEF);
        EXPECT_EQ(hw::Read32(r), 0xDEADBEEFu);
        hw::Write32(r, 0);
        EXPECT_EQ(hw::Read32(r), 0u);
    }
    for (uint32_t j : {0u, 2047u}) {
        hw::Write32(a::kSmBram + 4 * j, 0x12345678 + j);
        EXPECT_EQ(hw::Read32(a::kSmBram + 4 * j), 0x12345678 + j);
        hw::Write32(a::kSmBram2 + 4 * j, ~j);
        EXPECT_EQ(hw::Read32(a::kSmBram2 + 4 * j), ~j);
    }
    hw::Write32(a::kSmAddrRam + 60, 0xA5A5A5A5);
    EXPECT_EQ(hw::Read32(a::kSmAddrRam + 60), 0xA5A5A5A5u);
    EXPECT_THROW(hw::Read32(a::kSmAddrRam + 64), hw::BusFault);
    EXPECT_THROW(hw::Read32(a::kSmExtPin), hw::BusFault);    // revision 5 on
    EXPECT_THROW(hw::Read32(a::kSmBusyWait), hw::BusFault);  // revision 6 on
    // The control register takes 32-bit access only; a halfword read faults.
    EXPECT_THROW(hw::Read16(a::kSmCtrl), hw::BusFault);
    Make(3);
    EXPECT_THROW(hw::Read32(a::kSmBram2), hw::BusFault);
    Make(6);
    hw::Write32(a::kSmExtPin, 0xF0F0F);
    EXPECT_EQ(hw::Read32(a::kSmExtPin), 0xF0F0Fu);
    hw::Write32(a::kSmBusyWait, 2400);
    EXPECT_EQ(hw::Read32(a::kSmBusyWait), 2400u);
}

TEST_F(Sm, StuckBitKnobCorruptsOneRamWordOrResult) {
    // Bit 16 of this one word reads as 1 even after a zero is written, while its neighbour is
    // unaffected.
    board->fpga().StickBits(a::kSmBram + 4 * 100, 0x00010000, 0);
    hw::Write32(a::kSmBram + 4 * 100, 0);
    hw::Write32(a::kSmBram + 4 * 101, 0);
    EXPECT_EQ(hw::Read32(a::kSmBram + 4 * 100), 0x00010000u);
    EXPECT_EQ(hw::Read32(a::kSmBram + 4 * 101), 0u);
    // A result register can be stuck as well, here without any compare having run.
    board->fpga().StickBits(a::kSmCompQ, 0x100, 0);
    EXPECT_EQ(hw::Read32(a::kSmCompQ), 0x100u);
}

}  // namespace
