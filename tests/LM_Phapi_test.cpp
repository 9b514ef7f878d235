/*
 * Exercises the global theLM_Phapi object, the static LM_Phapi functions and a few plain functions
 * on a simulated controller board. A test builds its own PhapiBoard, seeds registers, wait states
 * or host features, calls a service and then compares register contents, the captured debug lines,
 * or the calls, exceptions and event log that the host recorded. Register addresses come from the
 * host during Initialize, which a service also triggers on first use, so whatever Initialize reads
 * has to be set before the first call. The pool tests give back what they took, because the live
 * count is checked from zero.
 */
#include "LM_Phapi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ose/ose_sim.h"
#include "sim/clock.h"
#include "support/phapi_board.h"

namespace {

using test::PhapiBoard;

// Integer division drops the remainder, so adding one less than the unit first makes it round up:
// with a unit of 16, 5 gives 20 / 16 * 16 = 16, and 16 stays 16. Zero gives 0 here, although the
// pool counts a request of 0 as 1.
constexpr size_t RoundUp(size_t n) {
    return (n + LM_Phapi::kPoolUnit - 1) / LM_Phapi::kPoolUnit * LM_Phapi::kPoolUnit;
}

// Runs f, which must raise through the host; returns what the host recorded.
template <class F>
sim::HostException Raised(F f) {
    // Just sim::HostException is caught; another exception type passes through and fails the
    // calling test.
    try {
        f();
    } catch (const sim::HostException& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed without ending it, so something must still be returned.
    // The blank record has code 0 and empty texts, so the caller's own comparisons still run on
    // defined values.
    ADD_FAILURE() << "no exception was raised";
    return sim::HostException(0, 0, "", "", false);
}

// Compares whole lines, so the caller passes the closing line break as well.
bool HasLine(const std::string& line) {
    for (const auto& l : ose::debug_lines())
        if (l == line) return true;
    return false;
}

// ---- start-up and registration --------------------------------------------

TEST(LM_Phapi, StartupStateHasEightWaitStatesAndNothingElse) {
    // The third argument, false, leaves the host unregistered, and Initialize is not called. The
    // board holds 3 wait states, so the 8 below is the object's own starting value and not one
    // read from the hardware.
    PhapiBoard board(1, 3, false);
    EXPECT_EQ(theLM_Phapi.m_default_ws, 8);
    EXPECT_EQ(theLM_Phapi.m_board_type, 0);
    EXPECT_EQ(theLM_Phapi.m_dut_ctrl_reg, 0u);
    EXPECT_EQ(theLM_Phapi.m_aux_base, 0u);
    EXPECT_FALSE(theLM_Phapi.m_debug_to_evtlog);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

TEST(LM_Phapi, InitializeAsksTheHostForRegistersInOrder) {
    PhapiBoard board(1, 5);
    theLM_Phapi.Initialize();
    // Compared as a whole, so an added, missing or swapped host call fails the test.
    const std::vector<std::string> want = {
        "HWAddrGet(6)",          "HWAddrGet(5)",         "HWAddrGet(26)",
        "HWAddrGet(12)",         "SingleSktBaseAddrGet", "GangSktBaseAddrGet",
        "GangCompareAddrGet",    "AuxBaseAddrGet",       "HWAddrGet(8)",
        "HWAddrGet(21)",
    };
    EXPECT_EQ(board.host.Calls(), want);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_dut_ctrl_reg, hw::addr::kDutCtrl);
    EXPECT_EQ(theLM_Phapi.m_skt_mode_reg, hw::addr::kSktMode);
    EXPECT_EQ(theLM_Phapi.m_bus_mode_reg, hw::addr::kBusMode);
    EXPECT_EQ(theLM_Phapi.m_fpga_ver_reg, hw::addr::kFpgaVersion);
    EXPECT_EQ(theLM_Phapi.m_pin_ctrl_reg, hw::addr::kPinCtrl);
    EXPECT_EQ(theLM_Phapi.m_osc_freq_reg, hw::addr::kOscFreq);
    // No host call supplies this address. It keeps the upper half of the DUT control address and
    // replaces the lower half: 0x12345678 would become 0x1234000C.
    EXPECT_EQ(theLM_Phapi.m_scope_pin_reg, (hw::addr::kDutCtrl & 0xFFFF0000u) | 0x000C);
    EXPECT_EQ(theLM_Phapi.m_single_skt_base, hw::addr::kSingleSocket);
    EXPECT_EQ(theLM_Phapi.m_gang_skt_base, hw::addr::kGangData);
    EXPECT_EQ(theLM_Phapi.m_gang_compare_addr, hw::addr::kGangCompare);
    EXPECT_EQ(theLM_Phapi.m_aux_base, hw::addr::kAuxMask);
}

// ---- board type and wait states -------------------------------------------

struct BoardCase {
    const char* name;
    int board;           // what the memory controller is set up as
    uint32_t ws;         // wait states it holds for the FPGA chip select
    // 0 means that no board is recognised; the test then expects Initialize to raise.
    int want_type;       // board type found
    // Equals ws when the board is recognised and stays at the starting value of 8 otherwise.
    int want_default_ws; // m_default_ws after Initialize
};

TEST(LM_Phapi, BoardTypeFromTheFpgaChipSelect) {
    const BoardCase cases[] = {
        {"chip select 3 maps the FPGA", 1, 5, 1, 5},
        {"chip select 0 maps the FPGA", 2, 11, 2, 11},
        {"neither maps it", 0, 0, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhapiBoard board(c.board, c.ws);
        if (c.want_type == 0) {
            auto e = Raised([] { theLM_Phapi.Initialize(); });
            EXPECT_EQ(e.code, ERR_BOARD_TYPE);
            EXPECT_EQ(e.file, "LM_Phapi");
            EXPECT_EQ(e.msg, "unable to determine Controller Board type");
        } else {
            theLM_Phapi.Initialize();
            EXPECT_TRUE(board.host.Exceptions().empty());
        }
        EXPECT_EQ(theLM_Phapi.m_board_type, c.want_type);
        EXPECT_EQ(theLM_Phapi.m_default_ws, c.want_default_ws);
        // Holds for the unknown board too: the flag is set although Initialize raised, so later
        // services do not repeat the search.
        EXPECT_TRUE(LM_Phapi::m_initialized);
    }
}

// The first service call initializes on demand and raises. The second finds the object initialized
// and returns the top nibble of 0x5000, which is 5. One recorded exception after two calls shows
// that the board search ran once.
TEST(LM_Phapi, UnknownBoardIsReportedOnceNotOnEveryService) {
    PhapiBoard board(0);
    board.SetFpga16(hw::addr::kDutCtrl, 0x5000);
    EXPECT_THROW(theLM_Phapi.ActiveDUTMaskGet(), sim::HostException);
    // The services go on working with what the host gave.
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x5);
    EXPECT_EQ(board.host.Exceptions().size(), 1u);
}

struct WsCase {
    const char* name;
    int board;
    int ws;               // argument of SetFPGAAccessWS
    uint32_t or_before;   // option register of the FPGA chip select before
    // Equal to or_before in the rows that expect an error.
    uint32_t or_after;    // and after
    bool patched;         // the patching line is printed
    uint32_t error;       // 0: none
};

// The wait states go into bits 4 to 7 of the option register and the neighbouring bits stay: 15
// turns 0x12345608 into 0x123456F8. On board 1 bit 15 is cleared as well, with a debug line, so
// 0xFFFE8030 with 2 becomes 0xFFFE0020; board 2 leaves that bit alone. An argument of -1 selects
// the default found by Initialize, here 7, which gives 0x70.
TEST(LM_Phapi, SetFPGAAccessWSWritesTheOptionRegister) {
    const WsCase cases[] = {
        {"board 1, 6", 1, 6, 0xFFFE0030, 0xFFFE0060, false, 0},
        {"board 1, 15, other bits kept", 1, 15, 0x12345608, 0x123456F8, false, 0},
        {"board 1 clears bit 15", 1, 2, 0xFFFE8030, 0xFFFE0020, true, 0},
        {"board 2, -1 restores the default", 2, -1, 0xFFFE00F0, 0xFFFE0070, false, 0},
        {"board 2 keeps bit 15", 2, 0, 0xFFFE8030, 0xFFFE8000, false, 0},
        {"16 is out of range", 1, 16, 0xFFFE0030, 0xFFFE0030, false, ERR_ARG_RANGE},
        {"-2 is out of range", 2, -2, 0xFFFE0030, 0xFFFE0030, false, ERR_ARG_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhapiBoard board(c.board, 7);
        theLM_Phapi.Initialize();  // default wait states: 7
        // Same pairing as in the board type test: board 1 has the FPGA on chip select 3, board 2
        // on chip select 0.
        const unsigned cs = c.board == 1 ? 3 : 0;
        // Must come after Initialize, which takes its default from the wait states set up here.
        // With 0xFFFE00F0 in place earlier, the default would be 15 and the -1 row would no longer
        // give 0x70.
        board.mc.orr[cs] = c.or_before;
        // Drops output from Initialize, so the search for the patching line sees just what
        // SetFPGAAccessWS prints.
        ose::clear_debug();
        if (c.error) {
            auto e = Raised([&] { theLM_Phapi.SetFPGAAccessWS(c.ws); });
            EXPECT_EQ(e.code, c.error);
            EXPECT_FALSE(e.has_msg);
        } else {
            theLM_Phapi.SetFPGAAccessWS(c.ws);
        }
        // Also checked after a refused argument, where it shows that the range test comes before
        // the write.
        EXPECT_EQ(board.mc.orr[cs], c.or_after);
        EXPECT_EQ(HasLine("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n"),
                  c.patched);
    }
}

// The argument 4 is in range, so the error comes from the missing board type alone. Its text
// differs from the one Initialize raises, which tells the two places apart. Neither chip select
// may change, since nothing says which one serves the FPGA.
TEST(LM_Phapi, SetFPGAAccessWSOnUnknownBoard) {
    PhapiBoard board(0);
    EXPECT_THROW(theLM_Phapi.Initialize(), sim::HostException);
    const uint32_t or0 = board.mc.orr[0], or3 = board.mc.orr[3];
    auto e = Raised([] { theLM_Phapi.SetFPGAAccessWS(4); });
    EXPECT_EQ(e.code, ERR_BOARD_TYPE);
    EXPECT_EQ(e.msg, "unknown Controller Board type");
    EXPECT_EQ(board.mc.orr[0], or0);
    EXPECT_EQ(board.mc.orr[3], or3);
}

// ---- registers ------------------------------------------------------------

TEST(LM_Phapi, ActiveDUTMaskIsTheTopNibbleOfDutCtrlAndInitializesLazily) {
    PhapiBoard board;
    // 0xB3FF shifted down by 12 is 0xB, that is DUTs 0, 1 and 3. After the miscompare reported for
    // mask 0x2, 0xB without bit 1 is 0x9.
    board.SetFpga16(hw::addr::kDutCtrl, 0xB3FF);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xB);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    // A failing socket leaves the mask through the host.
    board.host.MisCompare(AlgorithmTypes::PROGRAM, 0x2, 0, 0);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x9);
}

TEST(LM_Phapi, NandLegacyModeIsBit4OfBusMode) {
    PhapiBoard board;
    // Bit 4 is 0x10, so 0x0403 becomes 0x0413 and then 0x0403 again. The bits set beforehand show
    // that the service keeps the rest of the register.
    board.SetFpga16(hw::addr::kBusMode, 0x0403);
    theLM_Phapi.SetNandLegacyMode(true);
    EXPECT_EQ(board.Fpga16(hw::addr::kBusMode), 0x0413);
    theLM_Phapi.SetNandLegacyMode(false);
    EXPECT_EQ(board.Fpga16(hw::addr::kBusMode), 0x0403);
}

struct RegCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; their arguments are
    // written as constants.
    void (*op)();
    uint32_t reg;
    // True for a register accessed as 32 bits, false for 16 bits.
    bool wide;
    uint32_t before, after;
};

