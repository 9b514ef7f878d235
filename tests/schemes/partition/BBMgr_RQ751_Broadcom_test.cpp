#include <gtest/gtest.h>

#include "partition_test_support.h"
#include "support/partition_model.h"

namespace {
using namespace parttest;

const char* const kFile = "..\\BBMgr_RQ751_Broadcom";

TEST(RQ751_Broadcom, WorkedRemappings) {
    struct Case {
        const char* name;
        uint32_t blocks;
        std::vector<Part> parts;
        std::vector<uint32_t> bad;            // physical, DUT 1
        std::map<uint32_t, uint32_t> expect;  // logical -> physical on DUT 1
    } cases[] = {
        {"256 MiB",
         2048,
         {{0, 99, 90}, {100, 2047, 1900}},
         {},
         {{0, 2016}, {31, 2047}, {32, 1984}, {100, 100 ^ 2016}, {1024, 992}, {2047, 31}}},
        {"physical 2016 is logical 0",
         2048,
         {{0, 99, 90}},
         {2016},
         {{0, 2017}, {1, 2018}, {89, 2016 ^ 90}}},
        {"bad blocks skip in logical order",
         2048,
         {{0, 99, 90}},
         {2017, 1984},
         {{0, 2016}, {1, 2018}, {30, 2047}, {31, 1985}}},
        {"128 MiB", 1024, {{0, 1023, 1000}}, {}, {{0, 992}, {1023, 31}, {32, 960}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(c.blocks));
        d.MakeImage(4);
        d.params().image_blocks = c.blocks;
        d.SetBadBlocks(1, c.bad);
        SetPartitions(d.host(), c.parts);
        d.Construct(0x56);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [l, p] : c.expect) {
            EXPECT_EQ(Translate(d, l)[1], p) << "logical " << l;
        }
        EXPECT_EQ(Translate(d, 0)[0], c.blocks == 2048 ? 2016u : 992u);
        d.Program(0, 4);
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(d.placement().blocks.at(0)[1], c.expect.at(0));
    }
    EXPECT_TRUE(DebugHas("m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"));
    EXPECT_TRUE(DebugHas("m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"));
    EXPECT_TRUE(DebugHas("BBMgr_RQ751_Broadcom: dtor\n"));
}

TEST(RQ751_Broadcom, SelectionAndUnusedPartitionsInLogicalNumbers) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    d.params().image_blocks = 2048;
    SetPartitions(d.host(), {{10, 19, 5}, {30, 49, 10}});
    d.Construct(0x56);
    ASSERT_EQ(d.PowerUp(), 0);
    std::vector<uint32_t> want = Range(0, 10);
    for (uint32_t b : Range(15, 15)) want.push_back(b);
    for (uint32_t b : Range(40, 2008)) want.push_back(b);
    EXPECT_EQ(Deselected(d, 2048), want);
    EXPECT_EQ(Translate(d, 10)[2], 10u ^ 2016);
    EXPECT_EQ(Translate(d, 9)[2], 0xFFFFFFFFu);
    EXPECT_EQ(Translate(d, 60)[2], 0xFFFFFFFFu);
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
}

TEST(RQ751_Broadcom, BadBlocksCountForTheirLogicalPartition) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    d.params().image_blocks = 2048;
    // Logical 10-19 with room for one bad block: physical 2026 and 2027
    // are logical 10 and 11.
    SetPartitions(d.host(), {{10, 19, 9}});
    d.SetBadBlocks(3, {2026, 2027});
    d.host().ScriptMisCompare({false});
    d.Construct(0x56);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_EQ(d.host().EventLog().back(), "Not enough blocks in partition 0 on DUT1 \n");
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x08);
    // The map stops at the partition's end instead of reaching past it.
    EXPECT_EQ(Translate(d, 17)[3], 19u ^ 2016);
    EXPECT_EQ(Translate(d, 18)[3], 0xFFFFFFFFu);
}

TEST(RQ751_Broadcom, ParameterErrors) {
    {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetPartitions(d.host(), {{0, 2049, 10}});
        ExpectError(Raised([&] { d.Construct(0x56); }), 553, kFile,
                    "Partition End Address exceeds device size.");
    }
    {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetPartitions(d.host(), {{0, 20, 10}});
        d.host().ClearFeature("QMP Partition 7 Length");
        ExpectError(Raised([&] { d.Construct(0x56); }), 553, kFile,
                    "Missing parameter: QMP Partition 7 Length");
    }
    {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetPartitions(d.host(), {{0, 20, 10}, {15, 40, 10}});
        EXPECT_EQ(Raised([&] { d.Construct(0x56); }).code, 553u);
    }
    {
        // 8 MiB: the exclusive-or leads past the device.
        SchemeDriver d(Geometry::ThisDevice(64));
        SetPartitions(d.host(), {{0, 20, 10}});
        EXPECT_EQ(Raised([&] { d.Construct(0x56); }).code, 40u);
    }
}

TEST(RQ751_Broadcom, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x56, "BroadCom XOR Remapping", kFile);
}

}  // namespace
