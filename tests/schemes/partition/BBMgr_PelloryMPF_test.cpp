/*
 * Checks that scheme 0xBE follows the shared QMP map, builds its mark table, returns its host
 * memory and is registered as expected, with the helpers of qmp_cases.h doing the work.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kPellory = {0xBE, "..\\BBMgr_PelloryMPF",
                            "Not enough blocks in partition %d on DUT%d \n"};

TEST(PelloryMPF, SharesTheQmpMap) { ExpectTheQmpMap(kPellory, 0xBE); }

TEST(PelloryMPF, KeepsSixtyFourMarkEntriesOnEveryPage) {
    EXPECT_EQ(MarkTable(0xBE, Geometry::ThisDevice(64)), Table(64, {{0, 1}}));
    // Pages of 256 words still get 64 entries here, where scheme 0x1A is expected to build 16.
    EXPECT_EQ(MarkTable(0xBE, {64, 32, 256, 8, 16}), Table(64, {{0, 2}, {5, 2}}));
    EXPECT_EQ(MarkTable(0xBE, Geometry::X8_4K(64),
                        {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 40}}),
              Table(64, {{0, 4}, {40, 4}}));
}

TEST(PelloryMPF, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0xBE, "BBMgr_PelloryMPF: dtor\n");
}

TEST(PelloryMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xBE, "Pellory Multiple Partition style", "..\\BBMgr_PelloryMPF");
}

}  // namespace
