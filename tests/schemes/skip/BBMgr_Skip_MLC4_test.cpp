#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMLC4, WithholdsItsPagesOfTheFirstLogicalBlock) {
    ExpectWithheldPages(0xB0, {4, 5, 6, 7, 8, 9, 126, 127});
}

TEST(SkipMLC4, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0xB0, "..\\BBMgr_Skip_MLC4", 239); }

TEST(SkipMLC4, WritesItsDestructorLine) {
    {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.Construct(0xB0);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC4: dtor\n"));
}

}  // namespace

namespace {
TEST(SkipMLC4, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xB0, "Skip bad blocks MLC4", "..\\BBMgr_Skip_MLC4");
}
}  // namespace
