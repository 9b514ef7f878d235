#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kInfinion = {0x88, "..\\BBMgr_InfinionMPF",
                             "Not enough blocks in partition %d on DUT%d \n", "IMP Partition"};

TEST(InfinionMPF, SharesTheQmpMapUnderItsOwnFeatures) { ExpectTheQmpMap(kInfinion, 0x88); }

TEST(InfinionMPF, IgnoresTheQmpFeatures) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    ExpectError(Raised([&] { d.Construct(0x88); }), ERR_ALG_GENERAL, kInfinion.file,
                "Missing parameter: IMP Partition 1 Start");
}

TEST(InfinionMPF, HandsItsFixedTableOverOnLargePagesOnly) {
    struct Case {
        const char* name;
        Geometry g;
        bool handed;
        std::vector<uint16_t> table;
    } cases[] = {
        {"this device", Geometry::ThisDevice(64), true, Table(29, {{0, 2}, {26, 2}, {27, 2}})},
        {"8-bit, 2048-byte pages", Geometry::X8_2K(64), true,
         Table(55, {{0, 4}, {52, 4}, {53, 4}})},
        {"8-bit, 512-byte pages",
         {64, 32, 512, 16, 8},
         false,
         Table(55, {{0, 4}, {52, 4}, {53, 4}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            MarkTable(0x88, c.g, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}},
                      "IMP Partition"),
            c.table);
        SchemeDriver d(c.g);
        parttest::SetPartitions(d.host(), {{1, 10, 5}}, "IMP Partition");
        d.Construct(0x88);
        EXPECT_EQ(d.scheme()->HasSpecialBBmark(), c.handed);
    }
}

TEST(InfinionMPF, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0x88, "BBMgr_InfinionMPF: dtor\n", "IMP Partition");
}

TEST(InfinionMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x88, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF");
}

}  // namespace
