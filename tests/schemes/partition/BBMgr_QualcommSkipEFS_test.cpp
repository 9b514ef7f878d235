#include <gtest/gtest.h>

#include "efs_cases.h"

namespace {
using namespace efstest;

const char* const kFile = "..\\BBMgr_QualcommSkipEFS";

TEST(QualcommSkipEFS, Defaults) { ExpectDefaults(0x2B, true); }

TEST(QualcommSkipEFS, ABadFileSystemStartIsSkipped) {
    SchemeDriver d(Geometry::ThisDevice(1100));
    d.params().image_blocks = 1050;
    d.SetBadBlocks(2, {1023});
    d.Construct(0x2B);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 1023), (Phys{1023, 1023, 1024, 1023}));
}

TEST(QualcommSkipEFS, SmallLayoutProgrammed) { ExpectSmallLayoutProgrammed(0x2B); }

TEST(QualcommSkipEFS, ParameterErrors) { ExpectParameterErrors(0x2B, kFile, 135); }

TEST(QualcommSkipEFS, PaddingUpToTheFileSystemStart) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t pad4, pad5;  // physical blocks of the padding blocks
    } cases[] = {
        {"room for both", {1, 2}, 6, 7},
        {"a bad block among them", {1, 2, 6}, 7, kNone},
        {"the code partition reaches the start", {1, 2, 3, 4}, kNone, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(32));
        d.params().image_blocks = 16;
        d.params().blk_bad_max = 6;
        d.SetBadBlocks(0, c.bad);
        Layout(d, 4, 6, 8);
        d.Construct(0x2B);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(Translate(d, 4)[0], c.pad4);
        EXPECT_EQ(Translate(d, 5)[0], c.pad5);
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_ERASE, 4), c.pad4 != kNone);
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_ERASE, 5), c.pad5 != kNone);
        EXPECT_EQ(Translate(d, 6)[0], 8u);
    }
    // One more bad block at or below the file-system start fails the socket.
    ExpectCheck(0x2B, {1, 2, 3, 4, 8},
                "There are too many bad blocks before the FS start on the device need:4 blocks "
                "of padding on DUT4 \n",
                32, 4, 6, 8);
    ExpectCheck(0x2B, {1, 2, 3, 4, 9}, nullptr, 32, 4, 6, 8);
}

TEST(QualcommSkipEFS, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x2B, "Qualcomm MSM EFS Skip", kFile);
}

}  // namespace
