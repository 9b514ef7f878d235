/*
 * Checks scheme 0x09, which maps a code partition, padding and a file system, each socket going
 * around its own bad blocks. Layout or the defaults place the areas, Construct and PowerUp prepare
 * the map, and Translate gives the device block for an image block on each socket.
 */
#include "schemes/partition/BBMgr_QualcommEFS.h"

#include <gtest/gtest.h>

#include "efs_cases.h"

namespace {
using namespace efstest;

const char* const kFile = "..\\BBMgr_QualcommEFS";

TEST(QualcommEFS, Defaults) { ExpectDefaults(0x09, false); }

TEST(QualcommEFS, CodePartitionSkipsItsBadBlocks) {
    SchemeDriver d(Geometry::ThisDevice(1100));
    d.params().image_blocks = 1050;
    d.SetBadBlocks(3, {3, 4});
    BadBlockMgr* s = d.Construct(0x09);
    EXPECT_NE(dynamic_cast<BBMgr_QualcommEFS*>(s), nullptr);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2)[3], 2u);
    // Blocks 3 and 4 are bad on socket 3, so code from image block 3 on moves up by two: 3 to 5
    // and 899 to 901. The entry of 1023 is not moved by them.
    EXPECT_EQ(Translate(d, 3)[3], 5u);
    EXPECT_EQ(Translate(d, 899)[3], 901u);
    EXPECT_EQ(Translate(d, 1023)[3], 1023u);
    EXPECT_EQ(Translate(d, 1022)[3], kNone);  // padding: the entry of 1022 itself
}

TEST(QualcommEFS, SmallLayoutProgrammed) { ExpectSmallLayoutProgrammed(0x09); }

TEST(QualcommEFS, ParameterErrors) { ExpectParameterErrors(0x09, kFile, 129); }

TEST(QualcommEFS, SocketChecks) {
    ExpectCheck(0x09, {6}, "Device FS Start block is bad on DUT 4.");
    ExpectCheck(0x09, {1, 2, 3},
                "There are too many bad blocks before the FS start on the device need:2 blocks "
                "of padding on DUT4 \n");
    ExpectCheck(0x09, {1, 2, 7}, nullptr);
}

TEST(QualcommEFS, PaddingTakesTheEntryOfTheLastPaddingBlock) {
    // No padding in the image: a block past the file system is unmapped and
    // takes the entry of the block before the file system, the last code block.
    SchemeDriver d(Geometry::ThisDevice(32));
    d.params().image_blocks = 16;
    d.params().blk_bad_max = 4;
    Layout(d, 6, 6, 10);
    d.Construct(0x09);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 5)[0], 5u);
    EXPECT_EQ(Translate(d, 30)[0], 5u);
    // A device of 32 blocks ends at block 31, so 32 is the first one refused.
    EXPECT_EQ(Raised([&] { Translate(d, 32); }).code, 40u);
}

TEST(QualcommEFS, AFileSystemRunningOffTheDeviceIsAnError) {
    SchemeDriver d(Geometry::ThisDevice(32));
    d.params().image_blocks = 28;
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(1, {29});
    Layout(d, 4, 6, 10);
    d.Construct(0x09);
    ASSERT_EQ(d.PowerUp(), 0);
    // The file system is at 6 in the image and 10 on the device. Image block 26 would be at 30,
    // and the bad block 29 moves it to 31, the last block; 27 has none left.
    EXPECT_EQ(Translate(d, 26)[1], 31u);
    ExpectError(Raised([&] { Translate(d, 27); }), 40, kFile, nullptr);
}

TEST(QualcommEFS, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x09, "Qualcomm MSM6100 EFS style", kFile);
}

}  // namespace