// A service that changes several registers has a row for each one checked. SetSingleSktMode(3) on
// 0xF3FF gives 0x42FF: mask 1 << 2 in the top nibble and index 2 in bits 8 and 9, while 0 leaves
// the mask empty. Set32BitAddressShift sets bit 1 for 0, bit 10 for 1 and neither for 2, and bit 4
// stays. The oscillator's frequency byte goes into bits 16 to 23, so 0x12FF3456 with 0x42 becomes
// 0x12423456.
TEST(LM_Phapi, UncalledServicesSetTheirBits) {
    using namespace hw::addr;
    const RegCase cases[] = {
        {"gang mode clears single-socket", [] { theLM_Phapi.SetGangSktMode(0x5); }, kSktMode,
         false, 0x0280, 0x0080},
        {"gang mode sets the mask", [] { theLM_Phapi.SetGangSktMode(0x5); }, kDutCtrl, false,
         0xF123, 0x5123},
        {"single socket 3", [] { theLM_Phapi.SetSingleSktMode(3); }, kDutCtrl, false, 0xF3FF,
         0x40FF | 0x0200},
        {"single socket 0", [] { theLM_Phapi.SetSingleSktMode(0); }, kDutCtrl, false, 0xF3FF,
         0x00FF},
        {"single socket mode bit", [] { theLM_Phapi.SetSingleSktMode(1); }, kSktMode, false,
         0x0000, 0x0200},
        {"byte swap on", [] { theLM_Phapi.EnableHWByteSwap(true); }, kDutCtrl, false, 0x0000,
         0x0800},
        {"byte swap off", [] { theLM_Phapi.EnableHWByteSwap(false); }, kDutCtrl, false, 0xFFFF,
         0xF7FF},
        {"32-bit shift 1", [] { theLM_Phapi.Set32BitAddressShift(1); }, kBusMode, false, 0x0012,
         0x0410},
        {"32-bit shift 0", [] { theLM_Phapi.Set32BitAddressShift(0); }, kBusMode, false, 0x0410,
         0x0012},
        {"32-bit shift 2", [] { theLM_Phapi.Set32BitAddressShift(2); }, kBusMode, false, 0x0412,
         0x0010},
        {"gang wait-state bit", [] { theLM_Phapi.SetGNGWSBit(true); }, kSktMode, false, 0x0001,
         0x0081},
        {"oscillator on: pin control", [] { theLM_Phapi.OSC_Control_A31(true, 0x42); }, kPinCtrl,
         true, 0x80000040, 0x00000040},
        {"oscillator on: frequency", [] { theLM_Phapi.OSC_Control_A31(true, 0x42); }, kOscFreq,
         true, 0x12FF3456, 0x12423456},
        {"oscillator on: output", [] { theLM_Phapi.OSC_Control_A31(true, 0x42); }, kSktMode,
         false, 0x0000, 0x1000},
        {"oscillator off: output", [] { theLM_Phapi.OSC_Control_A31(false, 0); }, kSktMode, false,
         0x1200, 0x0200},
        {"oscillator off: pin control", [] { theLM_Phapi.OSC_Control_A31(false, 0); }, kPinCtrl,
         true, 0x00000040, 0x80000040},
        {"scope pin", [] { theLM_Phapi.ScopePinSet(true); }, kScopePin, false, 0x0001, 0x0081},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each row, so a bit set by one service cannot satisfy the next row.
        PhapiBoard board;
        if (c.wide)
            board.SetFpga32(c.reg, c.before);
        else
            board.SetFpga16(c.reg, uint16_t(c.before));
        // Initialize has not been called here, so the service also has to fetch the addresses. The
        // register was seeded before that, and a stray write during start-up would show in the
        // final value.
        c.op();
        EXPECT_EQ(c.wide ? board.Fpga32(c.reg) : board.Fpga16(c.reg), c.after);
    }
}

