/*
 * Checks how scheme 0xA9 applies a configurable bad-block allowance to a boot area of blocks 0 to
 * 511, whose top 32 blocks are the reserve. Each test here sets features and bad blocks before
 * Construct and then powers up, or leaves that to the shared QIR helpers.
 */
#include <gtest/gtest.h>

#include "qir_cases.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgrQIR_No_Map_Config";
const char* const kAllowed = "# of Allowable Bad Blocks in Boot Area";

TEST(QirNoMapConfig, FindsNoRowForThisDevice) { ExpectNoRowForThisDevice(0xA9, kFile, 162); }

TEST(QirNoMapConfig, SizesTheBootAreaByGeometry) { ExpectGeometryRows(0xA9); }

TEST(QirNoMapConfig, ReplacesBadBlocksFromTheTopOfTheArea) { ExpectReplacements(0xA9); }

// Bad blocks within the reserve count too: 500 and 511 bring the last case to 4 against 3 allowed.
TEST(QirNoMapConfig, CountsOnlyTheBadBlocksInsideTheArea) {
    struct Case {
        const char* name;
        int allowed;  // -1: feature absent (the row's 32)
        std::vector<uint32_t> bad;
        bool fails;
        const char* line;
    } cases[] = {
        {"32 inside and one above", -1,
         [] {
             // Blocks 10 to 41 exactly meet the row's limit of 32, which passes; 1000 lies above
             // the area.
             auto v = Range(10, 32);
             v.push_back(1000);
             return v;
         }(),
         false, nullptr},
        {"none allowed, one inside",
         0,
         {300},
         true,
         "Too many bad blocks in Boot Storage Area of SKT3 (1 bad blks)"},
        {"none allowed, one above", 0, {600}, false, nullptr},
        {"three allowed, four inside",
         3,
         {1, 2, 500, 511},
         true,
         "Too many bad blocks in Boot Storage Area of SKT3 (4 bad blks)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::X8_2K());
        // Zero is a real limit, so only -1 leaves the feature unset.
        if (c.allowed >= 0) d.host().SetFeature(kAllowed, uint32_t(c.allowed));
        d.SetBadBlocks(1, c.bad);
        d.host().ScriptMisCompare({false});
        d.Construct(0xA9);
        EXPECT_EQ(d.PowerUp(), c.fails ? 1 : 0);
        EXPECT_EQ(d.host().MisCompares().size(), c.fails ? 1u : 0u);
        if (c.line) {
            EXPECT_TRUE(LogHas(d, c.line));
        }
    }
}

// Block 5 exceeds the allowance of 0, but with no stop scripted power up returns 0 and the block
// is still replaced.
TEST(QirNoMapConfig, TheMapStillUsesTheRowsReserve) {
    SchemeDriver d(Geometry::X8_2K());
    d.host().SetFeature(kAllowed, 0);
    d.SetBadBlocks(2, {5});
    d.Construct(0xA9);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 5)[2], 511u);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 480u);
}

// More bad blocks allowed than the reserve holds: the count check passes, so
// a replacement below the reserve is an error for the whole power up.
TEST(QirNoMapConfig, RunningOutOfReserveIsAnError) {
    SchemeDriver d(Geometry::X8_2K());
    d.host().SetFeature(kAllowed, 40);
    // Blocks 100 to 132 need 33 replacements; 511 down to 480 supply 32, and the next would be
    // 479, a data block.
    d.SetBadBlocks(0, Range(100, 33));
    d.Construct(0xA9);
    ExpectError(Raised([&] { d.PowerUp(); }), 40, kFile, "Too many bad blocks in Device", 351);
}

}  // namespace

namespace {
TEST(QirNoMapConfig, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xA9, "QIR No Map Config style", "..\\BBMgrQIR_No_Map_Config");
}
}  // namespace
