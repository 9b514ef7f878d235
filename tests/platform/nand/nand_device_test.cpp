// The device alone, driven pin by pin as the datasheet's timing diagrams do.
#include "nand/nand_device.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/clock.h"

namespace {

using sim::Clock;
using sim::nand::Device;

struct Dev : ::testing::Test {
    Device d{8};
    void SetUp() override {
        d.SetPower(true);
        d.SetCE(false);
        d.SetWP(true);
    }
    void Cmd(uint8_t c) { d.WriteCycle(true, false, c); }
    void Addr(uint8_t a) { d.WriteCycle(false, true, a); }
    void Addr5(uint32_t col, uint32_t row) {
        Addr(uint8_t(col)), Addr(uint8_t(col >> 8));
        Addr(uint8_t(row)), Addr(uint8_t(row >> 8)), Addr(uint8_t(row >> 16));
    }
    void Data(uint16_t w) { d.WriteCycle(false, false, w); }
    uint16_t Read() { return d.ReadCycle(); }
    void WaitReady() {
        Clock::Advance(d.ReadyAt() > Clock::Now() ? d.ReadyAt() - Clock::Now() : 0);
    }
    uint16_t Status() {
        Cmd(0x70);
        return Read();
    }
    void Program(uint32_t row, const std::vector<uint16_t>& words, uint32_t col = 0) {
        Cmd(0x80);
        Addr5(col, row);
        for (uint16_t w : words) Data(w);
        Cmd(0x10);
    }
    void ReadPage(uint32_t row, uint32_t col = 0) {
        Cmd(0x00);
        Addr5(col, row);
        Cmd(0x30);
        WaitReady();
    }
    void Erase(uint32_t block) {
        const uint32_t row = block * 64;
        Cmd(0x60);
        Addr(uint8_t(row)), Addr(uint8_t(row >> 8)), Addr(uint8_t(row >> 16));
        Cmd(0xD0);
    }
};

TEST_F(Dev, IdIs2CCAThenTheRestUpperByteZero) {
    Cmd(0x90);
    Addr(0x00);
    const uint16_t want[] = {0x2C, 0xCA, 0x90, 0xD5, 0x06};
    for (uint16_t w : want) EXPECT_EQ(Read(), w);
    d.SetWrongId(0xDA);
    Cmd(0x90);
    Addr(0x00);
    EXPECT_EQ(Read(), 0x2C);
    EXPECT_EQ(Read(), 0xDA);
}

TEST_F(Dev, StatusIdleIsE0AndWpLowClearsBit7) {
    EXPECT_EQ(Status(), 0xE0);
    d.SetWP(false);
    EXPECT_EQ(Status(), 0x60);
}

TEST_F(Dev, ProgramIsAndAndSecondProgramIsRecorded) {
    std::vector<uint16_t> a(1056, 0xFFFF), b(1056, 0xFFFF);
    a[0] = 0x0F0F, a[1055] = 0x1234;
    b[0] = 0x00FF;
    Program(64 + 3, a);
    EXPECT_TRUE(d.Busy());
    EXPECT_EQ(Status() & 0x40, 0);
    WaitReady();
    EXPECT_EQ(Status(), 0xE0);
    EXPECT_EQ(d.programs_without_erase(), 0u);
    Program(64 + 3, b);
    WaitReady();
    EXPECT_EQ(d.programs_without_erase(), 1u);
    auto raw = d.RawPage(1, 3);
    EXPECT_EQ(raw[0], 0x000F);
    EXPECT_EQ(raw[1055], 0x1234);
    EXPECT_EQ(raw[1], 0xFFFF);
}

TEST_F(Dev, PageReadFromColumnAndBackToDataAfterStatus) {
    std::vector<uint16_t> a(1056);
    for (uint32_t i = 0; i < 1056; ++i) a[i] = uint16_t(i * 7);
    Program(5, a);
    WaitReady();
    ReadPage(5, 1024);
    EXPECT_EQ(Status(), 0xE0);
    Cmd(0x00);  // back to data output at the latched column
    EXPECT_EQ(Read(), a[1024]);
    EXPECT_EQ(Read(), a[1025]);
    ReadPage(5, 1054);
    EXPECT_EQ(Read(), a[1054]);
    EXPECT_EQ(Read(), a[1055]);
    EXPECT_EQ(Read(), 0xFFFF);  // past the page
}

TEST_F(Dev, EraseMakesTheBlockBlankAndForgetsPrograms) {
    Program(64, std::vector<uint16_t>(1056, 0));
    WaitReady();
    Erase(1);
    WaitReady();
    EXPECT_EQ(Status(), 0xE0);
    EXPECT_EQ(d.RawPage(1, 0), std::vector<uint16_t>(1056, 0xFFFF));
    EXPECT_EQ(d.stored_pages(), 0u);
    Program(64, std::vector<uint16_t>(1056, 0));
    WaitReady();
    EXPECT_EQ(d.programs_without_erase(), 0u);
}

TEST_F(Dev, BusyTimesAreTheDatasheetsAndReadOfTRAfter30) {
    struct Case {
        const char* name;
        std::function<void(Dev&)> start;
        uint64_t typ, max;
    } cases[] = {
        {"read", [](Dev& t) { t.Cmd(0), t.Addr5(0, 0), t.Cmd(0x30); }, 25000, 25000},
        {"program", [](Dev& t) { t.Program(1, {0}); }, 200000, 600000},
        {"erase", [](Dev& t) { t.Erase(2); }, 700000, 3000000},
    };
    for (auto& c : cases) {
        for (bool max : {false, true}) {
            d.SetTiming(max ? sim::nand::Timing::Maximum() : sim::nand::Timing::Typical());
            const uint64_t t0 = Clock::Now();
            c.start(*this);
            EXPECT_EQ(d.ReadyAt() - t0, max ? c.max : c.typ) << c.name;
            WaitReady();
        }
    }
}

TEST_F(Dev, BusyTakesOnly70AndFF) {
    Program(0, {0x1111});
    Cmd(0x90);  // ignored while busy
    Cmd(0x00);
    EXPECT_EQ(d.protocol_faults(), 2u);
    EXPECT_EQ(Status() & 0x40, 0);  // still in status mode, still busy
    // A reset during a program takes tRST of a program.
    const uint64_t t0 = Clock::Now();
    Cmd(0xFF);
    EXPECT_EQ(d.ReadyAt() - t0, 10000u);
    WaitReady();
    Cmd(0xFF);
    EXPECT_EQ(d.ReadyAt() - Clock::Now(), 5000u);
    WaitReady();
    Erase(1);
    const uint64_t t1 = Clock::Now();
    Cmd(0xFF);
    EXPECT_EQ(d.ReadyAt() - t1, 500000u);
}

TEST_F(Dev, CeHighCyclesAreIgnoredAndCounted) {
    d.SetCE(true);
    Cmd(0x90);
    EXPECT_EQ(Read(), 0xFFFF);
    EXPECT_EQ(d.protocol_faults(), 2u);
    d.SetCE(false);
    Addr(0);  // the 0x90 never arrived
    EXPECT_EQ(d.protocol_faults(), 3u);
}

TEST_F(Dev, WpLowRefusesProgramAndErase) {
    Program(0, {0x0000});
    WaitReady();
    d.SetWP(false);
    Program(1, {0x0000});
    EXPECT_FALSE(d.Busy());
    Erase(0);
    EXPECT_EQ(Status(), 0x60);
    EXPECT_EQ(d.RawPage(0, 1)[0], 0xFFFF);
    EXPECT_EQ(d.RawPage(0, 0)[0], 0x0000);
}

TEST_F(Dev, UnpoweredOrAbsentDrivesNothing) {
    d.SetPower(false);
    Cmd(0x90);
    EXPECT_EQ(Read(), 0xFFFF);
    d.SetPower(true);
    d.SetAbsent(true);
    Cmd(0x90);
    Addr(0);
    EXPECT_EQ(Read(), 0xFFFF);
    EXPECT_EQ(d.protocol_faults(), 0u);
}

TEST_F(Dev, FaultKnobs) {
    // Program failure: FAIL until the next program, erase or reset; array kept.
    d.FailProgramAt(0, 2);
    Program(2, {0x0000});
    WaitReady();
    EXPECT_EQ(Status(), 0xE1);
    EXPECT_EQ(Status(), 0xE1);
    EXPECT_EQ(d.RawPage(0, 2)[0], 0xFFFF);
    Cmd(0xFF);
    WaitReady();
    EXPECT_EQ(Status(), 0xE0);
    // Erase failure.
    d.FailEraseAt(3);
    Erase(3);
    WaitReady();
    EXPECT_EQ(Status(), 0xE1);
    // Bit flips on read: the array keeps its data.
    Program(64 * 4, {0x1234});
    WaitReady();
    d.FlipBitsOnRead(4, 0, 0, 0x0101);
    ReadPage(64 * 4);
    EXPECT_EQ(Read(), 0x1234 ^ 0x0101);
    EXPECT_EQ(d.RawPage(4, 0)[0], 0x1234);
    // Stuck busy: status only, never ready, reset does not help.
    d.SetStuckBusy(true);
    EXPECT_EQ(Status() & 0x60, 0);
    Cmd(0xFF);
    EXPECT_TRUE(d.Busy());
    d.SetStuckBusy(false);
    // A block that turns bad: the mark changes and stays through an erase.
    EXPECT_FALSE(d.MarkedBad(5));
    d.TurnBad(5);
    EXPECT_TRUE(d.MarkedBad(5));
    Erase(5);
    WaitReady();
    EXPECT_EQ(Status(), 0xE1);
    EXPECT_TRUE(d.MarkedBad(5));
}

TEST_F(Dev, FactoryBadMarkIsSpareWord0) {
    d.MarkFactoryBad(6);
    d.MarkFactoryBad(7, 1);
    ReadPage(6 * 64, 1024);
    EXPECT_EQ(Read(), 0x0000);
    EXPECT_EQ(Read(), 0xFFFF);
    EXPECT_TRUE(d.MarkedBad(6));
    EXPECT_TRUE(d.MarkedBad(7));
    EXPECT_FALSE(d.MarkedBad(0));
}

// An erased page's room serves the next page stored, so a device erased and
// written again holds no more memory than its written pages; an array moved
// away leaves nothing behind.
TEST(PageArray, AnErasedPagesRoomIsReusedAndAMovedArrayIsEmpty) {
    sim::nand::PageArray a(8);
    uint16_t* p2 = a.Store(2);
    a.Store(5);
    EXPECT_EQ(a.stored(), 2u);
    a.Drop(2);
    a.Drop(2);  // already erased
    EXPECT_EQ(a.Page(2), nullptr);
    EXPECT_EQ(a.stored(), 1u);
    EXPECT_EQ(a.Store(7), p2);
    sim::nand::PageArray b = std::move(a);
    EXPECT_EQ(b.stored(), 2u);
    EXPECT_EQ(b.Page(7), p2);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.stored(), 0u);
}

