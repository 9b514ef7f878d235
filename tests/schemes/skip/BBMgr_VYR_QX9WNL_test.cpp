#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_VYR_QX9WNL";
const std::vector<uint16_t> kTable = {3, 3, 0, 0, 0, 3, 15};

TEST(VYR, HandsTheEngineItsSevenEntryTableOnBothBusWidths) {
    for (Geometry g : {Geometry::ThisDevice(16), Geometry::X8_2K(16)}) {
        SchemeDriver d(g);
        d.Construct(0x92);
        EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(t, t + 7), kTable);
        d.scheme()->Initialize();
        EXPECT_EQ(d.scheme()->GetSpecialBBmark(), t);
        EXPECT_EQ(d.host().LiveAllocations(), 1u);
    }
}

TEST(VYR, RefusesBadMBBSAndIFBSBlocks) {
    struct Case {
        const char* name;
        int dut;
        std::vector<uint32_t> bad;
        std::vector<bool> answers;
        int result;
        std::vector<std::string> lines;                   // in the event log, in order
        std::vector<std::pair<uint8_t, uint16_t>> fails;  // MisCompare mask, expected
    } cases[] = {
        {"IFBS bad on DUT 2",
         2,
         {1, 7},
         {false},
         1,
         {"\tIFBS block of DUT3\tis bad\n"},
         {{0x04, 0}}},
        {"MBBS bad on DUT 0, host goes on",
         0,
         {0},
         {true, true},
         0,
         {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n"},
         {{0x01, 1}, {0x01, 0}}},
        {"MBBS bad on DUT 0, host stops at the base check",
         0,
         {0},
         {false},
         1,
         {"Block 0 is bad on Skt4"},
         {{0x01, 1}}},
        {"both bad on DUT 3",
         3,
         {0, 1},
         {true, true, true},
         0,
         {"Block 0 is bad on Skt1", "\tMBBS block of DUT4\tis bad\n",
          "\tIFBS block of DUT4\tis bad\n"},
         {{0x08, 1}, {0x08, 0}, {0x08, 0}}},
        {"other blocks pass", 1, {2, 7}, {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.SetBadBlocks(c.dut, c.bad);
        d.host().ScriptMisCompare(c.answers);
        d.Construct(0x92);
        EXPECT_EQ(d.PowerUp(), c.result);
        std::vector<std::string> lines;
        for (const std::string& l : d.host().EventLog())
            if (l.find("bad blocks=") == std::string::npos && l.rfind("Bad blocking", 0) != 0)
                lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(d.host().MisCompares().size(), c.fails.size());
        for (size_t i = 0; i < c.fails.size(); ++i) {
            EXPECT_EQ(d.host().MisCompares()[i].op, AlgorithmTypes::READ);
            EXPECT_EQ(d.host().MisCompares()[i].mask, c.fails[i].first);
            EXPECT_EQ(d.host().MisCompares()[i].address, 0u);
            EXPECT_EQ(d.host().MisCompares()[i].expected, c.fails[i].second);
        }
    }
}

TEST(VYR, PlacesTheImageWithThePlainSkip) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(4);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(0, {2, 3});
    d.Construct(0x92);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{4, 2, 2, 2}));
    EXPECT_EQ(d.special_mark, kTable);
    EXPECT_TRUE(d.Verify().empty());
}

TEST(VYR, CountsAndRangeError) {
    SchemeDriver d(Geometry::ThisDevice());
    d.params().image_blocks = 2048;
    d.SetBadBlocks(1, {2047});
    d.Construct(0x92);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 2047); }), 40, kFile, nullptr, 367);
}

TEST(VYR, WithoutHostMemoryItCannotRun) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().FailMemAllocFrom(1);
    const auto e = Raised([&] { d.Construct(0x92); });
    EXPECT_EQ(e.code, uint32_t(ERR_NO_MEMORY));
    EXPECT_EQ(e.file, kFile);
}

TEST(VYR, ReturnsItsTableWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.Construct(0x92);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_VYR_QX9WNL:\tdtor\n"));
}

}  // namespace
