#include <gtest/gtest.h>

#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

constexpr const char* kFile = "..\\BBMgr_TI_XL_FFX3";
constexpr uint32_t M = 0x7FFFFFFF, B = 0x7FFFFFFE;

TEST(TiXlFfx3, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x8D, "TI X-Loader and FFX3.0", kFile);
}

// The default layout on a whole-device image: image 1 in 0-51, image 2 in
// 53-108, the slack blocks left out, the partition from 165 with its
// reserve of Q = 44 blocks and the block map in 2046/2047.
TEST(TiXlFfx3, LaysOutTheDefaults) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    d.Construct(0x8D);
    EXPECT_TRUE(LogHas(d, "1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(LogHas(d, "2nd ptn, start at blk #53, total #56 blks\n"));
    EXPECT_TRUE(LogHas(d, "FFX ptn, start at blk #165\n"));
    for (uint32_t b = 0; b < 2048; ++b) {
        const bool slack = b == 52 || (b >= 109 && b < 165);
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), !slack) << b;
    }
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2006u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2004u);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t l : {0u, 51u, 53u, 108u, 165u, 2003u}) EXPECT_EQ(Translate(d, l)[2], l) << l;
    EXPECT_EQ(Translate(d, 2004), (Phys{2046, 2046, 2046, 2046}));
    d.Program(2004, 2);
    const BmpPage p = ReadBmpPage(d.RawPage(1, 2046, 0), 2048, true);
    EXPECT_EQ(p.signature, kBmpSignature);
    EXPECT_EQ(p.blocks, 0x8000072Fu);
    EXPECT_EQ(p.blocks2, 0x8000072Fu);
    EXPECT_EQ(p.block_code, 0x8000);
    EXPECT_EQ(p.reserve, 0x002C);
    EXPECT_EQ(p.reserve2, 0x002C);
    EXPECT_EQ(p.page_code, 2048);
    EXPECT_EQ(p.entries, MapOf({{0, M}, {1, M}}, 504));
    EXPECT_TRUE(d.special_mark.empty());
}

// Placement by bad blocks on DUT 3, defaults: the images skip inside their
// areas, the partition's bad blocks take reserve blocks with partition-
// relative entries.
TEST(TiXlFfx3, PlacesTheImagesAndThePartition) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        std::map<uint32_t, uint32_t> phys;  // logical -> physical on DUT 3
        std::map<uint32_t, uint32_t> entries;
    };
    const Case cases[] = {
        {"worked partition example",
         {170, 200, 2044},
         {{169, 169}, {170, 2045}, {200, 2043}},
         {{0, M}, {1, M}, {2, 0x80000005}, {3, B}, {4, 35}}},
        {"bad block in image 1", {10}, {{9, 9}, {10, 11}, {51, 52}, {53, 53}}, {{0, M}, {1, M}}},
        {"bad slack block, then one in image 2",
         {52, 60},
         {{51, 51}, {59, 59}, {60, 61}, {108, 109}},
         {{0, M}, {1, M}}},
        {"bad block at image 2's start", {53}, {{52, 0}, {53, 54}, {108, 109}}, {{0, M}, {1, M}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d;
        d.params().image_blocks = 2048;
        d.SetBadBlocks(3, c.bad);
        d.Construct(0x8D);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(d.host().MisCompares().empty());
        for (const auto& [l, p] : c.phys) {
            EXPECT_EQ(Translate(d, l)[3], p) << l;
            EXPECT_EQ(Translate(d, l)[0], l == 52 ? 0u : l) << l;
        }
        d.Program(2004, 2);
        EXPECT_EQ(ReadBmpPage(d.RawPage(3, 2046, 0), 2048, true).entries, MapOf(c.entries, 504));
    }
}

// A small layout for whole jobs: image 1 in 0-3, image 2 in 5-8, the
// partition from 10 on 256 blocks (A 246, reserve 5: 251-255).
void SmallLayout(SchemeDriver& d, uint32_t img1_start = 0) {
    d.host().SetFeature("TI Parition: 1st Image Start Block", img1_start);
    d.host().SetFeature("TI Partition: 1st Image Code Size (blocks)", 4 - img1_start);
    d.host().SetFeature("TI Partition: 2nd Image Start Block", 5);
    d.host().SetFeature("TI Partition: 2nd Image Code Size (blocks)", 4);
    d.host().SetFeature("TI Partition: FS Image Start Block", 10);
}

// Too many bad blocks for image 1's slack: the socket is refused (socket
// number 4 - DUT). A host that goes on gets image 1's last block placed
// nowhere on that socket rather than on image 2's first block.
TEST(TiXlFfx3, NeverLetsAnImageRunIntoTheNext) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on);
        SchemeDriver d(Geometry::ThisDevice(256));
        d.MakeImage(12);
        SmallLayout(d);
        d.SetBadBlocks(0, {1, 2});
        d.host().SetMisCompareDisables(false);
        d.host().ScriptMisCompare({go_on});
        d.Construct(0x8D);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d,
                           "There are too many bad blocks in Image 1 on the device need:2 "
                           "blocks of padding on DUT4 \n"));
        if (!go_on) continue;
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(d.placement().blocks.at(2), (Phys{4, 2, 2, 2}));
        EXPECT_EQ(d.placement().blocks.at(3)[1], 3u);
        EXPECT_FALSE(d.placement().pages.at({3, 0})[0].kind == schemetest::PageSource::IMAGE);
        EXPECT_EQ(d.RawPage(0, 5, 0), d.RawPage(1, 5, 0));
    }
}

