#include <gtest/gtest.h>

#include "schemes/partition/BBMgr_QualcommMPF.h"
#include "smp_cases.h"

namespace {
using namespace smptest;

const char* const kFile = "..\\BBMgr_SkipMPF";

TEST(SkipMPF, PagesBecomeBlocks) {
    struct Case {
        const char* name;
        Pages part;
        uint32_t start, end, length;
    } cases[] = {
        {"start and end rounded down, length up", {64, 1279, 100}, 1, 19, 2},
        {"a whole number of blocks is not rounded", {64, 1279, 128}, 1, 19, 2},
        {"one page more", {64, 1279, 129}, 1, 19, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        SetSmp(d, {c.part});
        d.Construct(0x42);
        auto* s = dynamic_cast<BBMgr_PartitionMapCore*>(d.scheme());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_part_start[0], c.start);
        EXPECT_EQ(s->m_part_end[0], c.end);
        EXPECT_EQ(s->m_part_length[0], c.length);
        // Outside the data: block 0, the tail and everything after the partition.
        std::vector<uint32_t> off = {0};
        for (uint32_t b = c.start + c.length; b < 64; ++b) off.push_back(b);
        EXPECT_EQ(Deselected(d, 64), off);
    }
}

TEST(SkipMPF, PlacesEachPartitionAroundItsBadBlocks) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(40);
    d.params().blk_bad_max = 6;
    SetSmp(d, {Blocks(0, 9, 6), Blocks(10, 29, 15), Blocks(32, 39, 8)});
    d.SetBadBlocks(1, {3, 4, 12});
    d.SetBadBlocks(2, {9});
    d.Construct(0x42);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    EXPECT_EQ(Translate(d, 3), (Phys{3, 5, 3, 3}));
    EXPECT_EQ(Translate(d, 5), (Phys{5, 7, 5, 5}));
    EXPECT_EQ(Translate(d, 12), (Phys{12, 13, 12, 12}));
    EXPECT_EQ(Translate(d, 24), (Phys{24, 25, 24, 24}));
    EXPECT_EQ(Translate(d, 31)[0], 0xFFFFFFFFu);
    EXPECT_EQ(Deselected(d, 40), (std::vector<uint32_t>{6, 7, 8, 9, 25, 26, 27, 28, 29, 30, 31}));
}

TEST(SkipMPF, NotEnoughBlocksFailsTheSocket) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().image_blocks = 64;
    SetSmp(d, {Blocks(10, 14, 3)});
    d.SetBadBlocks(0, {10, 11, 12});
    d.host().ScriptMisCompare({false});
    d.Construct(0x42);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_EQ(d.host().EventLog().back(), "Not enough blocks in partition 0 on DUT4 \n");
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
}

TEST(SkipMPF, NoPartitionsDeselectsTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetSmp(d, {});
    d.Construct(0x42);
    EXPECT_EQ(Deselected(d, 64), Range(0, 64));
}

TEST(SkipMPF, MarkTable) {
    SchemeDriver d(Geometry{64, 64, 256, 8, 16});
    SetSmp(d, {Blocks(0, 9, 6)});
    SetFeatures(d, {{"Special BB Mark Valid", 1},
                    {"Bad Block Marker Offset", 2},
                    {"Bad Block Mark Masks", 2}});
    d.Construct(0x42);
    EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    std::vector<uint16_t> want(64, 0);
    want[0] = want[2] = want[5] = 6;
    want[63] = 15;
    EXPECT_EQ(std::vector<uint16_t>(t, t + 64), want);
}

TEST(SkipMPF, ParameterErrors) {
    struct Case {
        const char* name;
        std::vector<Pages> parts;
        const char* cleared;
        uint32_t count;  // 0: the number of parts
        const char* msg;
    } cases[] = {
        {"missing end",
         {Blocks(0, 9, 6), Blocks(10, 19, 6)},
         "SMP Partition 2 End",
         0,
         "Missing parameter: SMP Partition 2 End"},
        {"end past the device",
         {{0, 64 * 64 + 64, 64}},
         nullptr,
         0,
         "Partition End Address exceeds device size."},
        {"end on the block past the device",
         {{0, 64 * 64, 64}},
         nullptr,
         0,
         "Partition End Address exceeds device size."},
        {"more partitions than names",
         {Blocks(0, 9, 6)},
         nullptr,
         29,
         "Parameter out of range: SMP Partition Number"},
        {"more data than blocks",
         {Blocks(0, 9, 11)},
         nullptr,
         0,
         "Parameter out of range: SMP Partition 1 Length"},
        {"overlap",
         {Blocks(0, 9, 6), Blocks(9, 19, 6)},
         nullptr,
         0,
         "Parameter out of range: SMP Partition 2 Start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        SetSmp(d, c.parts);
        if (c.cleared) d.host().ClearFeature(c.cleared);
        if (c.count) d.host().SetFeature("SMP Partition Number", c.count);
        ExpectError(Raised([&] { d.Construct(0x42); }), 553, kFile, c.msg);
    }
}

TEST(SkipMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x42, "Skip with Partition style", kFile);
}

}  // namespace