// Bit 1 of the bus mode register depends on the argument and the byte swap bit together: it is set
// when both agree and clear when they differ. The bit starts set, so the two unequal rows show it
// being cleared and the two equal rows show it staying.
TEST(LM_Phapi, AddressShiftFollowsByteSwap) {
    const struct {
        bool swap, on;
        uint16_t want;
    } cases[] = {{true, true, 0x02}, {false, false, 0x02}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        PhapiBoard board;
        board.SetFpga16(hw::addr::kDutCtrl, c.swap ? 0x0800 : 0);
        board.SetFpga16(hw::addr::kBusMode, 0x0002);
        theLM_Phapi.EnableAddressShift(c.on);
        EXPECT_EQ(board.Fpga16(hw::addr::kBusMode), c.want) << c.swap << c.on;
    }
}

TEST(LM_Phapi, SocketMasksAndReadSocket) {
    PhapiBoard board;
    // Top nibble 1 selects DUT 0, and bits 8 and 9 hold 2. The expected values fit numbering from
    // 1 with sockets in reverse order: index 2 is DUT 3 and socket 4 - 2 = 2, while DUT 0 is
    // socket 4, which is bit 3 of the mask, or 0x8.
    board.SetFpga16(hw::addr::kDutCtrl, 0x1200);  // DUT 0 active, read DUT index 2
    // The same bit that SetSingleSktMode sets, so the read DUT is looked up in single-socket mode.
    board.SetFpga16(hw::addr::kSktMode, 0x0200);
    EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), 0x8);
    unsigned dut = 0, socket = 0;
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
    EXPECT_EQ(dut, 3u);
    EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&socket));
    EXPECT_EQ(socket, 2u);
    // The version is the lower 16 bits of the register; the 0x0600 above them is dropped.
    board.SetFpga32(hw::addr::kFpgaVersion, 0x0600F110);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF110);
}