// A bad block before image 1 pushes no block onto image 1's start: the
// block that finds no place is left unset (block 0, given to no socket),
// never mapped like another block.
TEST(TiXlFfx3, LeavesABlockWithoutAPlaceUnset) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(12);
    SmallLayout(d, 2);
    d.SetBadBlocks(1, {1});
    d.Construct(0x8D);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(1), (Phys{1, 0, 1, 1}));
    // Block 0 keeps logical 0, block 2 takes logical 2 only.
    EXPECT_EQ(d.RawPage(1, 0, 0), d.RawPage(0, 0, 0));
    EXPECT_EQ(d.RawPage(1, 2, 0), d.RawPage(0, 2, 0));
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{2, 2, 2, 2}));
    EXPECT_EQ(d.placement().blocks.at(3), (Phys{3, 3, 3, 3}));
    EXPECT_EQ(d.placement().blocks.count(4), 0u);
}

// The reserve the header declares is the one replacements come from; past
// it the socket is refused and gets no map.
TEST(TiXlFfx3, RefusesASocketWhoseReserveRunsOut) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(12);
    SmallLayout(d);
    d.SetBadBlocks(2, {20, 21, 254});  // 255 given up, pair 252/253, 251, then none
    d.SetBadBlocks(3, {20, 254});
    d.host().SetMisCompareDisables(false);
    d.Construct(0x8D);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Reserved block array too small, need:3 blocks on DUT3 \n"));
    EXPECT_EQ(Translate(d, 20), (Phys{20, 20, 20, 251}));
    d.Program();
    EXPECT_FALSE(d.Programmed(2, 252, 0));
    const BmpPage p = ReadBmpPage(d.RawPage(3, 252, 0), 2048, true);
    EXPECT_EQ(p.reserve, OddParity(5, 15));
    EXPECT_EQ(p.blocks, OddParity(241, 31));
    EXPECT_EQ(p.entries, MapOf({{0, B}, {1, B}, {2, M}, {3, M}, {4, OddParity(10, 31)}}, 504));
}

// The areas must follow each other with each image inside its gap, and the
// partition must lie on the device.
TEST(TiXlFfx3, ChecksTheAreas) {
    struct Case {
        const char* what;
        std::map<std::string, uint32_t> features;
    };
    const Case cases[] = {
        {"image 2 before image 1",
         {{"TI Parition: 1st Image Start Block", 60}, {"TI Partition: 2nd Image Start Block", 53}}},
        {"partition before image 2", {{"TI Partition: FS Image Start Block", 53}}},
        {"image 1 past its gap", {{"TI Partition: 1st Image Code Size (blocks)", 54}}},
        {"image 2 past its gap", {{"TI Partition: 2nd Image Code Size (blocks)", 113}}},
        {"partition past the device", {{"TI Partition: FS Image Start Block", 2048}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d;
        d.MakeImage(2);
        for (const auto& [k, v] : c.features) d.host().SetFeature(k, v);
        ExpectError(Raised([&] { d.Construct(0x8D); }), 553, kFile,
                    "Image 1 followed by 2 then File System");
    }
}

TEST(TiXlFfx3, ReturnsItsBuffers) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(12);
    SmallLayout(d);
    d.Construct(0x8D);
    ASSERT_EQ(d.PowerUp(), 0);
    ose::clear_debug();
    d.Destroy();
    EXPECT_TRUE(DebugHas("BBMgr_TI_XL_FFX3: dtor\n"));
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

}  // namespace
