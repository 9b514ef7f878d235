// What the EFS scheme tests share: the layout features and the checks every
// EFS scheme passes alike.
#pragma once
#include "partition_test_support.h"

namespace efstest {
using namespace parttest;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Code partition c, image file-system start i, device file-system start dev_fs.
inline void Layout(SchemeDriver& d, uint32_t c, uint32_t i, uint32_t dev_fs) {
    SetFeatures(d, {{"EFS: Boot/Code Partition Size", c},
                    {"EFS: Image Start block", i},
                    {"EFS: Device Start block", dev_fs}});
}

// Defaults (900, 1023, 1023) on an 1100-block device: padding of 123 blocks,
// deselected and committed; logical 1023 on block 1023 without bad blocks.
inline void ExpectDefaults(uint32_t id, bool padding_placed) {
    SchemeDriver d(Geometry::ThisDevice(1100));
    d.params().image_blocks = 1050;
    d.Construct(id);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Deselected(d, 1050), Range(900, 123));
    EXPECT_EQ(Translate(d, 1023), (Phys{1023, 1023, 1023, 1023}));
    EXPECT_EQ(Translate(d, 899)[0], 899u);
    EXPECT_EQ(Translate(d, 900)[0], padding_placed ? 900u : kNone);
    EXPECT_EQ(Translate(d, 1049)[0], 1049u);
}

// A small layout programmed through the driver: code 0-3, padding 4-5, file
// system from image block 6 on device block 10.
inline void ExpectSmallLayoutProgrammed(uint32_t id) {
    SchemeDriver d(Geometry::ThisDevice(32));
    d.MakeImage(16);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(1, {2});
    d.SetBadBlocks(2, {11, 12});
    Layout(d, 4, 6, 10);
    d.Construct(id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.count(4), 0u);
    EXPECT_EQ(d.placement().blocks.count(5), 0u);
    EXPECT_EQ(d.placement().blocks.at(3), (Phys{3, 4, 3, 3}));
    EXPECT_EQ(d.placement().blocks.at(6), (Phys{10, 10, 10, 10}));
    EXPECT_EQ(d.placement().blocks.at(7), (Phys{11, 11, 13, 11}));
    EXPECT_EQ(d.placement().blocks.at(15), (Phys{19, 19, 21, 19}));
    EXPECT_TRUE(d.Verify().empty());
}

// Parameter errors: the order check with the scheme's line, and the two
// settings the layout cannot take.
inline void ExpectParameterErrors(uint32_t id, const char* file, int order_line) {
    struct Case {
        uint32_t c, i, dev_fs;
        int line;
        const char* msg;
    } cases[] = {
        {4, 11, 10, order_line, "Device FS start is less than the Image FS start."},
        {7, 6, 10, -1, "Parameter out of range: EFS: Boot/Code Partition Size"},
        {4, 6, 32, -1, "Parameter out of range: EFS: Device Start block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        SchemeDriver d(Geometry::ThisDevice(32));
        Layout(d, c.c, c.i, c.dev_fs);
        ExpectError(Raised([&] { d.Construct(id); }), 553, file, c.msg, c.line);
    }
}

// Power up with the bad blocks on DUT 0 (socket 4) and a host that stops:
// the line posted, or none.
inline void ExpectCheck(uint32_t id, std::vector<uint32_t> bad, const char* line,
                        uint32_t blocks = 32, uint32_t c = 4, uint32_t i = 6, uint32_t dev_fs = 6) {
    SCOPED_TRACE(line ? line : "passes");
    SchemeDriver d(Geometry::ThisDevice(blocks));
    d.params().image_blocks = 16;
    d.params().blk_bad_max = 6;
    d.SetBadBlocks(0, std::move(bad));
    Layout(d, c, i, dev_fs);
    d.Construct(id);
    d.host().ScriptMisCompare({false});
    if (line == nullptr) {
        EXPECT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(d.host().MisCompares().empty());
        return;
    }
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_EQ(d.host().EventLog().back(), line);
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
}

}  // namespace efstest
