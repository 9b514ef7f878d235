#include <gtest/gtest.h>

#include "partition_test_support.h"

namespace {
using namespace parttest;

const char* const kFile = "..\\BBMgr_MTK_MTD_MP";
constexpr uint32_t kBlock = 128 * 1024;  // main-area bytes of a block

void SetPartition(SchemeDriver& d, int i, uint32_t start, uint32_t size) {
    d.host().SetFeature("Partition " + std::to_string(i) + " Physical Start", start);
    d.host().SetFeature("Partition " + std::to_string(i) + " Data Size", size);
}

TEST(MTK_MTD_MP, WorkedPlacements) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT 1
        std::map<uint32_t, uint32_t> expect;
    } cases[] = {
        {"no bad blocks", {}, {{0, 0}, {3, 3}, {9, 9}, {10, 16}, {14, 20}}},
        // Counted from block 0: a bad block of partition 0 moves partition 1 too.
        {"bad 3", {3}, {{2, 2}, {3, 4}, {9, 10}, {10, 17}, {14, 21}}},
        {"bad 17", {17}, {{9, 9}, {10, 16}, {11, 18}, {14, 21}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(20);
        d.params().blk_bad_max = 4;
        SetPartition(d, 0, 0, 10 * kBlock);
        SetPartition(d, 1, 0x200000, 5 * kBlock + 100);
        d.SetBadBlocks(1, c.bad);
        d.Construct(0xD5);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [l, p] : c.expect) {
            EXPECT_EQ(Translate(d, l)[1], p) << "logical " << l;
            EXPECT_EQ(Translate(d, l)[0], l < 10 ? l : l + 6);  // no bad blocks there
        }
        EXPECT_EQ(Deselected(d, 20), Range(15, 5));
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_TRUE(d.Verify().empty());
        EXPECT_TRUE(LogHas(d, "Partition #1: PhyStartBlock#16, DataStartBlock#10, DataBlocks#5\n"));
    }
    EXPECT_TRUE(DebugHas("BBMgr_MTK_MTD_MP: ctor\n"));
    EXPECT_TRUE(DebugHas("BBMgr_MTK_MTD_MP::Initialize()\n"));
    EXPECT_TRUE(DebugHas("BBMgr_MTK_MTD_MP: dtor\n"));
}

TEST(MTK_MTD_MP, NoParametersDeselectsEveryBlock) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(8);
    d.Construct(0xD5);
    EXPECT_EQ(Deselected(d, 64), Range(0, 8));  // below NumBlocksProgGet only
    const std::vector<std::string> log(d.host().EventLog().begin() + 1, d.host().EventLog().end());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Please note data blocks should be continuously allocated, NO padding "
                       "data!!!!\n",
                       "Please note FW >= 5.35.00 required!!!!\n"}));
}

TEST(MTK_MTD_MP, PartialBlocksAndUnusedEntries) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(12);
    SetPartition(d, 0, 0, 300 * 1024);  // two whole blocks, the rest not programmed
    d.host().SetFeature("Partition 1 Data Size", 100 * 1024);  // no block
    d.host().SetFeature("Partition 2 Data Size", 3 * kBlock);  // no start: unused, still counted
    SetPartition(d, 3, 8 * kBlock, 4 * kBlock);
    d.Construct(0xD5);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Deselected(d, 12), (std::vector<uint32_t>{2, 3, 4, 9, 10, 11}));
    EXPECT_EQ(Translate(d, 1)[0], 1u);
    EXPECT_EQ(Translate(d, 5)[0], 8u);
    EXPECT_EQ(Translate(d, 8)[3], 11u);
    ExpectError(Raised([&] { Translate(d, 3); }), 40, kFile, nullptr);
    EXPECT_TRUE(DebugHas("blk = #3, doesn't belongs to any partition!\n"));
}

TEST(MTK_MTD_MP, PlacementPastTheDeviceIsAnError) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().image_blocks = 64;
    d.params().blk_bad_max = 4;
    SetPartition(d, 0, 60 * kBlock, 4 * kBlock);
    d.SetBadBlocks(2, {10});
    d.Construct(0xD5);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2)[2], 63u);
    d.SetActiveMask(0x3);  // the socket left the job: still refused
    ExpectError(Raised([&] { Translate(d, 3); }), 40, kFile, nullptr);
    EXPECT_TRUE(
        DebugHas("blk = #3, dut = #2, translated_block_nums#64 OVER RANGE as >= #64 blcks\n"));
}

TEST(MTK_MTD_MP, OverlappingPartitionsAreRefused) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetPartition(d, 0, 0, 10 * kBlock);
    SetPartition(d, 1, 9 * kBlock, 5 * kBlock);
    ExpectError(Raised([&] { d.Construct(0xD5); }), 553, kFile,
                "Parameter out of range: Partition 1 Physical Start");
    SchemeDriver e(Geometry::ThisDevice(64));
    SetPartition(e, 0, 0, 10 * kBlock);
    SetPartition(e, 1, 10 * kBlock, 5 * kBlock);
    e.Construct(0xD5);
}

TEST(MTK_MTD_MP, IsRegisteredUnderItsIdNameAndFile) { ExpectRegistered(0xD5, "MTK_MTD_MP", kFile); }

}  // namespace
