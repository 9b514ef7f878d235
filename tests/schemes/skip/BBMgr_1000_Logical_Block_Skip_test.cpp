#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_1000_Logical_Block_Skip";

// A naive model of the zones: zone 0 takes logical 0-1000, zone c >= 1 takes
// 1000c+1 to 1000c+1000; each fills the good blocks of its own 1024 in order.
uint32_t Model(uint32_t a, const std::vector<uint32_t>& bad) {
    const uint32_t zone = a <= 1000 ? 0 : (a - 1) / 1000;
    const uint32_t index = zone == 0 ? a : a - (1000 * zone + 1);
    uint32_t good = 0;
    for (uint32_t b = 1024 * zone;; ++b) {
        if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
        if (good++ == index) return b;
    }
}

TEST(Zone1000, MapsEachZoneOntoItsOwnBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;                       // on DUT index 1
        std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical on DUT 1
    } cases[] = {
        {"no bad blocks", {}, {{0, 0}, {1000, 1000}, {1001, 1024}, {2000, 2023}}},
        {"bad 1030 shifts within zone 1", {1030}, {{1007, 1031}, {1006, 1029}, {2000, 2024}}},
        {"zone 0 bad blocks stay in zone 0", {5}, {{4, 4}, {5, 6}, {1000, 1001}, {1001, 1024}}},
        {"a run of bad blocks", {1024, 1025, 1027}, {{1001, 1026}, {1002, 1028}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice());
        d.params().image_blocks = 2048;
        d.SetBadBlocks(1, c.bad);
        d.Construct(0x15);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [logical, phys] : c.map) {
            EXPECT_EQ(Translate(d, logical), (Phys{logical <= 1000 ? logical : logical + 23, phys,
                                                   logical <= 1000 ? logical : logical + 23,
                                                   logical <= 1000 ? logical : logical + 23}))
                << logical;
            EXPECT_EQ(phys, Model(logical, c.bad));
        }
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2001u);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2001u);
    }
}

TEST(Zone1000, ProgramsTheImageThroughTheZones) {
    SchemeDriver d(Geometry::ThisDevice(1024));
    d.MakeImage(4);
    d.SetBadBlocks(0, {1, 2});
    d.Construct(0x15);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(1), (Phys{3, 1, 1, 1}));
    EXPECT_TRUE(d.Verify().empty());
}

TEST(Zone1000, FailsASocketWithMoreThan22BadBlocksInAZone) {
    SchemeDriver d(Geometry::ThisDevice());
    d.SetBadBlocks(2, Range(1100, 23));
    d.SetBadBlocks(0, Range(1100, 22));
    d.host().ScriptMisCompare({false});
    d.Construct(0x15);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_TRUE(LogHas(d, "Too many bad blocks in DUT3 (Zone 1: 23 blks)"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    const auto& m = d.host().MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::READ);
    EXPECT_EQ(m.mask, 0x04);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.expected, 1);
}

TEST(Zone1000, ASocketTheHostLetsGoOnDoesNotStopPowerUp) {
    SchemeDriver d(Geometry::ThisDevice());
    d.SetBadBlocks(3, Range(10, 23));
    d.Construct(0x15);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Too many bad blocks in DUT4 (Zone 0: 23 blks)"));
}

TEST(Zone1000, RefusesADeviceWithoutAWholeZone) {
    SchemeDriver d(Geometry::ThisDevice(1023));
    ExpectError(Raised([&] { d.Construct(0x15); }), 553, kFile,
                "Device does not contain the correct number of blocks for this method", 227);
}

TEST(Zone1000, MarkerOffsetOneIsForPagesOf2048WordsOnly) {
    {
        SchemeDriver d(Geometry::ThisDevice());
        d.host().SetFeature("Bad Block Marker Offset", 1);
        const unsigned live = LM_Phapi::AlignedBufLive();
        ExpectError(Raised([&] { d.Construct(0x15); }), 553, kFile,
                    "Invalid setting for \"BB Marker Offset\"", 155);
        EXPECT_EQ(LM_Phapi::AlignedBufLive(), live);
    }
    {
        SchemeDriver d(Geometry::X8_2K());
        d.host().SetFeature("Bad Block Marker Offset", 1);
        d.Construct(0x15);
        EXPECT_EQ(d.mark_offset(), 53u);
    }
    {
        SchemeDriver d(Geometry::ThisDevice());
        d.host().SetFeature("Bad Block Marker Offset", 2);
        d.Construct(0x15);
        EXPECT_EQ(d.mark_offset(), 0u);
    }
}

TEST(Zone1000, TranslationPastTheDeviceIsAnErrorOnAnySocket) {
    SchemeDriver d(Geometry::ThisDevice());
    d.SetBadBlocks(0, Range(1100, 25));  // the zone check fails it, the host goes on
    d.Construct(0x15);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetActiveMask(0xE);
    ExpectError(Raised([&] { Translate(d, 2000); }), 40, kFile, nullptr, 336);
}

}  // namespace

namespace {
TEST(Zone1000, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x15, "1000 Logical Block Skip",
                               "..\\BBMgr_1000_Logical_Block_Skip");
}
}  // namespace
