// Raw bus cycles through the socket ports, as the module makes them.
#include "hw/fpga.h"

#include <gtest/gtest.h>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/board.h"
#include "sim/clock.h"

namespace {

namespace a = hw::addr;
using sim::Clock;

// Bits of the NAND control register. Held high around a write to the gang port they make it a
// command or an address cycle; with both low it is data.
constexpr uint32_t kCle = 0x20000000, kAle = 0x10000000;

// Gives a test a powered board of four sockets and the cycles to drive them. The host is declared
// before the board so that it outlives the board attached to it.
struct Gang : ::testing::Test {
    sim::SimHost host;
    std::unique_ptr<sim::Board> board;
    void SetUp() override { Make({}); }
    void Make(sim::BoardConfig cfg) {
        // Destroys the old board first; the assignment below would otherwise build the new one
        // while the old still existed.
        board.reset();
        // Overrides whatever block count the caller passed in.
        cfg.blocks = 16;
        board = std::make_unique<sim::Board>(cfg);
        board->Attach(host);
        board->PowerOn();
    }
    // Raises CLE, writes the byte, drops CLE. The read-modify-write keeps the other control bits,
    // and leaving CLE high would turn the next data write into a command.
    void Cmd(uint8_t c) {
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) | kCle);
        hw::Write16(a::kGangData, c);
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) & ~kCle);
    }
    void Addr(uint8_t b) {
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) | kAle);
        hw::Write16(a::kGangData, b);
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) & ~kAle);
    }
    // Sends two column bytes, low first, then three row bytes, low first. Row 66 at column 0 goes
    // out as 0, 0, 66, 0, 0.
    void Addr5(uint32_t col, uint32_t row) {
        for (uint32_t b : {col & 0xFF, col >> 8, row & 0xFF, row >> 8 & 0xFF, row >> 16})
            Addr(uint8_t(b));
    }
    // Per-DUT address cycle, the way the bus layer makes it.
    void AddrPerDut(const uint16_t v[4]) {
        for (int n = 0; n < 4; ++n) hw::Write16(a::kDutAddr0 + 2 * n, v[n]);
        const uint16_t en = hw::Read16(a::kDutAddrEn);
        hw::Write16(a::kDutAddrEn, 0xFFFF);
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) | kAle);
        hw::Write16(a::kGangData, 0);
        hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) & ~kAle);
        hw::Write16(a::kDutAddrEn, en);
        for (int n = 0; n < 4; ++n) hw::Write16(a::kDutAddr0 + 2 * n, 0);
    }
    // Returns one flag bit per socket, bit n for DUT n, set when its word differs from expected in
    // a bit that aux leaves clear. The read is a real bus cycle, so in data output the next call
    // sees the next word.
    uint16_t Compare(uint16_t expected, uint16_t aux = 0) {
        hw::Write16(a::kGangCompare, expected);
        hw::Write16(a::kAuxMask, aux);
        return hw::Read16(a::kGangData);
    }
    // The module's ready wait: status command, then polls with a spin between.
    int BusyWait(int polls, uint32_t spin = 10) {
        hw::Write16(a::kGangCompare, 0x40);
        hw::Write16(a::kAuxMask, 0xFFBF);
        Cmd(0x70);
        for (int i = 1; i <= polls; ++i) {
            if (hw::Read16(a::kGangData) == 0) return i;
            hw::Spin(spin);
        }
        return -1;
    }
    // Loads just word 0 and returns while the devices are still busy; the caller has to wait
    // before the next ordinary command.
    void ProgramPage(uint32_t row, uint16_t word0) {
        Cmd(0x80);
        Addr5(0, row);
        hw::Write16(a::kGangData, word0);
        Cmd(0x10);
    }
    // The wait leaves the devices putting out status, so the last 0x00 switches them back to page
    // data. A failed ASSERT returns from this helper alone, not from the test.
    void ReadSetup(uint32_t row, uint32_t col = 0) {
        Cmd(0x00);
        Addr5(col, row);
        Cmd(0x30);
        ASSERT_GT(BusyWait(30), 0);
        Cmd(0x00);
    }
};

// The first word, 0x2C, agrees on all sockets. The second should be 0xCA, but DUT 2 gives 0xDA, so
// bit 2 is flagged: 0x4. The readback register of DUT n is at offset 2 * n.
TEST_F(Gang, IdCheckFlagsOnlyTheWrongSocket) {
    board->device(2).SetWrongId(0xDA);
    Cmd(0x90);
    Addr(0x00);
    EXPECT_EQ(Compare(0x002C), 0);
    EXPECT_EQ(Compare(0x00CA), 0x4);
    EXPECT_EQ(hw::Read16(a::kReadback0 + 4), 0x00DA);
    EXPECT_EQ(hw::Read16(a::kReadback0 + 2), 0x00CA);
}

