#include <gtest/gtest.h>

#include "reserve_test_support.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_JQ_VOLMA";

// A map sector as a target reads it: signature, which map block it is, the
// entry of every reserve block, and whether its sum matches.
struct MapSector {
    bool signature = false;
    uint8_t which = 0xFF;
    std::vector<uint32_t> entries;  // 24-bit values: 0xFFFFFC map, 0xFFFFF9 bad, else data block
    bool sum_ok = false;
    bool tail_zero = false;
};
MapSector ReadMap(const std::vector<uint8_t>& page, uint32_t reserve_blocks) {
    MapSector m;
    m.signature = Bytes(page, 0, 4) == std::vector<uint8_t>{0x0E, 0xC7, 0xB3, 0x5D};
    m.which = page[4];
    for (uint32_t e = 0; e < reserve_blocks; ++e) m.entries.push_back(Le32(page, 12 + 4 * e));
    uint32_t sum = 0;
    for (size_t i = 0; i < 508; i += 4) sum += Le32(page, i);
    m.sum_ok = sum == Le32(page, 508);
    m.tail_zero = Bytes(page, 492, 16) == std::vector<uint8_t>(16, 0);
    return m;
}
constexpr uint32_t kMap = 0x00FFFFFC, kBad = 0x00FFFFF9, kFree = 0x00FFFFFF;

struct MapCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t map1, map2;
    std::map<uint32_t, uint32_t> entries;  // entry -> value other than free
    std::map<uint32_t, uint32_t> repl;
    std::vector<uint8_t> sum2;
};

TEST(JQ_VOLMA, DescribesTheReserveInTwoMapSectors) {
    const MapCase cases[] = {
        {"no bad blocks", {}, 2007, 2006, {{0, kMap}, {1, kMap}}, {}, {0x91, 0xC6, 0xB3, 0x87}},
        {"bad reserve blocks and one data block",
         {100, 2006, 2047},
         2008,
         2007,
         {{0, kBad}, {1, kMap}, {2, kMap}, {40, 100}, {41, kBad}},
         {{100, 2046}},
         {0xEA, 0xC6, 0xB3, 0x86}},
        {"two data blocks from the top down",
         {100, 200, 2047},
         2007,
         2006,
         {{0, kMap}, {1, kMap}, {39, 200}, {40, 100}, {41, kBad}},
         {{100, 2046}, {200, 2045}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        LargeImage(d, 2048);
        d.SetBadBlocks(0, c.bad);
        d.Construct(0xD6);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(LogHas(d,
                           "The two sectors(#2007, #2006) of sector table are reserved as 'BBM map "
                           "blocks' and there should be empty in your data file\n"));
        EXPECT_EQ(Translate(d, 2007)[0], c.map1);
        EXPECT_EQ(Translate(d, 2006)[0], c.map2);
        for (const auto& [b, r] : c.repl) EXPECT_EQ(Translate(d, b)[0], r);
        const auto s2 = SchemePage(d, 2006, 0)[0];
        const auto s1 = SchemePage(d, 2007, 0)[0];
        const MapSector m2 = ReadMap(s2, 42), m1 = ReadMap(s1, 42);
        EXPECT_TRUE(m2.signature && m2.sum_ok && m2.tail_zero);
        EXPECT_TRUE(m1.signature && m1.sum_ok);
        EXPECT_EQ(m2.which, 1);
        EXPECT_EQ(m1.which, 0);
        EXPECT_EQ(Bytes(s2, 5, 7), std::vector<uint8_t>(7, 0));
        for (uint32_t e = 0; e < 42; ++e) {
            const auto it = c.entries.find(e);
            EXPECT_EQ(m2.entries[e], it == c.entries.end() ? kFree : it->second) << e;
            EXPECT_EQ(s2[12 + 4 * e + 3], 0) << e;
        }
        EXPECT_EQ(Bytes(s2, 180, 312), std::vector<uint8_t>(312, 0xFF));
        EXPECT_EQ(Bytes(s2, 512, 2112 - 512), std::vector<uint8_t>(2112 - 512, 0xFF));
        // The two sectors differ in byte 4 and the sum only.
        auto a = s1, b = s2;
        a[4] = b[4] = 0;
        for (int i = 508; i < 512; ++i) a[size_t(i)] = b[size_t(i)] = 0;
        EXPECT_EQ(a, b);
        if (!c.sum2.empty()) {
            EXPECT_EQ(Bytes(s2, 508, 4), c.sum2);
        }
        // Other pages of the map blocks are the image's.
        EXPECT_EQ(SchemePage(d, 2006, 1)[0], std::vector<uint8_t>(2112, 0xFF));
        EXPECT_TRUE(SchemePage(d, 2006, 1)[1] == SchemePage(d, 2006, 1)[0]);
    }
}

TEST(JQ_VOLMA, TheImagesReserveBlocksAreNotProgrammed) {
    // 16 blocks, room for 2 bad: reserve 12-15, map logicals 13 and 12; the
    // image's blocks 14 and 15 are empty and stay off the program list, so
    // the replacement of block 5 (14: 15 is bad) is written only once.
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(16);
    auto img = d.host().Image();
    std::fill(img.begin() + 14 * 64 * 2112, img.end(), 0xFF);
    d.SetImage(img);
    d.params().blk_bad_max = 2;
    d.SetBadBlocks(0, {5, 15});
    d.Construct(0xD6);
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 14));
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 15));
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 13));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(Translate(d, 5)[0], 14u);
    EXPECT_EQ(d.RawPage(0, 14, 3), Bytes(img, (5 * 64 + 3) * 2112, 2112));
    EXPECT_EQ(ReadMap(d.RawPage(0, 12, 0), 4).entries,
              (std::vector<uint32_t>{kMap, kMap, 5, kBad}));
}