// Two arrays filled apart become one: each page keeps its words, a page
// both held stays the first's, and the room stored next is nobody's page.
TEST(PageArray, AbsorbTakesTheOthersPagesAndTheRoomStaysApart) {
    sim::nand::PageArray a(4096), b(4096);
    a.Store(1)[0] = 0x1111;
    b.Store(1)[0] = 0x2222;
    for (uint32_t i = 2000; i < 3500; ++i) b.Store(i)[0] = uint16_t(i);  // two slabs
    a.Absorb(std::move(b));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(a.stored(), 1501u);
    EXPECT_EQ(a.Page(1)[0], 0x1111);
    for (uint32_t i = 0; i < 2000; ++i)
        if (i != 1) a.Store(i)[0] = uint16_t(0x8000 + i);
    EXPECT_EQ(a.Page(1)[0], 0x1111);
    for (uint32_t i = 2000; i < 3500; ++i) ASSERT_EQ(a.Page(i)[0], uint16_t(i)) << i;
    for (uint32_t i = 2; i < 2000; ++i) ASSERT_EQ(a.Page(i)[0], uint16_t(0x8000 + i)) << i;
}

TEST_F(Dev, StorageGrowsOnlyWithWrittenPages) {
    Device big;  // the full part
    EXPECT_EQ(big.pages(), 131072u);
    EXPECT_EQ(big.stored_pages(), 0u);
    Program(0, std::vector<uint16_t>(1056, 0xFFFF));  // an all-0xFFFF program stores nothing
    WaitReady();
    EXPECT_EQ(d.stored_pages(), 0u);
}

}  // namespace
