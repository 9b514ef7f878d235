#include <gtest/gtest.h>

#include "blank_page_cases.h"
#include "mlc_cases.h"

namespace {
using namespace skiptest;

TEST(SkipMLC3, LeavesBlankPagesUnprogrammedWhileTheHostPrograms) {
    ExpectBlankPagesLeftOutWhileProgramming(0x8B, 8, 2, 0, 0);
}

TEST(SkipMLC3, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0x8B, "..\\BBMgr_Skip_MLC3", 256); }

TEST(SkipMLC3, ReleasesItsBlankPage) {
    {
        SchemeDriver d(Geometry::ThisDevice(8));
        d.Construct(0x8B);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC3: dtor\n"));
}

}  // namespace

namespace {
TEST(SkipMLC3, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x8B, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3");
}
}  // namespace
