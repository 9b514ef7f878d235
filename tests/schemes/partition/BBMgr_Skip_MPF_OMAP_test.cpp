#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kOmap = {0xD9, "..\\BBMgr_Skip_MPF_OMAP",
                         "Not enough blocks in partition %d on SKT %d \n"};

TEST(SkipMPF_OMAP, SharesTheQmpMap) { ExpectTheQmpMap(kOmap, 0xD9); }

TEST(SkipMPF_OMAP, SizesItsMarkTableByTheMainArea) {
    EXPECT_EQ(MarkTable(0xD9, Geometry::ThisDevice(64)), Table(64, {{0, 1}}));
    EXPECT_EQ(MarkTable(0xD9, {64, 32, 256, 8, 16}), Table(16, {{0, 2}, {5, 2}}));
    EXPECT_EQ(MarkTable(0xD9, Geometry::X8_4K(64)), Table(224, {{0, 3}}));
    EXPECT_EQ(MarkTable(0xD9, Geometry::ThisDevice(64),
                        {{"Special BB Mark Valid", 1},
                         {"Bad Block Marker Offset", 3},
                         {"Bad Block Mark Masks", 2}}),
              Table(64, {{0, 6}, {3, 6}}));
}

TEST(SkipMPF_OMAP, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0xD9, "BBMgr_Skip_MPF_OMAP: dtor\n");
}

TEST(SkipMPF_OMAP, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xD9, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP");
}

}  // namespace
