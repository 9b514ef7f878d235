#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMLC2, WithholdsItsPagesOfTheFirstLogicalBlock) {
    ExpectWithheldPages(0x8A, {4, 5, 6, 7, 8, 9, 126, 127});
}

TEST(SkipMLC2, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0x8A, "..\\BBMgr_Skip_MLC2", 239); }

TEST(SkipMLC2, WritesItsDestructorLine) {
    {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.Construct(0x8A);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC2: dtor\n"));
}

}  // namespace

namespace {
TEST(SkipMLC2, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x8A, "Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2");
}
}  // namespace
