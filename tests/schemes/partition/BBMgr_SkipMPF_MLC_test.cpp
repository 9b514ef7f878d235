#include <gtest/gtest.h>

#include "../skip/blank_page_cases.h"
#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kMlc = {0x99, "..\\BBMgr_SkipMPF_MLC",
                        "Not enough blocks in partition %d on DUT%d \n"};

TEST(SkipMPF_MLC, SharesTheQmpMap) { ExpectTheQmpMap(kMlc, 0x99); }

TEST(SkipMPF_MLC, KeepsSixtyFourMarkEntries) {
    EXPECT_EQ(MarkTable(0x99, Geometry::ThisDevice(64)), Table(64, {{0, 1}}));
}

// Image block 3 of partition [2, 9], on block 4 of DUT index 1 where block
// 3 is bad.
TEST(SkipMPF_MLC, LeavesBlankPagesUnprogrammedWhileTheHostPrograms) {
    ExpectBlankPagesLeftOutWhileProgramming(0x99, 16, 8, 3, 1, [](SchemeDriver& d) {
        parttest::SetPartitions(d.host(), {{2, 9, 5}});
        d.SetBadBlocks(1, {3});
    });
}

TEST(SkipMPF_MLC, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0x99, "BBMgr_SkipMPF_MLC: dtor\n");
}

TEST(SkipMPF_MLC, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x99, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC");
}

}  // namespace
