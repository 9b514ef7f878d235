#include <gtest/gtest.h>

#include "refused_range_cases.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Skip_Marrowby";

TEST(Marrowby, RefusesThisDevice) { ExpectRefusesThisDevice(0x58, kFile, 166); }

TEST(Marrowby, RefusesABadBlockAmongTheFirstTen) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.Construct(0x58);
    EXPECT_TRUE(DebugHas("BBMgr_TesselMP::Initialize ()\n"));
    ExpectRefusal(d, "BBMgr_Skip_Marrowby", 9, 0, 9, 10);
    EXPECT_EQ(Translate(d, 10)[1], 11u);
}

TEST(Marrowby, BlockZeroIsRefusedToo) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.Construct(0x58);
    ExpectRefusal(d, "BBMgr_Skip_Marrowby", 0, 0, 9, 20);
}

TEST(Marrowby, AHostThatStopsEndsThePowerUp) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.SetBadBlocks(0, {3});
    d.SetBadBlocks(2, {3});
    d.host().ScriptMisCompare({true, false});
    d.Construct(0x58);
    EXPECT_EQ(d.PowerUp(), -2);  // ReportBadBlock answered nonzero
    ASSERT_EQ(d.host().MisCompares().size(), 2u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
    EXPECT_EQ(d.host().MisCompares()[1].mask, 0x04);
}

TEST(Marrowby, PostsFoundAndListedCounts) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.SetBadBlocks(0, {4, 20, 30});
    d.Construct(0x58);
    ASSERT_EQ(d.PowerUp(), 0);
    // The refusal took the socket out of the job; its list still shows.
    EXPECT_TRUE(LogHas(d, "Skt4 bad blocks= <disabled>  20, 30,"));
    EXPECT_EQ(d.scheme()->m_bad_blk_found[0], 3u);
    EXPECT_EQ(d.scheme()->m_bad_blk_listed[0], 2u);
}

TEST(Marrowby, PlacesTheImageAroundListedBlocks) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.MakeImage(4);
    d.SetBadBlocks(3, {12, 13});
    d.params().blk_bad_max = 4;
    d.Construct(0x58);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(10, 2);
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(Translate(d, 12), (Phys{12, 12, 12, 14}));
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 4u);
    d.params().image_blocks = 64;
}

TEST(Marrowby, TranslationPastTheDeviceIsAnErrorOnAnySocket) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.SetBadBlocks(2, {62, 63});
    d.Construct(0x58);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetActiveMask(0x3);
    ExpectError(Raised([&] { Translate(d, 62); }), 40, kFile, nullptr, 370);
}

}  // namespace

namespace {
TEST(Marrowby, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x58, "Skip_Marrowby", "..\\BBMgr_Skip_Marrowby");
}
}  // namespace