TEST_F(Gang, StatusProgramEraseAndPageRead) {
    Cmd(0x70);
    EXPECT_EQ(Compare(0x00E0), 0);
    // Row 66 is page 2 of block 1, at 64 pages a block.
    ProgramPage(64 + 2, 0x0F0F);
    ASSERT_GT(BusyWait(750), 0);
    // Aux 0xFF3E leaves bits 7, 6 and 0. Expecting 0xC0 there asks for not write-protected, ready
    // and passed at once.
    EXPECT_EQ(Compare(0xC0, 0xFF3E), 0);
    ProgramPage(64 + 2, 0x00FF);  // programs AND into the page
    ASSERT_GT(BusyWait(750), 0);
    ReadSetup(64 + 2);
    // 0x0F0F AND 0x00FF is 0x000F. The next word was not loaded by either program and still reads
    // erased.
    EXPECT_EQ(Compare(0x000F), 0);
    EXPECT_EQ(Compare(0xFFFF), 0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(board->device(n).programs_without_erase(), 1u);

    Cmd(0x60);
    // An erase takes the three row bytes and no column.
    for (uint32_t b : {64u, 0u, 0u}) Addr(uint8_t(b));
    Cmd(0xD0);
    hw::Spin(10);
    hw::Write16(a::kGangCompare, 0xC0);
    hw::Write16(a::kAuxMask, 0xFF3E);
    Cmd(0x70);
    // The compare also covers the fail bit, so an erase that failed would run this loop to its
    // limit just as a busy device would.
    int polls = 0;
    while (hw::Read16(a::kGangData) && polls < 30000) ++polls, hw::Spin(100);
    EXPECT_LT(polls, 30000);
    ReadSetup(64 + 2);
    EXPECT_EQ(Compare(0xFFFF), 0);
}

TEST_F(Gang, MismatchFlagsPerSocketUnderCompareAndAux) {
    // Fills each page with one value that differs between sockets in the top nibble alone: 0x005A,
    // 0x105A, 0x205A, 0x305A. The flags in the table follow from that nibble and the low bits.
    for (int n = 0; n < 4; ++n)
        board->device(n).SetRawPage(0, 0, std::vector<uint16_t>(1056, uint16_t(0x1000 * n + 0x5A)));
    struct Case {
        const char* name;
        uint16_t expected, aux, flags;
    } cases[] = {
        {"matches DUT 0 only", 0x005A, 0x0000, 0xE},
        {"upper nibble masked", 0x005A, 0xF000, 0x0},
        {"low bit masked is not enough", 0x005B, 0xF000, 0xF},
        {"all bits masked", 0x1234, 0xFFFF, 0x0},
        {"matches DUT 3", 0x305A, 0x0000, 0x7},
    };
    for (auto& c : cases) {
        ReadSetup(0);
        EXPECT_EQ(Compare(c.expected, c.aux), c.flags) << c.name;
        // The aux mask hides bits from the flags but not from readback, which holds the raw word
        // in all cases.
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(hw::Read16(a::kReadback0 + 2 * n), 0x1000 * n + 0x5A) << c.name;
    }
    // Per-DUT compare: each DUT against its own DUT_ADDR value.
    ReadSetup(0);
    for (int n = 0; n < 4; ++n) hw::Write16(a::kDutAddr0 + 2 * n, uint16_t(0x1000 * n + 0x5A));
    // DUT 1 now expects 0 but puts out 0x105A, so it alone is flagged. The 0 in the common compare
    // register plays no part in this mode; it would have flagged all four.
    hw::Write16(a::kDutAddr0 + 2, 0x0000);
    hw::Write16(a::kBusMode, 0x08);
    EXPECT_EQ(Compare(0x0000), 0x2);
    hw::Write16(a::kBusMode, 0x00);
}

TEST_F(Gang, PerDutAddressAndDataCycles) {
    // Each socket programs a different page, then its own data word.
    Cmd(0x80);
    // The two column bytes are common; the low row byte comes next and is the one that differs per
    // socket. The two upper row bytes follow as zero.
    Addr(0), Addr(0);
    const uint16_t rows[4] = {1, 2, 3, 4};
    AddrPerDut(rows);
    Addr(0), Addr(0);
    const uint16_t data[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    // Data uses the same registers as the addresses did, so they are reloaded between the two. The
    // gang write of 0 again stands in for four separate words.
    for (int n = 0; n < 4; ++n) hw::Write16(a::kDutAddr0 + 2 * n, data[n]);
    hw::Write16(a::kDutAddrEn, 0xFFFF);
    hw::Write16(a::kGangData, 0);
    hw::Write16(a::kDutAddrEn, 0);
    Cmd(0x10);
    ASSERT_GT(BusyWait(750), 0);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(board->device(n).RawPage(0, rows[n])[0], data[n]);
        // One stored page shows that a socket did not also program a neighbour's row.
        EXPECT_EQ(board->device(n).stored_pages(), 1u);
    }
}

TEST_F(Gang, InactiveSocketsTakeNoPartAndNeverFlag) {
    host.DutStateSet(DUT_DISABLED, 4);  // DUT 0
    EXPECT_EQ(board->fpga().active_mask(), 0xE);
    ProgramPage(0, 0x0000);
    ASSERT_GT(BusyWait(750), 0);
    EXPECT_EQ(board->device(0).RawPage(0, 0)[0], 0xFFFF);
    EXPECT_EQ(board->device(1).RawPage(0, 0)[0], 0x0000);
    Cmd(0x90);
    Addr(0);
    // No socket holds 0x1234, so all would be flagged if they took part; bit 0 stays clear because
    // DUT 0 is out of the mask.
    EXPECT_EQ(Compare(0x1234), 0xE);
    // A socket the host's MisCompare dropped leaves the mask too.
    host.MisCompare(AlgorithmTypes::DEV_OP_E(0), 0x2, 0, 0);
    EXPECT_EQ(board->fpga().active_mask(), 0xC);
}

// The program is left running on purpose. The 0x90 and its address byte are refused as one fault
// each, giving 2, and the count must not grow for 0x70 or 0xFF.
TEST_F(Gang, BusyDeviceTakesOnly70AndFF) {
    ProgramPage(0, 0x1234);
    Cmd(0x90);
    Addr(0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(board->device(n).protocol_faults(), 2u);
    Cmd(0x70);
    EXPECT_EQ(Compare(0x80, 0xFF3F), 0);  // status answered, busy
    Cmd(0xFF);
    ASSERT_GT(BusyWait(500), 0);
    EXPECT_EQ(board->device(0).protocol_faults(), 2u);
}

TEST_F(Gang, WpLowRefusesProgramAndEraseWithBit7Clear) {
    host.PinLevelSet(PIN_WP, PIN_LOW, 0, 0);
    ProgramPage(0, 0x0000);
    ASSERT_GT(BusyWait(750), 0);
    // Refused operations still end ready, so the wait above succeeds. The status is 0x60, whose
    // clear bit 7 misses the expected 0xC0 on all four sockets.
    EXPECT_EQ(Compare(0xC0, 0xFF3E), 0xF);
    EXPECT_EQ(hw::Read16(a::kReadback0), 0x60);
    EXPECT_EQ(board->device(0).RawPage(0, 0)[0], 0xFFFF);
}

TEST_F(Gang, CeHighAndUnpoweredSocketsDoNotAnswer) {
    host.PinLevelSet(PIN_CE, PIN_HIGH, 0, 0);
    Cmd(0x90);
    Addr(0);
    EXPECT_EQ(Compare(0x002C), 0xF);
    // A cycle with CE# high is counted as a protocol fault as well as going unanswered.
    EXPECT_GT(board->device(0).protocol_faults(), 0u);
    host.PinLevelSet(PIN_CE, PIN_LOW, 0, 0);
    // Power: supply 1 and the drivers, as the host applies them.
    host.Supply1Set(0, true);
    Cmd(0x90);
    Addr(0);
    EXPECT_EQ(Compare(0x002C), 0xF);
    host.Supply1Set(330, true);
    board->SetMissingPower(1, true);
    board->device(3).SetAbsent(true);
    Cmd(0x90);
    Addr(0);
    // DUT 1 lacks power and DUT 3 is absent, so bits 1 and 3 are flagged: 0xA. The empty position
    // reads as 0xFFFF.
    EXPECT_EQ(Compare(0x002C), 0xA);
    EXPECT_EQ(hw::Read16(a::kReadback0 + 6), 0xFFFF);
}

// Row 0 hits the program failure of DUT 1, flag 0x2. Row 64 is block 1, where DUT 2 is bad and DUT
// 3 fails to erase, flags 0xC; DUT 1 has by then passed a new operation and is clear again.
TEST_F(Gang, ProgramAndEraseFailuresReachTheStatusOfTheirSocket) {
    board->device(1).FailProgramAt(0, 0);
    board->device(2).TurnBad(1);
    board->device(3).FailEraseAt(1);
    ProgramPage(0, 0);
    ASSERT_GT(BusyWait(750), 0);
    EXPECT_EQ(Compare(0xC0, 0xFF3E), 0x2);
    Cmd(0x60);
    Addr(64), Addr(0), Addr(0);
    Cmd(0xD0);
    ASSERT_GT(BusyWait(30000, 100), 0);
    EXPECT_EQ(Compare(0xC0, 0xFF3E), 0xC);
    // Stuck busy: the ready wait runs out.
    board->device(0).SetStuckBusy(true);
    Cmd(0xFF);
    EXPECT_EQ(BusyWait(500), -1);
    // The compare is still set for the ready bit, so the remaining flag names the stuck socket.
    EXPECT_EQ(hw::Read16(a::kGangData), 0x1);
}

TEST_F(Gang, BitFlipsShowInReadbackAndFlags) {
    // The mask applies to word 1 of the page: 0xFFFF with bits 7 and 8 inverted is 0xFE7F. Word 0
    // stays intact, so the first compare must be clear and the second flags DUT 3.
    board->device(3).FlipBitsOnRead(0, 0, 1, 0x0180);
    ReadSetup(0);
    EXPECT_EQ(Compare(0xFFFF), 0);
    EXPECT_EQ(Compare(0xFFFF), 0x8);
    EXPECT_EQ(hw::Read16(a::kReadback0 + 6), 0xFE7F);
}

// Legacy mode: CLE and ALE are HW_NAND_CTRL bits 4 and 5, CE# of DUT n is bit n.
TEST_F(Gang, LegacyModeTakesCeAndStrobesFromNandCtrl) {
    hw::Write16(a::kBusMode, 0x110);
    // CE# is active low, so 0x0E deselects DUTs 1 to 3 and leaves DUT 0 selected. Those three then
    // miss the ID compare and give 0xE.
    hw::Write32(a::kNandCtrl, 0x0E | 0x10);  // only DUT 0 selected
    hw::Write16(a::kGangData, 0x90);
    hw::Write32(a::kNandCtrl, 0x0E | 0x20);
    hw::Write16(a::kGangData, 0x00);
    hw::Write32(a::kNandCtrl, 0x0E);
    EXPECT_EQ(Compare(0x002C), 0xE);
    EXPECT_TRUE(board->device(1).ce_high());
    hw::Write16(a::kBusMode, 0);  // the host's CE# pin again
    EXPECT_FALSE(board->device(1).ce_high());
}

TEST_F(Gang, SingleSocketPortReadsTheReadDut) {
    board->device(2).SetRawPage(0, 0, std::vector<uint16_t>(1056, 0xABCD));
    ReadSetup(0);
    // Bits 8 and 9 choose the socket to read, here 2. The port then returns that socket's data
    // word, not mismatch flags.
    hw::Write16(a::kDutCtrl, uint16_t((hw::Read16(a::kDutCtrl) & ~0x0300) | 2 << 8));
    EXPECT_EQ(hw::Read16(a::kSingleSocket), 0xABCD);
    EXPECT_EQ(hw::Read16(a::kSingleSocket), 0xABCD);
    EXPECT_EQ(board->device(1).RawPage(0, 0)[0], 0xFFFF);
}

// With the datasheet maxima, the module's poll counts (a gang read and a spin
// each) still cover every busy time, as on the real controller.
TEST_F(Gang, PollCountsCoverTheDatasheetMaxima) {
    sim::BoardConfig cfg;
    cfg.max_busy_times = true;
    Make(cfg);
    struct Case {
        const char* name;
        std::function<void(Gang&)> start;
        int polls;
        uint32_t spin;
        uint64_t busy_ns;
    } cases[] = {
        {"read", [](Gang& g) { g.Cmd(0), g.Addr5(0, 0), g.Cmd(0x30); }, 30, 10, 25000},
        {"program", [](Gang& g) { g.ProgramPage(3, 0); }, 750, 10, 600000},
        {"erase", [](Gang& g) { g.Cmd(0x60), g.Addr(64), g.Addr(0), g.Addr(0), g.Cmd(0xD0); },
         30000, 100, 3000000},
    };
    for (auto& c : cases) {
        c.start(*this);
        const uint64_t t0 = Clock::Now();
        const int used = BusyWait(c.polls, c.spin);
        EXPECT_GT(used, 0) << c.name;
        // The busy time starts at the confirm cycle, but t0 is taken after the control accesses
        // that end it. The 1000 ns allows for that head start.
        EXPECT_GE(Clock::Now() - t0, c.busy_ns - 1000) << c.name;
        // A poll costs 250 ns for the read and 60 ns per spin unit. For the page read that is 30 *
        // (250 + 600) = 25500 ns against 25000, the tightest of the three.
        EXPECT_GE(c.polls * (250 + 60 * c.spin), c.busy_ns) << c.name;
    }
}

TEST_F(Gang, RegistersReadBackAndTheVersionNamesTheVariant) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        // The revision fills the top byte and the version the low half: 6 and 0xF110 give
        // 0x0600F110.
        uint32_t word;
    } cases[] = {{0x0010, 0, 0x00000010}, {0xF019, 0, 0x0000F019}, {0xF110, 6, 0x0600F110}};
    for (auto& c : cases) {
        sim::BoardConfig cfg;
        cfg.fpga_version = c.version;
        cfg.fpga_revision = c.revision;
        Make(cfg);
        EXPECT_EQ(hw::Read32(a::kFpgaVersion), c.word);
    }
    const uint32_t regs16[] = {a::kGangCompare,  a::kDutAddr0,     a::kDutAddr0 + 2,
                               a::kDutAddr0 + 4, a::kDutAddr0 + 6, a::kDutAddrEn};
    for (uint16_t v : {0x1234, 0xFFFF, 0x0000, 0xA55A})
        for (uint32_t r : regs16) {
            hw::Write16(r, v);
            EXPECT_EQ(hw::Read16(r), v);
        }
    hw::Write16(a::kPinCtrl2, 0xABCD);
    EXPECT_EQ(hw::Read16(a::kPinCtrl2), 0x00CD);
    hw::Write32(a::kNandCtrl, 0x30000001);
    // The bus is big-endian, so the upper half of the 32-bit register is at the lower address.
    EXPECT_EQ(hw::Read16(a::kNandCtrl), 0x3000);
    EXPECT_EQ(hw::Read16(a::kNandCtrl + 2), 0x0001);
    hw::Write32(a::kFpgaVersion, 0);  // read-only
    EXPECT_EQ(hw::Read32(a::kFpgaVersion), 0x0600F110u);
}

