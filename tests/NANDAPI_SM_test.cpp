/*
 * Checks the NAND state machine calls of NANDHardwareAPI at two levels. The StateMachine tests run
 * against a register-level fake whose status, compare and bit-error values are set by hand, while
 * the SmOnBoard tests run the same calls against simulated NAND devices. SM_InitNandParameters
 * comes first, then an address set and a page buffer are loaded, a program or compare is started,
 * and a GetResult call polls until it finishes. Cases in one test share the fake, so they clear
 * its recorded writes and injected faults themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NANDAPI.h"
#include "NANDAPI_fake.h"
#include "hw.h"
#include "sim/clock.h"

namespace nandapi_test {
namespace {

using StateMachine = BusFixture;

// The common starting point; a case overrides just the fields it is about. The page size counts
// 16-bit words, so 1056 is 2112 bytes.
NAND_API_PARMS ThisDevice() {
    NAND_API_PARMS p{};
    p.PageSize = 1056;
    p.NumAddrBytes = 5;
    p.DataWidth = 16;
    p.WaitStates = 0;
    p.TwoByteReadCmd = true;
    p.uSdelayBusyPoll = 0;
    return p;
}

TEST_F(StateMachine, ParametersForThisDevice) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    NAND_API_PARMS p = ThisDevice();
    // A nonzero start value, so the zero expected below proves that SM_InitNandParameters cleared
    // the first buffer word.
    fpga.SetReg32(a::kSmBram, 0x12345678);
    api.SM_InitNandParameters(&p);
    // 0x415 is 0x400 for a 16-bit bus, 0x10 for the two-byte read command and 5 address bytes.
    EXPECT_EQ(fpga.Reg32(a::kSmConfig), 0x415u);
    // The page size 1056 in hexadecimal, with the first buffer selected.
    EXPECT_EQ(fpga.Reg32(a::kSmStartAddr), 0x420u);
    EXPECT_EQ(fpga.Reg32(a::kSmBram), 0u);
    EXPECT_EQ(api.m_SMDataMask, 0xFFFFu);
    EXPECT_EQ(api.m_SMBuf2Start, 0x1000u);
    EXPECT_TRUE(DebugHas(
        "NandAPI params: PageSize=1056\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0\n"));
    EXPECT_FALSE(DebugHas("*m_SM_BUSYWAIT_REG = #0(clks at 48Mhz)\n"));
}

// The configuration word holds the address byte count in bits 0 to 2, the two-byte read flag in
// bit 4, 0x400 for x16 or 0x300 for x8, and the wait states from bit 12. So x8 with 4 address
// bytes and 2 wait states gives 0x2000 + 0x300 + 4 = 0x2304. Values too large for their three bits
// are cut: 0xF becomes 7 and 9 becomes 1.
TEST_F(StateMachine, ParameterTable) {
    struct Case {
        const char* name;
        uint8_t rev;
        uint32_t width, addr_bytes, wait_states;
        bool two_byte;
        uint32_t cfg, data_mask, buf2;
    };
    const Case cases[] = {
        {"x16 before revision 4", 3, 16, 5, 0, true, 0x415, 0xFFFF, 0x800},
        {"x8 revision 4", 4, 8, 4, 2, false, 0x2304, 0xFF, 0x4000},
        {"x8 revision 3", 3, 8, 3, 0, true, 0x313, 0xFF, 0x1000},
        {"wait states kept to three bits", 6, 16, 5, 0xF, false, 0x7405, 0xFFFF, 0x1000},
        {"address bytes kept to three bits", 5, 16, 9, 0, false, 0x401, 0xFFFF, 0x1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, c.rev);
        NAND_API_PARMS p = ThisDevice();
        p.DataWidth = c.width;
        p.NumAddrBytes = c.addr_bytes;
        p.WaitStates = c.wait_states;
        p.TwoByteReadCmd = c.two_byte;
        api.SM_InitNandParameters(&p);
        EXPECT_EQ(fpga.Reg32(a::kSmConfig), c.cfg);
        EXPECT_EQ(api.m_SMDataMask, c.data_mask);
        EXPECT_EQ(api.m_SMBuf2Start, c.buf2);
    }
}

TEST_F(StateMachine, BusyWaitDelayOnlyFromRevisionSix) {
    {
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 6);
        NAND_API_PARMS p = ThisDevice();
        p.uSdelayBusyPoll = 50;
        api.SM_InitNandParameters(&p);
        // 50 microseconds at 48 clocks each are 2400 clocks.
        EXPECT_EQ(fpga.Reg32(a::kSmBusyWait), 2400u);
        EXPECT_TRUE(DebugHas("*m_SM_BUSYWAIT_REG = #2400(clks at 48Mhz)\n"));
    }
    // The register and the debug lines are cleared so that the revision 5 part cannot pass or fail
    // on what revision 6 left. The braces also end the first api object before the second one is
    // set up.
    fpga.SetReg32(a::kSmBusyWait, 0);
    ose::clear_debug();
    {
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 5);
        NAND_API_PARMS p = ThisDevice();
        p.uSdelayBusyPoll = 50;
        api.SM_InitNandParameters(&p);
        // An older revision gets a warning, not an error, and the register must stay untouched.
        EXPECT_EQ(fpga.Reg32(a::kSmBusyWait), 0u);
        EXPECT_TRUE(DebugHas(
            "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #50!!!!!\n"));
    }
}

TEST_F(StateMachine, ParameterErrors) {
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t flip_reg;
        const char* msg;
    };
    const Case cases[] = {
        {"bus width", 12, 0, "unsupported data width"},
        {"config read-back", 16, a::kSmConfig, "SM_COUNT_REG verify fail"},
        {"start read-back", 16, a::kSmStartAddr, "m_SM_START_ADDR_REG verify fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        fpga.flip.clear();
        // Makes the chosen register read back with bit 20 changed, so the check after the write
        // fails. The bus width case flips nothing and fails on its argument alone.
        if (c.flip_reg) fpga.flip[Off(c.flip_reg)] = 0x100000;
        NAND_API_PARMS p = ThisDevice();
        p.DataWidth = c.width;
        auto e = Raised([&] { api.SM_InitNandParameters(&p); });
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.msg, c.msg);
        EXPECT_EQ(e.file, "NANDAPI");
        // Undone while api still exists, because its destructor accesses the state machine again.
        fpga.flip.clear();
    }
}

// The second buffer's start word is 0x2000 plus m_SMBuf2Start in the upper half and the count in
// the lower half: 0x2000 + 0x800 gives 0x28000420 for x16 on revision 3. That start counts
// bus-width units, so 0x800 words there and 0x1000 bytes for x8 are both 0x1000 bytes into the
// RAM. From revision 4 the second buffer has an address of its own.
TEST_F(StateMachine, StartWordsAndBuffersByRevision) {
    struct Case {
        const char* name;
        uint8_t rev;
        uint32_t width;
        uint32_t start1;
        uint32_t buf1;
    };
    const Case cases[] = {
        {"x16 revision 4", 4, 16, 0x30000420, a::kSmBram2},
        {"x16 revision 3", 3, 16, 0x28000420, a::kSmBram + 0x1000},
        {"x8 revision 3", 3, 8, 0x30000420, a::kSmBram + 0x1000},
        {"x8 revision 5", 5, 8, 0x60000420, a::kSmBram2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, c.rev);
        NAND_API_PARMS p = ThisDevice();
        p.DataWidth = c.width;
        api.SM_InitNandParameters(&p);
        // Forgets what set-up wrote, so the list compared below holds the four starts alone.
        fpga.ctrl_writes.clear();

        api.SM_DataWriteBuff8(1056, false);
        EXPECT_EQ(fpga.Reg32(a::kSmStartAddr), 0x420u);
        // 0x10420 & 0xFFFF is 0x420; without the cut, the extra bit would spill into the buffer
        // address in the upper half.
        api.SM_DataWriteBuff8(0x10420, true);  // the count keeps 16 bits
        EXPECT_EQ(fpga.Reg32(a::kSmStartAddr), c.start1);
        EXPECT_EQ(api.SM_DataCompareBuff8(1056, true, true), 0);
        EXPECT_EQ(fpga.Reg32(a::kSmStartAddr), c.start1);
        api.SM_DataCompareBuff8(1056, false, false);
        EXPECT_EQ(fpga.Reg32(a::kSmStartAddr), 0x420u);
        // Both program starts write 0x100. The compare starts write 0x200 or 0x400, depending on
        // the last argument.
        EXPECT_EQ(fpga.ctrl_writes, (std::vector<uint32_t>{0x100, 0x100, 0x200, 0x400}));

        const unsigned char page[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        api.CopyData2BRAM(page, true, 8);
        // Bytes are packed with the first one on top, so 1, 2, 3, 4 becomes 0x01020304 on a host
        // of either byte order.
        EXPECT_EQ(fpga.Reg32(c.buf1), 0x01020304u);
        EXPECT_EQ(fpga.Reg32(c.buf1 + 4), 0x05060708u);
        api.CopyData2BRAM(page + 4, false, 4);
        EXPECT_EQ(fpga.Reg32(a::kSmBram), 0x05060708u);
    }
}

TEST_F(StateMachine, CopyOfAPageThatIsNotWholeWordsReadsNoByteBeyondIt) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    // Exactly 2111 bytes on the heap: a read past the end is an error under
    // the address sanitizer.
    std::vector<unsigned char> page(2111);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + 1);
    // Switched on after InitAs, so the log holds just the accesses made by the copy.
    fpga.logging = true;
    api.CopyData2BRAM(page.data(), false, uint32_t(page.size()));
    // 2111 bytes are 527 whole words and 3 bytes over, hence 528 writes.
    ASSERT_EQ(fpga.log.size(), 528u);
    for (uint32_t w = 0; w < 527; ++w)
        ASSERT_EQ(fpga.log[w], (Access{'W', 32, a::kSmBram + 4 * w, be32(&page[4 * w])}));
    const uint32_t last = uint32_t(page[2108]) << 24 | uint32_t(page[2109]) << 16 |
                          uint32_t(page[2110]) << 8 | 0xFF;
    // The missing fourth byte is filled with 0xFF, the value that leaves erased NAND cells
    // unchanged when programmed.
    EXPECT_EQ(fpga.log[527], (Access{'W', 32, a::kSmBram + 4 * 527, last}));
}

TEST_F(StateMachine, AddressSets) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    // One word per address cycle, with one byte per DUT, DUT 0 lowest. The third word gives DUT 0
    // row byte 0x45 and DUT 3 row byte 0x05; the fourth gives 0x01 to DUT 3 alone.
    const uint32_t set0[5] = {0, 0, 0x05C58545, 0x01000000, 0};
    const uint32_t set1[5] = {1, 2, 3, 4, 5};
    api.SM_SetNandAddr(set0, false);
    api.SM_SetNandAddr(set1, true);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(fpga.Reg32(a::kSmAddrRam + 4 * k), set0[k]);
        // The second set starts at word 8, although a set has just five words.
        EXPECT_EQ(fpga.Reg32(a::kSmAddrRam + 4 * (8 + k)), set1[k]);
    }
    // The word after the first set must stay zero, so the copy stops after five.
    EXPECT_EQ(fpga.Reg32(a::kSmAddrRam + 4 * 5), 0u);
}

TEST_F(StateMachine, SwitchMaskAndInterleavedVerify) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    NAND_API_PARMS p = ThisDevice();
    api.SM_InitNandParameters(&p);
    api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    api.SM_SetSwitchMask();
    // The data mask comes from the bus width, so SM_InitNandParameters has to run before
    // SM_SetSwitchMask. In the next register 0x30000000 is bits 28 and 29, matching the A28 and
    // A29 pins given to InitPins.
    EXPECT_EQ(fpga.Reg32(a::kSmSwitchMask0), 0xFFFFu);
    EXPECT_EQ(fpga.Reg32(a::kSmSwitchMask1), 0x30000000u);
    EXPECT_EQ(fpga.Reg32(a::kSmSwitchMask2), 0x3u);
    api.SM_ResetSwitchMask();
    for (uint32_t r : {a::kSmSwitchMask0, a::kSmSwitchMask1, a::kSmSwitchMask2})
        EXPECT_EQ(fpga.Reg32(r), 0u);
    api.SM_SetInterleavedVerify(true);
    // Interleaved verify is bit 5, added to the 0x415 left by SM_InitNandParameters; switching it
    // off must bring back exactly that value.
    EXPECT_EQ(fpga.Reg32(a::kSmConfig), 0x435u);
    api.SM_SetInterleavedVerify(false);
    EXPECT_EQ(fpga.Reg32(a::kSmConfig), 0x415u);
}

// ---- results --------------------------------------------------------------------

struct ResultCase {
    const char* name;
    uint32_t busy_reads;  // reads of busy before the status below
    uint32_t status;
    uint32_t comp_q;
    // The low nibble marks the DUTs that failed and the high nibble those that timed out. 0xFF
    // stands for a run that never finished or a status that cannot be explained.
    unsigned char result;
    const char* debug;  // null: no line
    bool reset;
};

// A timeout bit n + 4 in the status marks DUT n in both halves of the result: 0x20 gives 0x22, and
// 0x90 gives 0x99.
TEST_F(StateMachine, ProgramResults) {
    const ResultCase cases[] = {
        {"passed at once", 0, 0, 0, 0, nullptr, false},
        {"passed after busy", 5000, 0, 0, 0, nullptr, false},
        {"DUT 1 timed out", 0, 0x20, 0, 0x22, "ProgData_GetResult: DUT timeout, mask 0x2\n", true},
        {"DUTs 0 and 3 timed out", 0, 0x90, 0, 0x99,
         "ProgData_GetResult: DUT timeout, mask 0x9\n", true},
        {"never finished", 2000000, 0, 0, 0xFF, "ProgData_GetResult: SM timeout\n", true},
        {"unexplained status", 0, 0x02, 0, 0xFF, "ProgData_GetResult: unexpected failure \n",
         true},
        {"compare result not taken without interleaved verify", 0, 0, 0x4, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        fpga.busy_reads = c.busy_reads;
        fpga.sm_status = c.status;
        fpga.comp_q = c.comp_q;
        fpga.results_survive_reset = true;
        fpga.ctrl_reads = 0;
        fpga.ctrl_writes.clear();
        EXPECT_EQ(api.SM_ProgData_GetResult(), c.result);
        // Polling stops early just when the status reads zero, so a timed-out DUT also costs the
        // full 1000000 polls and one more read, even though the busy bit is clear.
        if (c.result) {
            EXPECT_EQ(fpga.ctrl_reads, 1000001u);
        }
        if (c.debug) {
            EXPECT_TRUE(DebugHas(c.debug));
        }
        EXPECT_EQ(ose::debug_lines().size(), c.debug ? 1u : 0u);
        // 0x10000 asserts the reset and 0 releases it. A failed run ends with this pair, a passed
        // one writes nothing.
        const std::vector<uint32_t> reset = {0x10000, 0};
        EXPECT_EQ(fpga.ctrl_writes, c.reset ? reset : std::vector<uint32_t>());
        ose::clear_debug();
        // A status left standing would make the clear in the destructor of api fail.
        fpga.sm_status = 0;
        fpga.busy_reads = 0;
    }
}

// The same compare register that was ignored above now decides the result, because
// SM_SetInterleavedVerify switched the check on.
TEST_F(StateMachine, ProgramWithInterleavedVerifyReportsTheCompareResult) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    NAND_API_PARMS p = ThisDevice();
    api.SM_InitNandParameters(&p);
    api.SM_SetInterleavedVerify(true);
    fpga.comp_q = 0x5;
    EXPECT_EQ(api.SM_ProgData_GetResult(), 0x5);
    fpga.comp_q = 0;
    EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
}

TEST_F(StateMachine, CompareResults) {
    const ResultCase cases[] = {
        {"passed", 0, 0, 0, 0, nullptr, false},
        {"DUTs 0 and 2 differ", 300, 0, 0x5, 0x5, nullptr, false},
        {"DUT 3 timed out, DUT 0 differed", 0, 0x80, 0x1, 0x89,
         "VerData_GetResult: DUT timeout, mask 0x8\n", true},
        {"never finished", 200000, 0, 0, 0xFF, "VerData_GetResult: SM timeout\n", true},
        {"unexplained status", 0, 0x04, 0, 0xFF, "VerData_GetResult: unexpected failure \n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        fpga.busy_reads = c.busy_reads;
        fpga.sm_status = c.status;
        fpga.comp_q = c.comp_q;
        // The reset wipes the compare register, so the row with 0x80 and 0x1 gives 0x89 just if
        // the mismatch is read before the reset.
        fpga.results_survive_reset = false;
        fpga.ctrl_reads = 0;
        fpga.ctrl_writes.clear();
        EXPECT_EQ(api.SM_VerData_GetResult(), c.result);
        // A plain mismatch returns as soon as the run ends, so its nonzero result does not mean
        // the poll limit was reached. The limit is 100000 here, a tenth of that for programming.
        if (c.result && c.debug) {
            EXPECT_EQ(fpga.ctrl_reads, 100001u);
        }
        if (c.debug) {
            EXPECT_TRUE(DebugHas(c.debug));
        }
        const std::vector<uint32_t> reset = {0x10000, 0};
        EXPECT_EQ(fpga.ctrl_writes, c.reset ? reset : std::vector<uint32_t>());
        // A passed compare keeps its results for the bit-error count.
        if (!c.reset) {
            EXPECT_EQ(fpga.comp_q, c.comp_q);
        }
        ose::clear_debug();
        fpga.sm_status = 0;
        fpga.busy_reads = 0;
    }
}

TEST_F(StateMachine, CompareResultAboveAByteIsRefused) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    // The result is an unsigned char, so 0x0100 would be cut to 0 and look like a pass. An error
    // is raised instead.
    fpga.comp_q = 0x0100;
    auto e = Raised([&] { api.SM_VerData_GetResult(); });
    EXPECT_EQ(e.code, ERR_ASSERT);
    EXPECT_EQ(e.msg, "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_TRUE(DebugHas("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"));
}

// ---- clear -------------------------------------------------------------------------

TEST_F(StateMachine, ClearHoldsTheResetForOneTimerTick) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    // Leftover results, so that SM_Clear has something to wipe and its checks afterwards depend on
    // the reset.
    fpga.comp_q = 3;
    fpga.biterr = 0x30;
    fpga.ctrl_writes.clear();
    const uint64_t t0 = sim::Clock::Now();
    api.SM_Clear();
    EXPECT_EQ(fpga.ctrl_writes, (std::vector<uint32_t>{0x10000, 0}));
    // Simulated time, so the comparison does not depend on the speed of the machine running the
    // test.
    EXPECT_GE(sim::Clock::Now() - t0, memctl.timer_tick_ns / 4);
}

TEST_F(StateMachine, ClearChecks) {
    struct Case {
        const char* name;
        uint32_t status_after_reset;
        bool results_survive;
        uint32_t comp_q, biterr;
        const char* msg;
    };
    // Status 0x11 has the busy bit and another bit set, and the busy message wins, so busy is
    // tested before the rest of the status. 0x40 lacks bit 0 and falls to the second check.
    const Case cases[] = {
        {"still busy", 0x11, false, 0, 0, "Clear: SM busy fail"},
        {"status left", 0x40, false, 0, 0, "Clear: SM reset failed"},
        {"compare result left", 0, true, 0x2, 0, "Clear: Compare result reset failed"},
        {"bit errors left", 0, true, 0, 0x100, "Clear: BitError result reset failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        // Set after InitAs, so the faults meet the SM_Clear under test and not the set-up.
        fpga.status_after_reset = c.status_after_reset;
        fpga.results_survive_reset = c.results_survive;
        fpga.comp_q = c.comp_q;
        fpga.biterr = c.biterr;
        auto e = Raised([&] { api.SM_Clear(); });
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.msg, c.msg);
        EXPECT_EQ(e.file, "NANDAPI");
        // Leave the fake healthy for the destructor's own clear.
        fpga.status_after_reset = 0;
        fpga.results_survive_reset = false;
        fpga.sm_status = 0;
    }
}

TEST_F(StateMachine, ClearDoesNotHangOnATimerThatStands) {
    // With free reads, polling the timer does not move simulated time forward. SM_Clear therefore
    // needs a bound other than the timer, or it would loop forever.
    hw::bus().Map(a::kImmr, a::kImmrSize, &memctl, 0);  // reads cost no time
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    api.SM_Clear();
    // The last write must release the reset, even when the wait was cut short.
    EXPECT_EQ(fpga.ctrl_writes.back(), 0u);
}

// ---- on the simulated board -----------------------------------------------------

class SmOnBoard : public BoardFixture {
protected:
    // Initialisation and power up as the engine runs them, then a reset.
    void Start(NANDHardwareAPI& api, uint8_t revision) {
        // The order matters: the parameters and pins are set before power comes on, and the chip
        // is selected before it gets the reset command 0xFF. A failed assertion in this helper
        // ends the helper alone, not the calling test.
        MakeBoard(0xF110, revision);
        ASSERT_EQ(api.Initialize(&host, false), 0);
        ASSERT_TRUE(api.SpeedUpInstalled());
        api.SetFPGADefaults();
        NAND_API_PARMS p = ThisDevice();
        api.SM_InitNandParameters(&p);
        api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
        board->PowerOn();
        api.PinSet(PIN_CE, PIN_LOW);
        Cmd(api, 0xFF);
        ASSERT_TRUE(Ready(api, 500));
    }
    // The state machine's address words: cycle k, DUT n's byte in bits 8n..8n+7.
    static void SmAddr(uint32_t row, uint32_t out[5]) {
        // Two column bytes of zero, then the row from its lowest byte. Multiplying by 0x01010101
        // copies a byte into all four lanes, so page 5 of block 1, row 69 or 0x45, gives
        // 0x45454545 in the third cycle.
        const uint8_t bytes[5] = {0, 0, uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)};
        for (int k = 0; k < 5; ++k) out[k] = bytes[k] * 0x01010101u;
    }
    static std::vector<unsigned char> PageBytes(uint32_t seed) {
        std::vector<unsigned char> b(2112);
        // A fixed sequence per seed, so a failing page can be reproduced. The unsigned arithmetic
        // wraps by definition, and the byte comes from bits 16 to 23 because the low bits of such
        // a generator repeat quickly.
        uint32_t x = seed * 2654435761u + 1;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = uint8_t(x >> 16);
        }
        return b;
    }
    static std::vector<uint16_t> Words(const std::vector<unsigned char>& b) {
        std::vector<uint16_t> w(b.size() / 2);
        // Joins two bytes with the first on top, so 0x12, 0x34 becomes 0x1234, which is how the
        // device pages are compared.
        for (size_t k = 0; k < w.size(); ++k) w[k] = be16(&b[2 * k]);
        return w;
    }
};

// Two pages of a block through the state machine, pipelined as the engine
// runs them (buffer and address set 0, then 1), and the same two pages of
// another block through CPU cycles: every socket holds the same words.
TEST_F(SmOnBoard, PageProgrammedByTheStateMachineEqualsTheCpuProgrammedPage) {
    // Revisions 3 and 4 keep the second page buffer in different places, so the pipelined second
    // page takes a different path in each.
    for (uint8_t rev : {3, 4}) {
        SCOPED_TRACE(int(rev));
        NANDHardwareAPI api;
        Start(api, rev);
        const std::vector<unsigned char> page[2] = {PageBytes(1 + rev), PageBytes(7 + rev)};
        const uint32_t sm_block = 1, cpu_block = 2;

        api.SM_Clear();
        api.SM_SetSwitchMask();
        hw::Write16(a::kAuxMask, 0);
        uint32_t addr[5];
        for (uint32_t p = 0; p < 2; ++p) {
            const bool second = p & 1;
            SmAddr(sm_block * 64 + p, addr);
            api.SM_SetNandAddr(addr, second);
            api.CopyData2BRAM(page[p].data(), second, 2112);
            // The second page is loaded while the first may still be programming, and the result
            // is fetched just before the next start. Starting without that wait would count as an
            // overlapping start below.
            if (p > 0) {
                EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
            }
            api.SM_DataWriteBuff8(1056, second);
        }
        // The loop collects the result of the page before, so the last page needs its own call.
        EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
        // Given back before the CPU drives the bus itself in the second half.
        api.SM_ResetSwitchMask();

        for (uint32_t p = 0; p < 2; ++p) {
            ASSERT_TRUE(Ready(api, 750));
            // The usual page program sequence: 0x80, the address, the data, then 0x10 to start.
            Cmd(api, 0x80);
            PageAddr(api, 0, cpu_block * 64 + p);
            api.DataWriteBuff16(reinterpret_cast<const unsigned short*>(page[p].data()), 1056);
            Cmd(api, 0x10);
            hw::Spin(10);
            EXPECT_TRUE(Status(api, 0xC0, 0xC1, 750));  // ready, WP# high, passed
        }

        for (int n = 0; n < 4; ++n) {
            auto& d = board->device(n);
            for (uint32_t p = 0; p < 2; ++p) {
                EXPECT_EQ(d.RawPage(sm_block, p), d.RawPage(cpu_block, p)) << "DUT " << n;
                // Equality with the CPU page alone would also hold if both were wrong in the same
                // way, so the source data is compared as well.
                EXPECT_EQ(d.RawPage(sm_block, p), Words(page[p])) << "DUT " << n;
            }
            EXPECT_EQ(d.protocol_faults(), 0u) << d.last_protocol_fault();
            EXPECT_EQ(d.programs_without_erase(), 0u);
        }
        EXPECT_EQ(board->fpga().line_conflicts(), 0u);
        EXPECT_EQ(board->fpga().state_machine().overlapping_starts(), 0u);
    }
}

TEST_F(SmOnBoard, CompareCountsInjectedBitFlipsPerSocket) {
    NANDHardwareAPI api;
    Start(api, 4);
    const std::vector<unsigned char> page = PageBytes(3);
    const uint32_t block = 3, pg = 5;
    for (int n = 0; n < 4; ++n) board->device(n).SetRawPage(block, pg, Words(page));
    struct Flip {
        int dut;
        uint32_t word;
        uint16_t mask;
    };
    // The bits per DUT are 0, 1, 2 + 4 = 6 and 7 + 2 + 1 = 10, so the bit-error register should
    // read 0xA610 in its lower half. Each count stays below 16 because it has one nibble. Words
    // 1024 and 1055 lie in the spare area, which the compare has to cover too.
    const Flip flips[] = {{1, 5, 0x0001},    {2, 100, 0x8100}, {2, 1055, 0x0F00},
                          {3, 0, 0x7F00},    {3, 1000, 0x0003}, {3, 1024, 0x0010}};
    for (const auto& f : flips) board->device(f.dut).FlipBitsOnRead(block, pg, f.word, f.mask);
    int expected_bits[4] = {};
    for (const auto& f : flips)
        for (int b = 0; b < 16; ++b) expected_bits[f.dut] += f.mask >> b & 1;

    api.SM_Clear();
    api.SM_SetSwitchMask();
    hw::Write16(a::kAuxMask, 0);
    api.CopyData2BRAM(page.data(), false, 2112);
    uint32_t addr[5];
    SmAddr(block * 64 + pg, addr);
    api.SM_SetNandAddr(addr, false);
    EXPECT_EQ(api.SM_DataCompareBuff8(1056, false, true), 0);
    const unsigned char result = api.SM_VerData_GetResult();
    // Read before the next SM_Clear, which wipes both registers.
    const uint32_t comp_q = hw::Read32(api.m_SM_COMP_Q_REG);
    const uint32_t biterr = hw::Read32(api.m_SM_BITERR_REG);
    api.SM_ResetSwitchMask();

    EXPECT_EQ(result, 0x0E);
    EXPECT_EQ(comp_q, 0x0Eu);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(int(biterr >> (4 * n) & 0xF), expected_bits[n]) << n;

    // The same page again from a clean start: a passed compare reads 0.
    for (int n = 0; n < 4; ++n) board->device(n).ClearFaults();
    // Neither the page nor the address is loaded again, so this pass also shows that a clear
    // leaves the buffer and the address set alone.
    api.SM_Clear();
    api.SM_SetSwitchMask();
    api.SM_DataCompareBuff8(1056, false, true);
    EXPECT_EQ(api.SM_VerData_GetResult(), 0);
    EXPECT_EQ(hw::Read32(api.m_SM_BITERR_REG), 0u);
    api.SM_ResetSwitchMask();
}

// A page whose program fails on one socket: that socket alone comes back,
// as failed and timed out, and the state machine is left reset.
TEST_F(SmOnBoard, ProgramFailureOnOneSocket) {
    NANDHardwareAPI api;
    Start(api, 4);
    board->device(2).FailProgramAt(4, 0);
    const std::vector<unsigned char> page = PageBytes(9);
    api.SM_Clear();
    api.SM_SetSwitchMask();
    uint32_t addr[5];
    SmAddr(4 * 64, addr);
    api.SM_SetNandAddr(addr, false);
    api.CopyData2BRAM(page.data(), false, 2112);
    api.SM_DataWriteBuff8(1056, false);
    // DUT 2 is bit 2 in both nibbles, giving 0x40 + 0x04.
    EXPECT_EQ(api.SM_ProgData_GetResult(), 0x44);
    EXPECT_EQ(hw::Read32(api.m_SM_CTRL_REG) & 0xFF, 0u);
    api.SM_ResetSwitchMask();
    // The failure on one socket must not spoil the page on a neighbour.
    EXPECT_EQ(board->device(1).RawPage(4, 0), Words(page));
}

}  // namespace
}  // namespace nandapi_test
