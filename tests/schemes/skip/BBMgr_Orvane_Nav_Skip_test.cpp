#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Orvane_Nav_Skip";

TEST(OrvaneNav, PlacesTheImageWithThePlainSkip) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(5);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(0, {2, 3});
    d.Construct(0x17);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{4, 2, 2, 2}));
    EXPECT_EQ(d.placement().blocks.at(4), (Phys{6, 4, 4, 4}));
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), nullptr);
    EXPECT_TRUE(d.Verify().empty());
}

TEST(OrvaneNav, Counts) {
    SchemeDriver d(Geometry::ThisDevice());
    d.params().image_blocks = 2048;
    d.Construct(0x17);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2008u);
}

TEST(OrvaneNav, AnInactiveSocketPastTheDeviceIsAnErrorToo) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.SetBadBlocks(2, {14, 15});
    d.Construct(0x17);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetActiveMask(0xB);
    ExpectError(Raised([&] { Translate(d, 14); }), 40, kFile, nullptr, 250);
}

}  // namespace

namespace {
TEST(OrvaneNav, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x17, "Orvane Navigation Skip", "..\\BBMgr_Orvane_Nav_Skip");
}
}  // namespace
