#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMonahansECC, PlacesAndCountsAsThePlainSkip) {
    ExpectPlainSkip(0xC0, "..\\BBMgr_Skip_Monahans_ECC", 239);
}

TEST(SkipMonahansECC, EveryPageComesFromTheImageAsItIs) {
    SchemeDriver d(Geometry::ThisDevice(8));
    d.MakeImage(2);
    d.SetBadBlocks(0, {1});
    d.Construct(0xC0);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().pages.size(), 2u * 64);
    for (const auto& [key, src] : d.placement().pages)
        for (int n = 0; n < 4; ++n) EXPECT_EQ(src[n].kind, schemetest::PageSource::IMAGE);
    EXPECT_EQ(d.RawPage(0, 2, 5), d.RawPage(1, 1, 5));
    EXPECT_TRUE(d.Verify().empty());
}

}  // namespace

namespace {
TEST(SkipMonahansECC, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xC0, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC");
}
}  // namespace
