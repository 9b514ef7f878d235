#include "schemes/skip/BBMgr_Qualcomm.h"

#include <gtest/gtest.h>

#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

TEST(BBMgr_Qualcomm, BehavesAsSkip) {
    SchemeDriver d(Geometry::ThisDevice(32));
    d.params().blk_bad_max = 4;
    d.MakeImage(5);
    d.SetBadBlocks(1, {0, 2});
    d.SetBadBlocks(2, {4});
    BadBlockMgr* s = d.Construct(0x06);
    EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s), nullptr);
    d.host().ScriptMisCompare({true});
    EXPECT_EQ(d.PowerUp(), 0);  // block 0 bad on DUT 1: socket 3 fails, the host goes on
    EXPECT_EQ(d.host().EventLog().back(), "Block 0 is bad on Skt3");
    d.Program();
    EXPECT_EQ(s->NumBlocksProgGet(), 5u);
    EXPECT_EQ(d.placement().blocks.at(0)[2], 0u);
    EXPECT_EQ(d.placement().blocks.at(4)[2], 5u);
    EXPECT_EQ(d.placement().blocks.at(4)[0], 4u);
    // DUT 1 left at power up: nothing was programmed there.
    EXPECT_FALSE(d.Programmed(1, 1, 0));
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
}

}  // namespace