TEST(LM_Phapi, SocketArgumentsOutOfRange) {
    PhapiBoard board;
    board.SetFpga16(hw::addr::kDutCtrl, 0x3000);
    // A mask for four DUTs ends at 15, and the highest single number is 4, so 16 and 5 are the
    // first values past the range. The register still reading 0x3000 shows that both are refused
    // before it is written.
    EXPECT_EQ(Raised([] { theLM_Phapi.SetGangSktMode(16); }).code, ERR_ARG_RANGE);
    EXPECT_EQ(Raised([] { theLM_Phapi.SetSingleSktMode(5); }).code, ERR_ARG_RANGE);
    EXPECT_EQ(board.Fpga16(hw::addr::kDutCtrl), 0x3000);
}

TEST(LM_Phapi, PortsAndAbortCheckThroughPlainFunctions) {
    PhapiBoard board;
    // These functions initialize on demand too, since no earlier call in this test has fetched the
    // port addresses.
    EXPECT_EQ(SingleSktBaseAddrGet(), hw::addr::kSingleSocket);
    EXPECT_EQ(GangSktBaseAddrGet(), hw::addr::kGangData);
    EXPECT_EQ(SysEvtChk(), 0);
    board.host.AbortFromCall(1);
    // Just the difference from zero is checked, so callers should not rely on a particular abort
    // value.
    EXPECT_NE(SysEvtChk(), 0);
}

