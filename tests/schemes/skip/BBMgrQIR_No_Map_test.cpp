#include <gtest/gtest.h>

#include "qir_cases.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgrQIR_No_Map";

TEST(QirNoMap, FindsNoRowForThisDevice) { ExpectNoRowForThisDevice(0x7F, kFile, 158); }

TEST(QirNoMap, SizesTheBootAreaByGeometry) { ExpectGeometryRows(0x7F); }

TEST(QirNoMap, ReplacesBadBlocksFromTheTopOfTheArea) { ExpectReplacements(0x7F); }

TEST(QirNoMap, MapsEveryBlockToItselfBeforeTheFirstPowerUp) {
    SchemeDriver d(Geometry::X8_2K());
    d.Construct(0x7F);
    EXPECT_EQ(Translate(d, 0), (Phys{0, 0, 0, 0}));
    EXPECT_EQ(Translate(d, 479), (Phys{479, 479, 479, 479}));
}

TEST(QirNoMap, ProgramsTheImageIntoTheArea) {
    SchemeDriver d(Geometry::X8_2K(512));
    d.MakeImage(3);
    d.SetBadBlocks(2, {1});
    d.Construct(0x7F);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(1), (Phys{1, 1, 511, 1}));
    EXPECT_TRUE(d.Verify().empty());
}

TEST(QirNoMap, CountsEveryListedBlockAgainstTheReserve) {
    // 33 listed blocks, one of them above the area: too many for the reserve.
    std::vector<uint32_t> bad = Range(10, 32);
    bad.push_back(1000);
    SchemeDriver d(Geometry::X8_2K());
    d.SetBadBlocks(0, bad);
    d.host().ScriptMisCompare({false});
    d.Construct(0x7F);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_TRUE(LogHas(d, "Too many bad blocks in SKT4 (33 bad blks)"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
    EXPECT_EQ(Translate(d, 10)[0], 511u);  // 32 usable bad blocks still fit the reserve
}

// 33 bad blocks in the usable part cannot all be replaced. The count check has
// already failed the socket; whatever the host answered, the other sockets'
// job goes on (or stops) by the host's word, not by an error for all.
TEST(QirNoMap, ASocketFailedByTheCountCheckDoesNotStopTheOthers) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on);
        SchemeDriver d(Geometry::X8_2K());
        d.params().blk_bad_max = 40;
        d.SetBadBlocks(3, Range(100, 33));
        d.SetBadBlocks(0, {7});
        d.host().ScriptMisCompare({go_on});
        d.Construct(0x7F);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d, "Too many bad blocks in SKT1 (33 bad blks)"));
        EXPECT_EQ(Translate(d, 7)[0], 511u);
        EXPECT_EQ(Translate(d, 100)[3], 511u);
    }
}

}  // namespace

namespace {
TEST(QirNoMap, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x7F, "QIR No Map style", "..\\BBMgrQIR_No_Map");
}
}  // namespace
