#include <gtest/gtest.h>

#include <typeinfo>

#include "schemes/skip/BBMgr_Skip.h"
#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

TEST(BBMgr_Skip_Atmel_Largepage, BuildsThePlainSkipScheme) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.params().blk_bad_max = 2;
    d.MakeImage(3);
    d.SetBadBlocks(0, {1});
    BadBlockMgr* s = d.Construct(0xB5);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    EXPECT_EQ(d.host().EventLog(),
              (std::vector<std::string>{"Bad blocking scheme = Skip with Atmel BBM Largepage"}));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.placement().blocks.at(1)[0], 2u);
    EXPECT_EQ(d.placement().blocks.at(2)[0], 3u);
}

}  // namespace