TEST(LM_Phapi, DebugMessagesInEventlogFeature) {
    const struct {
        const char* name;
        bool present;
        uint32_t value;
        bool before, want;
    } cases[] = {
        {"nonzero", true, 3, false, true},
        {"zero", true, 0, true, false},
        {"absent leaves it", false, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhapiBoard board;
        if (c.present) board.host.SetFeature("Debug Messages in Eventlog", c.value);
        // In the rows with a feature this is the opposite of the wanted value, so Initialize has
        // to write it. In the row without one it starts true and must stay true: a missing feature
        // is not the same as a feature of value 0.
        theLM_Phapi.m_debug_to_evtlog = c.before;
        theLM_Phapi.Initialize();
        EXPECT_EQ(theLM_Phapi.m_debug_to_evtlog, c.want);
    }
}

// ---- the pool -------------------------------------------------------------

TEST(LM_Phapi, PoolRoundsEachSizeUpToItsUnit) {
    PhapiBoard board;
    // A request of 0 still takes one unit, so its block has an address of its own and b lies one
    // unit above a.
    auto* a = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(0));
    auto* b = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(5));
    auto* c = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % LM_Phapi::kPoolUnit, 0u);
    EXPECT_EQ(size_t(b - a), LM_Phapi::kPoolUnit);  // 0 counts as 1
    EXPECT_EQ(size_t(c - b), RoundUp(5));
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 3u);
    // Freed in reverse order of allocation, so each block is the topmost one when it goes.
    LM_Phapi::AlignedBufFree(c);
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
    // Empty again: the next allocation starts at the beginning.
    void* again = LM_Phapi::AlignedBufGet(8);
    // With nothing live the pool holds no gap from earlier blocks, so the old first address comes
    // back.
    EXPECT_EQ(again, a);
    LM_Phapi::AlignedBufFree(again);
}

TEST(LM_Phapi, PoolHoldsFourteenLiveAllocations) {
    PhapiBoard board;
    std::vector<void*> live;
    for (unsigned i = 0; i < LM_Phapi::kPoolMaxLive; ++i) {
        // Fourteen blocks of 16 bytes take 224 bytes, far below the pool size, so the refusal that
        // follows comes from the count limit and not from lack of room.
        live.push_back(LM_Phapi::AlignedBufGet(16));
        ASSERT_NE(live.back(), nullptr) << i;
    }
    auto e = Raised([] { LM_Phapi::AlignedBufGet(16); });
    EXPECT_EQ(e.code, ERR_NO_MEMORY);
    EXPECT_EQ(e.file, "LM_Phapi");
    EXPECT_EQ(e.msg, "too many elements allocated");
    // The refused request must not be counted as live.
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 14u);
    for (auto it = live.rbegin(); it != live.rend(); ++it) LM_Phapi::AlignedBufFree(*it);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
}

