#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMLC5, WithholdsItsPagesOfTheFirstLogicalBlock) {
    ExpectWithheldPages(0xBA, {4, 5, 6, 7, 8, 9, 126, 127});
}

TEST(SkipMLC5, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0xBA, "..\\BBMgr_Skip_MLC5", 239); }

TEST(SkipMLC5, WritesItsDestructorLine) {
    {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.Construct(0xBA);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC5: dtor\n"));
}

}  // namespace

namespace {
TEST(SkipMLC5, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xBA, "Skip bad blocks MLC5", "..\\BBMgr_Skip_MLC5");
}
}  // namespace
