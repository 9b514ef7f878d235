#include <gtest/gtest.h>

#include <algorithm>

#include "ose/ose_sim.h"
#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

TEST(BBMgr_Block0OnlyType, OnlyBlockZeroStaysSelected) {
    for (uint32_t blocks : {2u, 3u, 16u}) {
        SCOPED_TRACE(blocks);
        SchemeDriver d(Geometry::ThisDevice(blocks));
        d.host().SectorSelSet(SECTOR_LIST_PROGRAM, 0, false);
        d.host().SectorSelUpdate();
        ose::clear_debug();
        BadBlockMgr* s = d.Construct(0xD1);
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 0));
        // The last block too: left selected it would be programmed, and with
        // any bad block listed it would translate past the device.
        for (uint32_t b = 1; b < blocks; ++b)
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << b;
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_ERASE, 1));
        EXPECT_EQ(s->NumBlocksProgGet(), blocks);
        auto lines = ose::debug_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_Block0OnlyType: construct\n"),
                  lines.end());
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   return l.rfind("*******StdNand was built at ", 0) == 0 &&
                                          l.size() == 28 + 8 + 20;
                               }),
                  lines.end());
    }
}

TEST(BBMgr_Block0OnlyType, ProgramsBlockZeroAloneWithBadBlocksAround) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.params().blk_bad_max = 4;
    d.MakeImage(16);
    d.SetBadBlocks(0, {3, 15});
    d.SetBadBlocks(2, {1});
    d.Construct(0xD1);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    ASSERT_EQ(d.placement().blocks.size(), 1u);
    EXPECT_EQ(d.placement().blocks.at(0)[0], 0u);
    EXPECT_TRUE(d.flags().clean());
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(ose::debug_lines(),
              (std::vector<std::string>{"BBMgr_Block0OnlyType: dtor\n", "BBMgr_Skip: dtor\n",
                                        "BadBlockMgr: dtor\n"}));
}

}  // namespace
