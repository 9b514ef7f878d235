#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMLC, WithholdsItsPagesOfTheFirstLogicalBlock) {
    ExpectWithheldPages(0x62, {2, 3, 4, 5, 126, 127});
}

TEST(SkipMLC, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0x62, "..\\BBMgr_Skip_MLC", 239); }

TEST(SkipMLC, WritesItsDestructorLine) {
    {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.Construct(0x62);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC: dtor\n"));
}

}  // namespace