TEST(JQ_VOLMA, RefusesAnImageThatDoesNotFitBesideTheLayout) {
    struct Case {
        const char* name;
        uint32_t blocks;
        bool data_in_reserve;
        const char* msg;
    } cases[] = {
        {"data in the image's reserve blocks", 16, true,
         "Image block 14 lies in the reserve area and is not empty"},
        {"no room for the map blocks", 3, false,
         "Image of 3 blocks leaves no room for the two map blocks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.MakeImage(c.blocks);
        d.params().blk_bad_max = 2;
        ExpectError(Raised([&] { d.Construct(0xD6); }), 41, kFile, c.msg);
    }
    // The host's image ends before the map blocks: they would never be written.
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(16);
    d.host().SetImageSizeText(std::to_string(13 * 64 * 2112));
    d.params().blk_bad_max = 2;
    EXPECT_EQ(Raised([&] { d.Construct(0xD6); }).code, 41u);
}

TEST(JQ_VOLMA, TheMapSectorBoundsTheBadBlockMaximum) {
    struct Case {
        uint32_t bad_max;
        const char* msg;
    } cases[] = {
        {119, "'BB: max allowed' = 119: the map sector has entries for at most 120 reserve blocks"},
        {121, "Too many bad block allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad_max);
        SchemeDriver d(Geometry::ThisDevice(2048));
        LargeImage(d, 2048);
        d.params().blk_bad_max = c.bad_max;
        ExpectError(Raised([&] { d.Construct(0xD6); }), 553, kFile, c.msg);
    }
    SchemeDriver d(Geometry::ThisDevice(2048));
    LargeImage(d, 2048);
    d.params().blk_bad_max = 121;
    Raised([&] { d.Construct(0xD6); });
    EXPECT_TRUE(LogHas(
        d,
        "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n"));

    SchemeDriver ok(Geometry::ThisDevice(2048));
    LargeImage(ok, 2048);
    ok.params().blk_bad_max = 118;
    ok.SetBadBlocks(1, {2047});
    ok.Construct(0xD6);
    ASSERT_EQ(ok.PowerUp(), 0);
    EXPECT_EQ(ReadMap(SchemePage(ok, 1928, 0)[1], 120).entries[119], kBad);
}

TEST(JQ_VOLMA, AllocationFailureIsReported) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(14);
    d.params().blk_bad_max = 2;
    d.host().FailMemAllocFrom(2);
    EXPECT_EQ(Raised([&] { d.Construct(0xD6); }).code, 31u);
}

TEST(JQ_VOLMA, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xD6, "MTK_MTD_MP", kFile);
}

TEST(JQ_VOLMAOnTheEngine, EachSocketCarriesItsOwnMapSectors) {
    test::EngineRig rig(JobOptions(0xD6, 16, 2));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 12}, {}, {2, 15}};
    auto img = test::JobImage(16, 11);
    std::fill(img.begin() + 14 * long(test::kBlockBytes), img.end(), 0xFF);
    RunJob(rig, bad, img);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        // The target's map blocks: the two lowest good blocks of the reserve.
        std::vector<uint32_t> maps;
        for (uint32_t b = 12; b < 16 && maps.size() < 2; ++b)
            if (!bad[size_t(dut)].count(b)) maps.push_back(b);
        const MapSector m2 = ReadMap(test::PageBytes(dev, maps[0], 0), 4);
        const MapSector m1 = ReadMap(test::PageBytes(dev, maps[1], 0), 4);
        EXPECT_TRUE(m2.signature && m2.sum_ok && m1.signature && m1.sum_ok);
        EXPECT_EQ(m2.which, 1);
        EXPECT_EQ(m1.which, 0);
        std::set<uint32_t> bad_seen;
        std::map<uint32_t, uint32_t> repl;
        for (uint32_t e = 0; e < 4; ++e) {
            if (m2.entries[e] == kBad) bad_seen.insert(12 + e);
            if (m2.entries[e] < 16) {
                repl[m2.entries[e]] = 12 + e;
                bad_seen.insert(m2.entries[e]);
            }
        }
        EXPECT_EQ(bad_seen, bad[size_t(dut)]);
        for (uint32_t b = 0; b < 12; ++b) {
            const uint32_t phys = repl.count(b) ? repl[b] : b;
            EXPECT_EQ(test::PageBytes(dev, phys, 7), test::ImagePage(img, b, 7)) << b;
        }
    }
    ExpectNextPowerUpFinds(rig, bad);
}

}  // namespace