TEST(LM_Phapi, PoolExactFitAndOneByteOver) {
    PhapiBoard board;
    const unsigned first = 100;
    void* a = LM_Phapi::AlignedBufGet(first);
    // What is left after the first block. With a unit of 4, 100 stays 100 and 14336 - 100 = 14236
    // remain; with a unit of 16, the first block takes 112. The rest is a whole number of units
    // either way, so one byte more rounds up past the end.
    const unsigned rest = unsigned(LM_Phapi::kPoolSize - RoundUp(first));

    auto e = Raised([&] { LM_Phapi::AlignedBufGet(rest + 1); });
    EXPECT_EQ(e.code, ERR_NO_MEMORY);
    // The message gives the size asked for, not the rounded one.
    EXPECT_EQ(e.msg, "unable to alloc " + std::to_string(rest + 1) + " bytes");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1u);

    void* b = LM_Phapi::AlignedBufGet(rest);
    ASSERT_NE(b, nullptr);
    // The second block ends exactly at the end of the pool. A request of 0 after that is reported
    // as 1 byte, because it is raised to 1 before the check.
    EXPECT_EQ(static_cast<unsigned char*>(b) + rest, static_cast<unsigned char*>(a) +
                                                         LM_Phapi::kPoolSize);
    // Full: even the smallest request is refused.
    EXPECT_EQ(Raised([] { LM_Phapi::AlignedBufGet(0); }).msg, "unable to alloc 1 bytes");
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);

    // A single request for the full size succeeds, so the earlier blocks and refusals have cost no
    // room.
    void* whole = LM_Phapi::AlignedBufGet(unsigned(LM_Phapi::kPoolSize));
    EXPECT_NE(whole, nullptr);
    LM_Phapi::AlignedBufFree(whole);
}

// In 32-bit arithmetic with a unit of 4, rounding 0xFFFFFFFF up would wrap to 0, and 64 +
// 0xFFFFFFFC would wrap to 60, so either could seem to fit. 0x80000000 does not wrap but is
// negative if taken as signed. The live block of 64 bytes makes the starting offset nonzero, which
// the second case needs.
TEST(LM_Phapi, PoolRefusesSizesThatWouldWrap) {
    PhapiBoard board;
    void* a = LM_Phapi::AlignedBufGet(64);
    for (unsigned size : {0xFFFFFFFFu, 0xFFFFFFFCu, 0x80000000u}) {
        auto e = Raised([&] { LM_Phapi::AlignedBufGet(size); });
        EXPECT_EQ(e.code, ERR_NO_MEMORY) << size;
    }
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1u);
    LM_Phapi::AlignedBufFree(a);
}

TEST(LM_Phapi, PoolReleaseOutOfOrderWaitsForTheBlocksAbove) {
    PhapiBoard board;
    void* a = LM_Phapi::AlignedBufGet(32);
    void* b = LM_Phapi::AlignedBufGet(32);
    LM_Phapi::AlignedBufFree(a);  // early: b stays where it is
    // The count still includes a, because blocks leave the pool from the top and b lies above it.
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 2u);
    void* c = LM_Phapi::AlignedBufGet(32);
    // The room of a is not reused while it waits; new blocks go above the topmost one.
    EXPECT_GT(c, b);
    LM_Phapi::AlignedBufFree(c);
    // Freeing c takes away c alone, since b below it is still in use and holds a back as well.
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 2u);
    LM_Phapi::AlignedBufFree(b);  // b and the waiting a go together
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
}

TEST(LM_Phapi, PoolReleaseOfNothingOrAStrangerChangesNothing) {
    PhapiBoard board;
    LM_Phapi::AlignedBufFree(nullptr);  // nothing live
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
    void* a = LM_Phapi::AlignedBufGet(8);
    int stranger = 0;
    // Passed while a is live, so the pointer has to be compared with real entries before it is
    // turned down.
    LM_Phapi::AlignedBufFree(&stranger);
    LM_Phapi::AlignedBufFree(a);
    // The pool is already empty here, so the count must stay at 0 and not go below it.
    LM_Phapi::AlignedBufFree(a);  // twice
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
    // The boundary table was not disturbed: the pool starts over cleanly.
    void* b = LM_Phapi::AlignedBufGet(8);
    void* c = LM_Phapi::AlignedBufGet(8);
    EXPECT_EQ(b, a);
    EXPECT_EQ(static_cast<unsigned char*>(c) - static_cast<unsigned char*>(b),
              ptrdiff_t(RoundUp(8)));
    LM_Phapi::AlignedBufFree(c);
    LM_Phapi::AlignedBufFree(b);
}

// ---- errors ---------------------------------------------------------------

