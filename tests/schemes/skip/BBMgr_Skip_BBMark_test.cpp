#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Skip_BBMark";

struct TableCase {
    const char* name;
    Geometry geo;
    uint32_t offset;
    int masks;                                          // -1: feature absent
    std::vector<std::pair<uint32_t, uint16_t>> tested;  // every entry not SBBM_NONE before 31
};

class BBMarkTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BBMarkTable, BuildsTheTablePositionsFromOffsetAndMasks) {
    const TableCase& c = GetParam();
    SchemeDriver d(c.geo);
    d.host().SetFeature("Bad Block Marker Offset", c.offset);
    if (c.masks >= 0) d.host().SetFeature("Bad Block Mark Masks", uint32_t(c.masks));
    d.Construct(0x3C);
    ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    std::vector<uint16_t> expected(32, SBBM_NONE);
    for (auto [pos, code] : c.tested) expected[pos] = code;
    expected[31] = SBBM_END;
    EXPECT_EQ(std::vector<uint16_t>(t, t + 32), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BBMarkTable,
    ::testing::Values(
        TableCase{"x16_offset7_word",
                  Geometry::ThisDevice(64),
                  7,
                  0,
                  {{0, SBBM_WORD_NOT_FF}, {5, SBBM_WORD_NOT_FF}, {7, SBBM_WORD_NOT_FF}}},
        TableCase{"x16_masks_absent_is_word",
                  Geometry::ThisDevice(64),
                  7,
                  -1,
                  {{0, SBBM_WORD_NOT_FF}, {5, SBBM_WORD_NOT_FF}, {7, SBBM_WORD_NOT_FF}}},
        TableCase{"x16_offset2_high_byte",
                  Geometry::ThisDevice(64),
                  2,
                  2,
                  {{0, SBBM_BYTE0_NOT_FF}, {2, SBBM_BYTE0_NOT_FF}, {5, SBBM_BYTE0_NOT_FF}}},
        TableCase{"x16_offset3_low_byte",
                  Geometry::ThisDevice(64),
                  3,
                  1,
                  {{0, SBBM_BYTE1_NOT_FF}, {3, SBBM_BYTE1_NOT_FF}, {5, SBBM_BYTE1_NOT_FF}}},
        TableCase{"x8_masks_ignored",
                  Geometry::X8_2K(64),
                  9,
                  2,
                  {{0, SBBM_BYTE1_NOT_FF}, {5, SBBM_BYTE1_NOT_FF}, {9, SBBM_BYTE1_NOT_FF}}},
        TableCase{"offset0_adds_nothing",
                  Geometry::ThisDevice(64),
                  0,
                  0,
                  {{0, SBBM_WORD_NOT_FF}, {5, SBBM_WORD_NOT_FF}}},
        TableCase{"offset5_adds_nothing",
                  Geometry::ThisDevice(64),
                  5,
                  0,
                  {{0, SBBM_WORD_NOT_FF}, {5, SBBM_WORD_NOT_FF}}},
        // The last position ends the table; an offset there tests nothing more.
        TableCase{"offset31_keeps_the_end",
                  Geometry::ThisDevice(64),
                  31,
                  0,
                  {{0, SBBM_WORD_NOT_FF}, {5, SBBM_WORD_NOT_FF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BBMark, RefusesSettingsTheTableCannotHold) {
    struct Case {
        const char* name;
        Geometry geo;
        int offset;  // -1: absent
        uint32_t masks;
        uint32_t code;
        const char* msg;
        int line;
    } cases[] = {
        {"offset missing", Geometry::ThisDevice(64), -1, 0, 553,
         "Missing parameter: Bad Block Marker Offset", 150},
        {"offset past the table", Geometry::ThisDevice(64), 32, 0, 553,
         "Invalid setting for \"Bad Block Marker Offset\"", -1},
        {"masks that test nothing", Geometry::ThisDevice(64), 7, 3, 553,
         "Invalid setting for \"Bad Block Mark Masks\"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.geo);
        if (c.offset >= 0) d.host().SetFeature("Bad Block Marker Offset", uint32_t(c.offset));
        d.host().SetFeature("Bad Block Mark Masks", c.masks);
        ExpectError(Raised([&] { d.Construct(0x3C); }), c.code, kFile, c.msg, c.line);
        d.Destroy();
        EXPECT_EQ(d.host().LiveAllocations(), 0u);
    }
}

TEST(BBMark, WithoutHostMemoryThereIsNoTableButStillTheClaim) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature("Bad Block Marker Offset", 7);
    d.host().FailMemAllocFrom(1);
    d.Construct(0x3C);
    EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), nullptr);
}

TEST(BBMark, KeepsItsTableOnASecondInitializeAndReturnsItWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature("Bad Block Marker Offset", 7);
    d.Construct(0x3C);
    const uint16_t* first = d.scheme()->GetSpecialBBmark();
    d.scheme()->Initialize();
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), first);
    EXPECT_EQ(d.host().LiveAllocations(), 1u);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_Skip_BBMark: dtor\n"));
}

TEST(BBMark, PlacesLikeTheSkipSchemeAndHandsTheTableToTheEngine) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(6);
    d.SetBadBlocks(1, {2, 3});
    d.host().SetFeature("Bad Block Marker Offset", 7);
    d.params().blk_bad_max = 4;
    d.Construct(0x3C);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{2, 4, 2, 2}));
    EXPECT_EQ(d.placement().blocks.at(5), (Phys{5, 7, 5, 5}));
    EXPECT_EQ(d.special_mark.size(), 32u);
    EXPECT_TRUE(d.Verify().empty());
}

TEST(BBMark, CountsAndRangeErrorAreThoseOfSkip) {
    SchemeDriver d(Geometry::ThisDevice());
    d.host().SetFeature("Bad Block Marker Offset", 7);
    d.params().image_blocks = 2048;
    d.SetBadBlocks(3, Range(2000, 40));
    d.Construct(0x3C);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2008u);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2007), (Phys{2007, 2007, 2007, 2047}));
    d.SetActiveMask(0x7);  // the socket whose blocks run out need not be active
    ExpectError(Raised([&] { Translate(d, 2008); }), 40, kFile, nullptr, 309);
}

}  // namespace

namespace {
TEST(BBMark, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x3C, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark");
}
}  // namespace
