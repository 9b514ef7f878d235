#include "schemes/partition/BBMgr_GenericMPF.h"

#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kGeneric = {0x74,
                            "..\\BBMgr_GenericMPF",
                            "Not enough blocks in partition %d on DUT%d \n",
                            "QMP Partition",
                            1,
                            {},
                            false};

TEST(GenericMPF, PlacesTheWorkedPartition) { ExpectWorkedExample(kGeneric); }
TEST(GenericMPF, MapsNoBlockOutsideItsPartition) { ExpectNoBlockOutsideItsPartition(kGeneric); }
TEST(GenericMPF, PlacesRandomBadBlocksAsTheModel) { ExpectRandomPlacementAsTheModel(kGeneric, 74); }
TEST(GenericMPF, RefusesLayoutsItCannotMap) { ExpectRefusedLayouts(kGeneric); }
TEST(GenericMPF, RequiresEveryPartitionFeature) { ExpectRequiredFeatures(kGeneric); }
TEST(GenericMPF, EndAtTheDeviceSizeIsRefused) { ExpectEndAtTheDeviceRefused(kGeneric); }
TEST(GenericMPF, ProgramsAndVerifiesThroughTheMaps) { ExpectProgramAndVerify(kGeneric); }

// [100, 199] with 98 image blocks: bad 150 and 151 use the spare room up.
TEST(GenericMPF, PlacesAPartitionWithTwoSpareBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        bool fails;
    } cases[] = {
        {"two bad blocks", {150, 151}, false},
        {"a third one", {150, 151, 180}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(256));
        parttest::SetPartitions(d.host(), {{100, 199, 98}});
        d.SetBadBlocks(0, c.bad);
        d.Construct(0x74);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(Translate(d, 149)[0], 149u);
        EXPECT_EQ(Translate(d, 150)[0], 152u);
        EXPECT_EQ(Translate(d, 197)[0], c.fails ? 0xFFFFFFFFu : 199u);
        EXPECT_EQ(LogHas(d, "Not enough blocks in partition 0 on DUT4 \n"), c.fails);
        EXPECT_EQ(d.host().MisCompares().size(), c.fails ? 1u : 0u);
    }
}

TEST(GenericMPF, SelectsOnlyTheDataBlocksWithOneCommit) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::set<uint32_t> selected;
    } cases[] = {
        {"partitions 2 and 4 used",
         {{kUnused, 0, 0}, {3, 9, 2}, {kUnused, 0, 0}, {20, 30, 3}},
         {3, 4, 20, 21, 22}},
        {"nothing used", {}, {}},
        {"a Start at the device size with no data", {{64, 63, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), c.parts);
        d.Construct(0x74);
        for (uint32_t b = 0; b < 64; ++b)
            EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), c.selected.count(b) > 0) << b;
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 1u);
        ASSERT_EQ(d.PowerUp(), 0);
        // Blocks in no partition's range map to no block.
        for (uint32_t l = 0; l < 64; ++l) {
            bool in_range = false;
            for (const Part& p : c.parts)
                in_range = in_range || (p.start != kUnused && l >= p.start && l <= p.end);
            if (!in_range) {
                EXPECT_EQ(Translate(d, l)[0], 0xFFFFFFFFu) << l;
            }
        }
    }
}

TEST(GenericMPF, HandsItsSevenEntryTableOverOnSmallPagesOnly) {
    struct Case {
        const char* name;
        Geometry g;
        bool handed;
        std::vector<uint16_t> table;
    } cases[] = {
        {"this device", Geometry::ThisDevice(64), false, {1, 0, 0, 0, 0, 1, 15}},
        {"16-bit, 512-byte pages", {64, 32, 256, 8, 16}, true, {1, 0, 0, 0, 0, 1, 15}},
        {"8-bit, 512-byte pages", {64, 32, 512, 16, 8}, true, {3, 0, 0, 0, 0, 3, 15}},
        {"8-bit, 2048-byte pages", Geometry::X8_2K(64), false, {3, 0, 0, 0, 0, 3, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        parttest::SetPartitions(d.host(), {{1, 10, 5}});
        d.Construct(0x74);
        EXPECT_EQ(d.scheme()->HasSpecialBBmark(), c.handed);
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(t, t + 7), c.table);
    }
}

TEST(GenericMPF, ReturnsItsHostMemoryWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    d.Construct(0x74);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_GenericMPF: dtor\n"));
}

TEST(GenericMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x74, "Generic Multiple Partition", "..\\BBMgr_GenericMPF");
}

}  // namespace