TEST(LM_Phapi, ErrorsBeforeAHostIsRegisteredGoToTheDebugOutput) {
    // With no host registered, ExceptionThrow has nobody to raise through, so it prints one line
    // and returns to the caller.
    PhapiBoard board(1, 3, false);
    ose::clear_debug();
    // A null message gives a line that ends after the line number, without the colon.
    LM_Phapi::ExceptionThrow(ERR_ARG_RANGE, 77, "LM_Phapi", nullptr);
    LM_Phapi::ExceptionThrow(ERR_ALG_GENERAL, 12, "stdnand", "bad thing");
    ExcErrorMsg(ERR_ASSERT, 30, "BadBlockMgr", "assert failed: x");
    std::vector<void*> live;
    for (unsigned i = 0; i < LM_Phapi::kPoolMaxLive; ++i) live.push_back(LM_Phapi::AlignedBufGet(4));
    // Code that runs before a host is registered has to check for null, because the failed request
    // returns instead of raising.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    for (auto it = live.rbegin(); it != live.rend(); ++it) LM_Phapi::AlignedBufFree(*it);

    auto lines = ose::debug_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Error at LM_Phapi line 77\n");
    EXPECT_EQ(lines[1], "Error at stdnand line 12: bad thing\n");
    EXPECT_EQ(lines[2], "Error at BadBlockMgr line 30: assert failed: x\n");
    // rfind with position 0 tests for a prefix. The source line number in between is left open, so
    // edits to the pool code do not break this test.
    EXPECT_EQ(lines[3].rfind("Error at LM_Phapi line ", 0), 0u);
    EXPECT_NE(lines[3].find(": too many elements allocated\n"), std::string::npos);
    // ExcErrorMsg initializes first when a host is present; without one it must leave the object
    // uninitialized, so that a later call can still do it.
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

TEST(LM_Phapi, ExcErrorMsgInitializesThenRaisesTheSameReport) {
    PhapiBoard board;
    auto e = Raised([] { ExcErrorMsg(ERR_ASSERT, 1228, "BadBlockMgr", "not intialized"); });
    EXPECT_EQ(e.code, ERR_ASSERT);
    EXPECT_EQ(e.line, 1228);
    EXPECT_EQ(e.file, "BadBlockMgr");
    EXPECT_EQ(e.msg, "not intialized");
    EXPECT_TRUE(LM_Phapi::m_initialized);
    // The first call in the Initialize sequence, so start-up ran before the error was raised.
    EXPECT_EQ(board.host.Calls().front(), "HWAddrGet(6)");
}

// Initialize fails inside ExcErrorMsg, and that board type error must not replace the caller's
// report. The host therefore records two exceptions, the board type first, while the one that
// reaches the caller is the assertion.
TEST(LM_Phapi, ExcErrorMsgOnAnUnknownBoardKeepsItsOwnReport) {
    PhapiBoard board(0);
    auto e = Raised([] { ExcErrorMsg(ERR_ASSERT, 5, "BadBlockMgr", "assert failed: p"); });
    EXPECT_EQ(e.code, ERR_ASSERT);
    EXPECT_EQ(e.msg, "assert failed: p");
    ASSERT_EQ(board.host.Exceptions().size(), 2u);
    EXPECT_EQ(board.host.Exceptions()[0].code, ERR_BOARD_TYPE);
}

// ---- clock, formatted output, event log, allocation tracking -------------

TEST(LM_Phapi, ClockMSKeepsCountingAcrossTheMicrosecondWrap) {
    PhapiBoard board;
    // Just before the 32-bit microsecond clock wraps.
    const uint32_t now = ose::system_clock_us();
    // Moves the clock to 2000 microseconds before its largest value. The factor 1000 turns
    // microseconds into the nanoseconds that Advance takes, and the 64-bit type is needed because
    // the product does not fit in 32 bits.
    sim::Clock::Advance((uint64_t(0xFFFFFFFFu - now) - 2000) * 1000);
    const uint32_t before = theLM_Phapi.ClockMS();
    EXPECT_EQ(before, ose::system_clock_us() / 1000);
    sim::Clock::Advance(5000 * 1000);  // 5 ms: past the wrap
    // The microsecond clock has restarted near zero, so dividing it by 1000 would drop from about
    // 4294965 to about 2. The bounds of 4 to 6 allow for millisecond rounding around the 5 ms
    // step.
    const uint32_t after = theLM_Phapi.ClockMS();
    EXPECT_GE(after, before + 4);
    EXPECT_LE(after, before + 6);
    sim::Clock::Advance(1000 * 1000);
    const uint32_t later = theLM_Phapi.ClockMS();
    EXPECT_GE(later, after + 1);  // the wrap stays counted on the next call
    EXPECT_LE(later, after + 2);
}

TEST(LM_Phapi, FcPrintfGoesToTheDebugOutputAndIsBounded) {
    PhapiBoard board;
    ose::clear_debug();
    theLM_Phapi.fc_printf("value %d\n", 42);
    const std::string big(3000, 'x');
    // Output is cut to 999 characters and the rest is dropped, not carried over into another line,
    // as the count of two lines shows.
    theLM_Phapi.fc_printf("%s", big.c_str());
    auto lines = ose::debug_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "value 42\n");
    EXPECT_EQ(lines[1], std::string(999, 'x'));
    EXPECT_TRUE(board.host.EventLog().empty());
}

