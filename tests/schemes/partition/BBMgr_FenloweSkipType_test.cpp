/*
 * Drives scheme 0xCB through the scheme driver and checks where logical blocks land on each socket
 * and when construction or power up refuses a setup. Four logical blocks live in physical blocks 0
 * to 7; the file system starts at physical block 8, and bad blocks are skipped within each of the
 * two areas separately. Settings, features and bad blocks go into a driver before Construct, and
 * PowerUp comes before the placements are read.
 */
#include <gtest/gtest.h>

#include "partition_test_support.h"

namespace {
using namespace parttest;

const char* const kFile = "..\\BBMgr_FenloweSkipType";
// When this feature is not set, the scheme falls back to a default length; the first test relies
// on that.
const char* const kLength = "Fenlowe FileSystem Partition Length";

TEST(FenloweSkipType, WorkedPlacements) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;     // DUT 0
        std::vector<uint32_t> expect;  // physical of logical 0, 1, ...
    } cases[] = {
        {"no bad blocks", {}, {0, 1, 2, 3, 8, 9, 10}},
        {"bad 1 and 9", {1, 9}, {0, 2, 3, 4, 8, 10, 11}},
        {"bad 0-3 of the first partition", {0, 1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(64);
        // Enters the default length: 64 - 8 - 4 = 52 file system blocks.
        d.params().blk_bad_max = 4;
        d.SetBadBlocks(0, c.bad);
        d.host().ScriptMisCompare({true});
        d.Construct(0xCB);
        ASSERT_EQ(d.PowerUp(), 0);
        for (uint32_t l = 0; l < c.expect.size(); ++l) {
            EXPECT_EQ(Translate(d, l)[0], c.expect[l]) << "logical " << l;
            // DUT 1 has no bad blocks, so its placement must stay unshifted whatever DUT 0 has.
            EXPECT_EQ(Translate(d, l)[1], l < 4 ? l : l + 4) << "logical " << l;
        }
        // The default length: the device less the maximum of bad blocks and
        // the first partition, logical 4 to 55.
        EXPECT_EQ(Deselected(d, 64), Range(56, 8));
        // Even the deselected logical blocks 56 to 63 must translate to an address.
        for (uint32_t l = 0; l < 64; ++l) EXPECT_NE(Translate(d, l)[0], 0xFFFFFFFFu);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_TRUE(d.Verify().empty());
    }
    EXPECT_TRUE(DebugHas("BBMgr_FenloweSkipType: construct\n"));
    EXPECT_TRUE(DebugHas("BBMgr_FenloweSkipType: dtor\n"));
}

TEST(FenloweSkipType, PostsTheSixteenBitWarningAtEveryInitialize) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.Construct(0xCB);
    // Checked without a PowerUp, so the warning has to come from construction.
    EXPECT_TRUE(LogHas(d,
                       "Warning: Mixed style for 16bit device has not been implemented yet. Only "
                       "support remapping function under 16bit mode.\n"));
    SchemeDriver e(Geometry::X8_2K(64));
    e.params().blk_bad_max = 4;
    e.Construct(0xCB);
    EXPECT_TRUE(e.host().EventLog().size() < 2u);
}

TEST(FenloweSkipType, PartitionLimits) {
    struct Case {
        const char* name;
        uint32_t blocks, bad_max, length;
        std::vector<uint32_t> bad;
        const char* line;  // null: the socket passes
    } cases[] = {
        {"five bad in the first partition",
         64,
         8,
         40,
         {1, 2, 3, 5, 7},
         "Not enough blocks in partition 0 on skt 2 \n"},
        {"four bad in the first partition", 64, 8, 40, {1, 2, 3, 5}, nullptr},
        // 64 - 8 - 46 = 10 spare blocks: the limit of partition 1.
        {"eleven bad with ten spare", 64, 12, 46, Range(20, 11),
         "Not enough blocks in partition 1 on skt 2 \n"},
        {"ten bad with ten spare", 64, 12, 46, Range(20, 10), nullptr},
        // 25 spare blocks, 40 allowed on the device: the spare blocks hold.
        {"more bad than spare blocks", 2048, 40, 2015, Range(100, 26),
         "Not enough blocks in partition 1 on skt 2 \n"},
        {"as many bad as spare blocks", 2048, 40, 2015, Range(100, 25), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(c.blocks));
        d.params().image_blocks = c.blocks;
        d.params().blk_bad_max = c.bad_max;
        d.host().SetFeature(kLength, c.length);
        d.SetBadBlocks(2, c.bad);
        d.Construct(0xCB);
        if (c.line == nullptr) {
            EXPECT_EQ(d.PowerUp(), 0);
            EXPECT_TRUE(d.host().MisCompares().empty());
            // The file system's length plus the first partition's four logical blocks must all
            // land inside the device.
            for (uint32_t l = 0; l < c.length + 4; ++l) ASSERT_LT(Translate(d, l)[2], c.blocks);
            continue;
        }
        // Two scripted answers: the first PowerUp uses true and goes on, the second uses false and
        // stops.
        d.host().ScriptMisCompare({true, false});
        EXPECT_EQ(d.PowerUp(), 0);  // the host went on
        EXPECT_EQ(d.host().EventLog().back(), c.line);
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        // Bit 2 alone, for socket 2.
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
        EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
        // A host that asks to stop ends the power up.
        d.SetActiveMask(0xF);
        EXPECT_EQ(d.PowerUp(), 1);
    }
}

TEST(FenloweSkipType, AFileSystemLongerThanItsPartitionIsRefused) {
    SchemeDriver d(Geometry::ThisDevice(64));
    // Only 64 - 8 = 56 blocks follow the first partition, so 57 is one too many, while 56 is
    // accepted with no spare block left.
    d.host().SetFeature(kLength, 57);
    ExpectError(Raised([&] { d.Construct(0xCB); }), 553, kFile,
                "Parameter out of range: Fenlowe FileSystem Partition Length");
    SchemeDriver e(Geometry::ThisDevice(64));
    e.host().SetFeature(kLength, 56);
    e.Construct(0xCB);
    EXPECT_EQ(Deselected(e, 64), Range(60, 4));  // logical 4 to 59 hold the file system
}

TEST(FenloweSkipType, NoHostMemoryForTheMapsIsAnError) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().FailMemAllocFrom(1);
    // The failure must surface from construction itself, before any PowerUp.
    EXPECT_EQ(Raised([&] { d.Construct(0xCB); }).code, 31u);
}

TEST(FenloweSkipType, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xCB, "Mixed style Multiple Partition", kFile);
}

}  // namespace
