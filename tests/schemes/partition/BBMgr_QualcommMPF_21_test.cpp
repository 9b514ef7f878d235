/*
 * Checks scheme 0x73, which follows the shared QMP map but numbers its partitions from 0, takes
 * their count from a feature and can have the data start some blocks into the image. With an
 * offset, the device block comes from the partition's Start while the image block is that number
 * plus the offset. The tests set these features through SetUpV21, construct the scheme, and
 * compare its map and the committed sector list with the placement model. Construct is also where
 * wrong settings must be refused, before anything is committed.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

// 1056 words a page times 64 pages is 67584 words. The offset feature is given in bus words, so
// two blocks are 135168.
constexpr uint32_t kBlockWords = 1056 * 64;  // one block of this device in bus words

const QmpFamily kV21 = {0x73,
                        "..\\BBMgr_QualcommMPF_21",
                        "Not enough blocks in partition %d on DUT%d \n",
                        "QMP Partition",
                        0,
                        {{"QMP Max Partitions", 16}, {"QMP Data Offset", 0}},
                        false};

TEST(QualcommMPF_21, WithoutOffsetSharesTheQmpMap) { ExpectTheQmpMap(kV21, 0x73); }

// The count feature is set to the number of partitions given, so there are no unused entries to
// fill. The offset is passed in blocks and converted here; call this before Construct.
void SetUpV21(SchemeDriver& d, const std::vector<Part>& parts, uint32_t offset_blocks) {
    parttest::SetPartitions(d.host(), parts, "QMP Partition", 0, uint32_t(parts.size()));
    d.host().SetFeature("QMP Max Partitions", uint32_t(parts.size()));
    d.host().SetFeature("QMP Data Offset", offset_blocks * kBlockWords);
}

// Two blocks of offset: image blocks 0 and 1 are left out, and each
// partition's data starts two image blocks after its Start.
TEST(QualcommMPF_21, PlacesTheDataBehindTheOffset) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::set<uint32_t> bad;  // DUT index 1
    } cases[] = {
        {"one partition, no bad block", {{0, 99, 90}}, {}},
        {"one partition, bad blocks", {{0, 99, 90}, {100, 119, 10}}, {5, 6, 101}},
        // The data of partition 0 runs to image block 10, past its End in
        // image blocks: it keeps its own partition's blocks.
        {"data reaching past End", {{0, 9, 9}, {10, 19, 5}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(160));
        SetUpV21(d, c.parts, 2);
        d.SetBadBlocks(1, std::vector<uint32_t>(c.bad.begin(), c.bad.end()));
        d.Construct(0x73);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(d.host().MisCompares().empty());
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 0));
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 1));
        // Image blocks 0 and 1 lie in front of the offset and belong to no partition, so they are
        // unmapped on all four sockets.
        EXPECT_EQ(Translate(d, 0), (Phys{~0u, ~0u, ~0u, ~0u}));
        EXPECT_EQ(Translate(d, 1), (Phys{~0u, ~0u, ~0u, ~0u}));
        std::set<uint32_t> used;
        for (const Part& p : c.parts) {
            // The model knows nothing of the offset: it gives device blocks for the bad blocks of
            // DUT index 1, and entry i belongs to image block Start + 2 + i. In the third case
            // image block 10 is i = 8 and lands on block 9, the End of partition 0, because block
            // 3 is skipped.
            const auto model = parttest::Place(c.bad, p);
            ASSERT_TRUE(model);
            for (uint32_t i = 0; i < p.length; ++i) {
                EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, p.start + 2 + i));
                const Phys phys = Translate(d, p.start + 2 + i);
                EXPECT_EQ(phys[0], p.start + i);
                EXPECT_EQ(phys[1], (*model)[i]) << i;
                // The set spans all partitions of a case, so a block handed out twice fails even
                // when both partitions look right by themselves.
                EXPECT_TRUE(used.insert(phys[1]).second);
            }
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, p.start + 2 + p.length));
        }
        // The selection is committed once for all partitions, unlike scheme 0x1A, which commits
        // after each one.
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 1u);
    }
}

TEST(QualcommMPF_21, ProgramsBehindTheOffset) {
    SchemeDriver d(Geometry::ThisDevice(24));
    d.MakeImage(20);
    SetUpV21(d, {{0, 7, 6}, {8, 15, 6}}, 2);
    d.SetBadBlocks(3, {2, 9});
    d.Construct(0x73);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    EXPECT_EQ(d.placement().blocks.size(), 12u);
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{0, 0, 0, 0}));
    // Image block 5 is the fourth data block of partition 0, so device block 3. On DUT index 3 the
    // bad block 2 moves it to 4, just as the bad block 9 moves image block 11 from 9 to 10.
    EXPECT_EQ(d.placement().blocks.at(5), (Phys{3, 3, 3, 4}));
    EXPECT_EQ(d.placement().blocks.at(10), (Phys{8, 8, 8, 8}));
    EXPECT_EQ(d.placement().blocks.at(11), (Phys{9, 9, 9, 10}));
}

TEST(QualcommMPF_21, RefusesBadSettings) {
    struct Case {
        const char* name;
        uint32_t max_parts;
        uint32_t offset;  // bus words
        std::vector<Part> parts;
        const char* clear;
        const char* msg;
    } cases[] = {
        {"no partitions", 0, 0, {}, nullptr, "Image Error: Number of Partitions set to 0."},
        {"an offset of one page",
         1,
         1056,
         {{0, 9, 5}},
         nullptr,
         "This algorithm only supports data beginning at a block offset."},
        {"no partition count",
         1,
         0,
         {{0, 9, 5}},
         "QMP Max Partitions",
         "Missing parameter: QMP Max Partitions"},
        {"no offset", 1, 0, {{0, 9, 5}}, "QMP Data Offset", "Missing parameter: QMP Data Offset"},
        {"a count past the features",
         1000000,
         0,
         {{0, 9, 5}, {10, 19, 5}},
         nullptr,
         "Missing parameter: QMP Partition 2 Start"},
        {"data past the last image block",
         1,
         2 * kBlockWords,
         {{60, 63, 3}},
         nullptr,
         "Parameter out of range: QMP Partition 0 Length"},
        {"End past the device",
         1,
         0,
         {{0, 65, 5}},
         nullptr,
         "Partition End Address exceeds device size."},
        {"ranges that overlap",
         2,
         0,
         {{0, 9, 5}, {9, 19, 5}},
         nullptr,
         "Parameter out of range: QMP Partition 1 Start"},
    };
    // Each case breaks one rule. An offset of 1056 words is a page and not a multiple of a block;
    // data at 60 + 2 with length 3 would end at image block 64 of a 64-block device; a second
    // Start of 9 touches the first End. The count of 1000000 must stop at the first partition
    // without features.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), c.parts, "QMP Partition", 0, uint32_t(c.parts.size()));
        d.host().SetFeature("QMP Max Partitions", c.max_parts);
        d.host().SetFeature("QMP Data Offset", c.offset);
        // Removed after both features have been set, so the error names the one feature taken
        // away.
        if (c.clear) d.host().ClearFeature(c.clear);
        ExpectError(Raised([&] { d.Construct(0x73); }), ERR_ALG_GENERAL, kV21.file, c.msg);
        // No commit may have been made, so a refused layout leaves the host's selection as it was.
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 0u);
    }
}

TEST(QualcommMPF_21, TakesTheMarkPositionInBytes) {
    // A position of ~0u leaves the feature unset. The entries are copied out because the driver,
    // and the scheme with it, ends with the lambda.
    const auto table = [](Geometry g, uint32_t pos) {
        SchemeDriver d(g);
        SetUpV21(d, {{1, 10, 5}}, 0);
        if (pos != ~0u) d.host().SetFeature("BB Mark position", pos);
        d.Construct(0x73);
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        return std::vector<uint16_t>(t, t + 64);
    };
    EXPECT_EQ(table(Geometry::ThisDevice(64), ~0u), Table(64, {{0, 1}}));
    // Byte 6 is entry 3 on the 16-bit bus and entry 6 on the 8-bit bus.
    EXPECT_EQ(table(Geometry::ThisDevice(64), 6), Table(64, {{0, 2}, {3, 2}}));
    EXPECT_EQ(table(Geometry::X8_2K(64), 6), Table(64, {{0, 4}, {6, 4}}));
    EXPECT_EQ(table({64, 32, 512, 16, 8}, ~0u), Table(64, {{5, 3}}));
    SchemeDriver d(Geometry::ThisDevice(64));
    SetUpV21(d, {{1, 10, 5}}, 0);
    // Byte 126 is word 63, the last entry of the 64-entry table, which cannot hold a mark.
    d.host().SetFeature("BB Mark position", 126);
    ExpectError(Raised([&] { d.Construct(0x73); }), ERR_ALG_GENERAL, kV21.file,
                "Parameter out of range: BB Mark position");
}

TEST(QualcommMPF_21, ReturnsItsHostMemoryWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetUpV21(d, {{1, 10, 5}}, 0);
    d.Construct(0x73);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_QualcommMPF_21: dtor\n"));
}

TEST(QualcommMPF_21, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x73, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21");
}

}  // namespace