TEST(LM_Phapi, FcPrintfGoesToTheEventLogWhenAsked) {
    PhapiBoard board;
    // Set before Initialize, which is where the feature is read.
    board.host.SetFeature("Debug Messages in Eventlog", 1);
    theLM_Phapi.Initialize();
    ose::clear_debug();
    theLM_Phapi.fc_printf("Blocks %d-%d\n", 3, 7);
    // The closing line break is gone because the event log text is split at line breaks. The debug
    // output stays empty, so a message goes to one place and not to both.
    EXPECT_EQ(board.host.EventLog(), std::vector<std::string>{"Blocks 3-7"});
    EXPECT_TRUE(ose::debug_lines().empty());
}

// Carriage return and line feed both end a piece, and a run of them gives no empty entries. Longer
// text is cut into pieces of 85, so 200 characters become 85, 85 and 30. Text of exactly 85 with a
// line break gives one entry, with no empty one after it.
TEST(LM_Phapi, Post2EvtLogSplitsAtLineBreaksAndIn85CharacterPieces) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"runs of breaks", "one\r\n\r\ntwo\nthree\r", {"one", "two", "three"}},
        {"leading breaks and empty", "\n\n\rx", {"x"}},
        {"nothing", "", {}},
        {"only breaks", "\r\n\n", {}},
        {"long line", std::string(200, 'a'),
         {std::string(85, 'a'), std::string(85, 'a'), std::string(30, 'a')}},
        {"exactly 85", std::string(85, 'b') + "\n", {std::string(85, 'b')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhapiBoard board;
        theLM_Phapi.Post2EvtLog(c.text.c_str());
        EXPECT_EQ(board.host.EventLog(), c.want);
    }
}

TEST(LM_Phapi, MallocTracking) {
    PhapiBoard board;
    ose::clear_debug();
    int a = 0, b = 0;
    const std::string long_name(150, 'f');
    theLM_Phapi.AddMallocInfo(&a, 10, "stdnand");
    theLM_Phapi.AddMallocInfo(&b, 20, long_name.c_str());
    theLM_Phapi.RemoveMallocInfo(&a);
    // The second removal finds nothing and prints the line checked first below; the list itself
    // must not change.
    theLM_Phapi.RemoveMallocInfo(&a);
    theLM_Phapi.DumpMallocInfo();
    auto lines = ose::debug_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DynPtrArray::Remove: element not in list\n");
    EXPECT_EQ(lines[1], "DumpMallocInfo:\n");
    // The file name is cut from 150 to 100 characters. The address differs from run to run, so
    // just the start and the end of the line are compared.
    EXPECT_NE(lines[2].find(", " + std::string(100, 'f') + " line 20\n"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("MALLOC: p=0x", 0), 0u);
}

}  // namespace

namespace {

// On a 64-bit build the pool grows with the pointer size, to 14336 * 2 = 28672 bytes, while the
// limit of 14 live blocks stays the same.
TEST(LM_Phapi, PoolConstantsOfThisBuild) {
    if (sizeof(void*) == 4) {
        // The target's own figures.
        EXPECT_EQ(LM_Phapi::kPoolSize, 14336u);
        EXPECT_EQ(LM_Phapi::kPoolUnit, 4u);
    } else {
        EXPECT_EQ(LM_Phapi::kPoolSize, 14336u * (sizeof(void*) / 4));
        EXPECT_EQ(LM_Phapi::kPoolUnit, alignof(std::max_align_t));
    }
    EXPECT_EQ(LM_Phapi::kPoolMaxLive, 14u);
}

}  // namespace
