/*
 * Checks the scheme constructed as 0xDD, first against the map it shares with the other QMP
 * schemes and then for its own rule: from partition 5 on, a valid-page count can shorten the last
 * data block when programming. The page tests set partitions and counts as host features,
 * construct the scheme, power up and program, then read from placement() where the data of a page
 * came from. The features must be set before Construct, because a missing count is raised from
 * there.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kPelloryV2 = {0xDD, "..\\BBMgr_PelloryMPF_V2",
                              "Not enough blocks in partition %d on DUT%d \n"};

TEST(PelloryMPF_V2, SharesTheQmpMap) { ExpectTheQmpMap(kPelloryV2, 0xDD); }

TEST(PelloryMPF_V2, KeepsSixtyFourMarkEntries) {
    EXPECT_EQ(MarkTable(0xDD, Geometry::ThisDevice(64)), Table(64, {{0, 1}}));
}

// Six partitions, partition 5 = [100, 119] with 10 image blocks and 600
// valid pages: 600 - 9 x 64 = 24, so its last data block (109) is
// programmed up to page 24 and no further.
std::vector<Part> SixPartitions() {
    // The list counts from 0 but the feature names count from 1, so {100, 119, 10} is partition 5
    // and {120, 139, 3} is partition 6.
    return {{0, 19, 5}, {20, 39, 5}, {40, 59, 5}, {60, 79, 5}, {100, 119, 10}, {120, 139, 3}};
}

TEST(PelloryMPF_V2, ProgramsTheLastBlockOfAPartitionUpToItsValidPages) {
    SchemeDriver d(Geometry::ThisDevice(160));
    parttest::SetPartitions(d.host(), SixPartitions());
    d.host().SetFeature("QMP Partition 5 validpagecnt", 600);
    // 3 x 64 = 192 pages leave 192 - 2 x 64 = 64 for block 122, a full block, so that block must
    // not be cut.
    d.host().SetFeature("QMP Partition 6 validpagecnt", 3 * 64);  // whole blocks
    d.MakeImage(140);
    d.Construct(0xDD);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(100, 40);
    EXPECT_TRUE(d.flags().clean());
    for (uint32_t page = 0; page < 64; ++page) {
        SCOPED_TRACE(page);
        const auto kind = [&](uint32_t block) {
            return d.placement().pages.at({block, page})[0].kind;
        };
        EXPECT_EQ(kind(109),
                  page <= 24 ? schemetest::PageSource::IMAGE : schemetest::PageSource::NONE);
        EXPECT_EQ(kind(108), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(122), schemetest::PageSource::IMAGE);
    }
    // A read still gets the image window for a page left out.
    ImagePageInfo info = d.host().Window(0, uint32_t(d.host().Image().size()), 0, 140);
    uint8_t* data = nullptr;
    // Page 30 of block 109 lies past the cut at page 24. The expected pointer is 109 x 64 + 30 =
    // 7006 pages into the window.
    d.scheme()->PageDataGetRead(109, 30, data, info);
    EXPECT_EQ(data, info.buf_start + (uint64_t(109) * 64 + 30) * d.geometry().PageBytes());
}

TEST(PelloryMPF_V2, NeverShortensPartitionsOneToFour) {
    SchemeDriver d(Geometry::ThisDevice(160));
    parttest::SetPartitions(d.host(), SixPartitions());
    d.host().SetFeature("QMP Partition 5 validpagecnt", 600);
    d.host().SetFeature("QMP Partition 6 validpagecnt", 1);
    // If it were honoured, a count of 1 would cut block 4, the last data block of partition 1. All
    // 64 pages of that block must still come from the image.
    d.host().SetFeature("QMP Partition 1 validpagecnt", 1);
    d.MakeImage(20);
    d.Construct(0xDD);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(0, 20);
    for (uint32_t page = 0; page < 64; ++page)
        EXPECT_EQ(d.placement().pages.at({4, page})[0].kind, schemetest::PageSource::IMAGE);
}

TEST(PelloryMPF_V2, RequiresTheValidPagesOfCountedPartitionsOnly) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<uint32_t> counts;  // partitions given a count, from 5
        const char* missing;
    } cases[] = {
        {"six partitions, count of 6 missing",
         SixPartitions(),
         {5},
         "QMP Partition 6 validpagecnt"},
        {"four partitions need none",
         {{0, 19, 5}, {20, 39, 5}, {40, 59, 5}, {60, 79, 5}},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(160));
        parttest::SetPartitions(d.host(), c.parts);
        // 640 pages are ten whole blocks. The first case gives a count to partition 5 alone, so
        // the error must name partition 6; the second gives none and must construct without
        // raising.
        for (uint32_t n : c.counts)
            d.host().SetFeature("QMP Partition " + std::to_string(n) + " validpagecnt", 640);
        if (c.missing) {
            const std::string msg = std::string("Missing parameter: ") + c.missing;
            ExpectError(Raised([&] { d.Construct(0xDD); }), ERR_ALG_GENERAL, kPelloryV2.file,
                        msg.c_str());
        } else {
            d.Construct(0xDD);
        }
    }
}

TEST(PelloryMPF_V2, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0xDD, "BBMgr_PelloryMPF_V2: dtor\n");
}

TEST(PelloryMPF_V2, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xDD, "Pellory Multiple Partition V2 style", "..\\BBMgr_PelloryMPF_V2");
}

}  // namespace
