#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_1000_Logical_Block_Skip_2";

TEST(Zone1000v2, PlacesExactly1000LogicalBlocksInEachZone) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT index 0
        std::vector<std::pair<uint32_t, uint32_t>> map;
    } cases[] = {
        {"no bad blocks", {}, {{0, 0}, {999, 999}, {1000, 1024}, {1999, 2023}}},
        {"bad 1030", {1030}, {{1005, 1029}, {1006, 1031}, {1999, 2024}}},
        {"zone 0 keeps its bad blocks", {5}, {{5, 6}, {999, 1000}, {1000, 1024}}},
        {"24 bad blocks fill zone 0 exactly", Range(100, 24), {{999, 1023}, {1000, 1024}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice());
        d.params().image_blocks = 4096;
        d.SetBadBlocks(0, c.bad);
        d.Construct(0x36);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(d.host().MisCompares().empty());
        for (auto [logical, phys] : c.map) {
            const uint32_t plain = logical + 24 * (logical / 1000);
            EXPECT_EQ(Translate(d, logical), (Phys{phys, plain, plain, plain})) << logical;
        }
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2000u);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2000u);
    }
}

// Without a limit a 25th bad block in a zone would put the zone's last
// logical block on the block of the next zone's first one.
TEST(Zone1000v2, FailsASocketWhoseZoneCannotHoldItsBlocks) {
    SchemeDriver d(Geometry::ThisDevice());
    d.params().image_blocks = 2048;
    d.SetBadBlocks(1, Range(100, 25));
    d.host().ScriptMisCompare({false});
    d.Construct(0x36);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_TRUE(LogHas(d, "Too many bad blocks in DUT2 (Zone 0: 25 blks)"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
}

TEST(Zone1000v2, ProgramsASmallImage) {
    SchemeDriver d(Geometry::ThisDevice(1024));
    d.MakeImage(3);
    d.SetBadBlocks(2, {0, 1});
    d.Construct(0x36);
    ASSERT_EQ(d.PowerUp(), 0);  // block 0 bad: the base check's message, host goes on
    d.Program();
    EXPECT_EQ(d.placement().blocks.at(0), (Phys{0, 0, 2, 0}));
    EXPECT_TRUE(LogHas(d, "Block 0 is bad on Skt2"));
}

TEST(Zone1000v2, RefusesADeviceWithoutAWholeZone) {
    SchemeDriver d(Geometry::ThisDevice(1000));
    ExpectError(Raised([&] { d.Construct(0x36); }), 553, kFile,
                "Device does not contain the correct number of blocks for this method", 226);
}

TEST(Zone1000v2, IgnoresTheMarkerOffsetFeature) {
    SchemeDriver d(Geometry::ThisDevice());
    d.host().SetFeature("Bad Block Marker Offset", 1);
    d.Construct(0x36);
    EXPECT_EQ(d.mark_offset(), 0u);
}

TEST(Zone1000v2, TranslationPastTheDeviceIsAnError) {
    SchemeDriver d(Geometry::ThisDevice());
    d.SetBadBlocks(3, Range(1100, 25));  // the zone check fails it, the host goes on
    d.Construct(0x36);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 1999); }), 40, kFile, nullptr, 335);
}

}  // namespace

namespace {
TEST(Zone1000v2, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x36, "1000 Logical Block Skip 2.0",
                               "..\\BBMgr_1000_Logical_Block_Skip_2");
}
}  // namespace