TEST_F(Gang, UndecodedAndStandardVariantStateMachineAccessesFault) {
    // An offset with no register faults, and so does an existing register at a width it lacks: the
    // gang port is not 32 bits wide and DUT_CTRL has no byte access.
    EXPECT_THROW(hw::Read16(a::kFpga + 0x30), hw::BusFault);
    EXPECT_THROW(hw::Read32(a::kGangData), hw::BusFault);
    EXPECT_THROW(hw::Read8(a::kDutCtrl), hw::BusFault);
    EXPECT_THROW(hw::Write32(a::kSmCtrl, 0x100), hw::BusFault);
    EXPECT_THROW(hw::Read32(a::kSmBram), hw::BusFault);
    // The SM_PIN clear every variant gets.
    hw::Write32(a::kSmPin, 0);
    EXPECT_EQ(hw::Read32(a::kSmPin), 0u);
}

TEST_F(Gang, StuckBitKnobCorruptsOneRegister) {
    // Holds bit 0 low when the register is read. The stored value is intact, which is why 0xFFFF
    // reappears after the clear without another write.
    board->fpga().StickBits(a::kGangCompare, 0, 0x0001);
    hw::Write16(a::kGangCompare, 0xFFFF);
    EXPECT_EQ(hw::Read16(a::kGangCompare), 0xFFFE);
    hw::Write16(a::kDutAddr0, 0xFFFF);
    EXPECT_EQ(hw::Read16(a::kDutAddr0), 0xFFFF);
    board->fpga().ClearStuckBits();
    EXPECT_EQ(hw::Read16(a::kGangCompare), 0xFFFF);
}

TEST_F(Gang, BoardTypesSetTheChipSelects) {
    for (int type : {1, 2, 0}) {
        sim::BoardConfig cfg;
        cfg.board_type = type;
        Make(cfg);
        const uint32_t br3 = hw::Read32(a::BR(3)), br0 = hw::Read32(a::BR(0));
        // The shift binds tighter than the comparison, so this checks that the top 12 bits are
        // 0xFA4 exactly when the type is 1. Type 0 must match on neither chip select.
        EXPECT_EQ(br3 >> 20 == 0xFA4, type == 1);
        EXPECT_EQ(br0 >> 20 == 0xFA4, type == 2);
    }
    const uint16_t t0 = hw::Read16(a::kTimer);
    // 100 spin units of 60 ns are 6 microseconds, enough to move a timer that counts in
    // microseconds.
    hw::Spin(100);
    EXPECT_NE(hw::Read16(a::kTimer), t0);
}

}  // namespace
