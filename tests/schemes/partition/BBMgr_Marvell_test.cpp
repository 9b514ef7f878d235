/*
 * Runs scheme 0x69 through the shared helpers: partition map, mark table, block selection,
 * teardown and registration. kMarvell carries the file name and error text for the map test alone;
 * the other tests pass the id themselves.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kMarvell = {0x69, "..\\BBMgr_Marvell",
                            "Not enough blocks in partition %d on DUT%d \n"};

TEST(Marvell, SharesTheQmpMap) { ExpectTheQmpMap(kMarvell, 0x69); }

TEST(Marvell, HasAFixedSevenEntryTableAndIgnoresTheMarkFeatures) {
    const std::vector<std::pair<std::string, uint32_t>> mark = {
        {"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}};
    EXPECT_EQ(MarkTable(0x69, Geometry::ThisDevice(64), mark),
              (std::vector<uint16_t>{2, 0, 0, 0, 0, 2, 15}));
    // The same features as above now go with 4 instead of 2, so the first and sixth entries follow
    // the geometry.
    EXPECT_EQ(MarkTable(0x69, Geometry::X8_2K(64), mark),
              (std::vector<uint16_t>{4, 0, 0, 0, 0, 4, 15}));
}

// The list is committed once, after the whole pass; a used partition 16
// leaves no block after its data selected, as every other last partition.
TEST(Marvell, SwitchesOffTheTailWithOneCommit) {
    struct Case {
        const char* name;
        uint32_t used;
    } cases[] = {{"all sixteen used", 16}, {"partitions 1 to 3 used", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Part> parts;
        // Partition p spans blocks 4p to 4p+3 with a length of 2. With three used, just 0, 1, 4,
        // 5, 8 and 9 stay selected; with sixteen, 64 to 79 still lie outside.
        for (uint32_t p = 0; p < c.used; ++p) parts.push_back({p * 4, p * 4 + 3, 2});
        SchemeDriver d(Geometry::ThisDevice(80));
        parttest::SetPartitions(d.host(), parts);
        d.Construct(0x69);
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 1u);
        for (uint32_t b = 0; b < 80; ++b)
            EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < c.used * 4 && b % 4 < 2) << b;
    }
}

TEST(Marvell, ReturnsItsHostMemoryWhenDestroyed) { ExpectDestroyed(0x69, "BBMgr_Marvell: dtor\n"); }

TEST(Marvell, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x69, "Marvell File System", "..\\BBMgr_Marvell");
}

}  // namespace
