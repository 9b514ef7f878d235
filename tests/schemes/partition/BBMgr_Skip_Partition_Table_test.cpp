#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "byteorder.h"
#include "partition_test_support.h"
#include "support/engine_ops.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Skip_Partition_Table";
constexpr uint32_t kId = 0xB7;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The generator of the sector code, x^0 first, as the target's boot loader
// documents it.
const char* const kGenerator =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010"
    "011111101010001";

// The 13 code bytes of 512 main and 3 spare bytes, by bit-serial division.
std::vector<uint8_t> NaiveCode(const uint8_t* main, const uint8_t* spare3) {
    uint8_t w[515];
    std::copy(main, main + 512, w);
    std::copy(spare3, spare3 + 3, w + 512);
    for (int i = 0; i < 256; ++i) std::swap(w[2 * i], w[2 * i + 1]);
    std::swap(w[512], w[514]);
    const size_t r = 104;
    std::vector<int> R(r, 0);
    for (uint8_t v : w) {
        for (int j = 0; j < 8; ++j) {
            const int f = ((v >> j) & 1) ^ R[r - 1];
            for (size_t k = r - 1; k >= 1; --k) R[k] = R[k - 1] ^ (f & (kGenerator[k] == '1'));
            R[0] = f;
        }
    }
    std::vector<uint8_t> out(13, 0);
    for (size_t k = 0; k < r; ++k)
        if (R[k]) out[k / 8] |= uint8_t(1u << (k % 8));
    return out;
}

bool SectorCoded(const std::vector<uint8_t>& page, uint32_t mainBytes, uint32_t s) {
    const uint8_t* spare = &page[mainBytes + 16 * s];
    return NaiveCode(&page[512 * s], spare) == std::vector<uint8_t>(spare + 3, spare + 16);
}

uint32_t Field(const std::vector<uint8_t>& page, uint32_t at) { return le32(&page[at]); }

// The placement a target expects, worked out independently: from the
// partition start, in pairs of the start's parity, the pairs without a bad
// block in order up to the partition's end; with the free area, on from
// there while the pairs lie on the device, unless the partition's last data
// block already does not.
std::map<uint32_t, uint32_t> PairModel(const std::set<uint32_t>& bad, uint32_t start,
                                       uint32_t partEnd, uint32_t dev, uint32_t lastData = 0) {
    std::map<uint32_t, uint32_t> m;
    uint64_t l = start, p = start;
    auto place = [&]() {
        while (bad.count(uint32_t(p)) || bad.count(uint32_t(p + 1))) p += 2;
    };
    for (; l < partEnd; l += 2, p += 2) {
        place();
        m[uint32_t(l)] = uint32_t(p);
        if (l + 1 < dev) m[uint32_t(l + 1)] = uint32_t(p + 1);
    }
    if (lastData == 0 || m.at(lastData) >= dev) return m;
    for (; l < dev; l += 2, p += 2) {
        place();
        if (p >= dev) break;
        m[uint32_t(l)] = uint32_t(p);
        if (l + 1 < dev) m[uint32_t(l + 1)] = uint32_t(p + 1);
    }
    return m;
}

void SetTable(SchemeDriver& d, uint32_t start, uint32_t length, uint32_t data, uint32_t free) {
    d.host().SetFeature("SPWT:Table Partition Start Block", start);
    d.host().SetFeature("SPWT:Table Partition Block Number", length);
    d.host().SetFeature("SPWT:Data Partition Start Block", data);
    d.host().SetFeature("SPWT:Free Block Numer", free);
}

TEST(SkipPartitionTable, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Skip in Partitions with Table", kFile);
}

TEST(SkipPartitionTable, PlacesPairsAroundBadBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> at;  // logical, physical on DUT 0
    } cases[] = {
        {"a bad odd block moves its whole pair", {65}, {{64, 66}, {65, 67}, {66, 68}, {67, 69}}},
        {"both blocks of a pair", {64, 65}, {{64, 66}, {65, 67}}},
        {"two neighbouring pairs", {65, 66}, {{64, 68}, {65, 69}, {66, 70}}},
        {"partition 0 pairs too", {1}, {{0, 2}, {1, 3}, {62, 64}, {63, 65}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(256));
        d.params().image_blocks = 256;
        SetTable(d, 64, 100, 80, 16);
        d.SetBadBlocks(0, c.bad);
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [l, p] : c.at) EXPECT_EQ(Translate(d, l)[0], p) << l;
        EXPECT_EQ(Translate(d, 64)[1], 64u);
    }
}

TEST(SkipPartitionTable, PlacementMatchesAPairModel) {
    std::mt19937 rng(116);
    for (int round = 0; round < 60; ++round) {
        SchemeDriver d(Geometry::ThisDevice(256));
        d.params().image_blocks = 256;
        d.params().blk_bad_max = 24;
        const uint32_t start = 33 + rng() % 40, free = 10 + rng() % 9;
        SetTable(d, start, 80, 100, free);
        std::set<uint32_t> bad;
        for (int i = int(rng() % 20); i > 0; --i) bad.insert(1 + rng() % 255);
        d.SetBadBlocks(3, {bad.begin(), bad.end()});
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        const auto low = PairModel(bad, 0, start, 256);
        const auto high = PairModel(bad, start, 256 - free, 256, start + 79);
        for (uint32_t l = 0; l < 256; ++l) {
            const auto& m = l < start ? low : high;
            const auto it = m.find(l);
            ASSERT_EQ(Translate(d, l)[3], it == m.end() ? kNone : it->second)
                << "round " << round << " block " << l;
        }
    }
}

TEST(SkipPartitionTable, PatchesTheTableBlocksPerSocket) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(72);
    d.params().blk_bad_max = 8;
    SetTable(d, 64, 100, 80, 16);
    const std::vector<uint32_t> bad[4] = {{}, {65}, {70, 81, 120}, {64, 100}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    for (uint32_t b = 0; b < 64; ++b) ASSERT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());

    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const std::set<uint32_t> b(bad[n].begin(), bad[n].end());
        const auto m = PairModel(b, 64, 240, 256, 163);
        auto phys = [&](uint64_t l) {
            const auto it = m.find(uint32_t(l));
            return l < 256 && it != m.end() ? it->second : kNone;
        };
        for (uint32_t logical = 64; logical < 72; ++logical) {
            const uint32_t blk = phys(logical);
            for (uint32_t page : {0u, 1u, 30u, 63u}) {
                SCOPED_TRACE(testing::Message() << "block " << logical << " page " << page);
                const auto got = d.RawPage(n, blk, page);
                const auto img = parttest::ImagePageOf(d, logical, page);
                const uint32_t R = (logical - 64) / 2 * 32 + page / 2;
                std::vector<uint32_t> fields;
                if (page % 2) {
                    for (uint32_t k = 0; k < 8; ++k)
                        EXPECT_EQ(Field(got, 16 + 4 * k), phys(80 + 16 * R + 2 * k) & 0xFFFF);
                    EXPECT_TRUE(SectorCoded(got, 2048, 0));
                    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 512, got.begin() + 2048),
                              std::vector<uint8_t>(img.begin() + 512, img.begin() + 2048));
                } else {
                    for (uint32_t k = 0; k < 24; ++k)
                        EXPECT_EQ(Field(got, 12 + 4 * k), phys(64 + 2 * k) & 0xFFFF);
                    for (uint32_t k = 0; k < 8; ++k)
                        EXPECT_EQ(Field(got, 1208 + 4 * k), phys(80 + 16 * R + 2 * k) & 0xFFFF);
                    EXPECT_EQ(Field(got, 1804), phys(logical / 2 * 2));
                    for (uint32_t s : {0u, 2u, 3u}) EXPECT_TRUE(SectorCoded(got, 2048, s)) << s;
                    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 512, got.begin() + 1024),
                              std::vector<uint8_t>(img.begin() + 512, img.begin() + 1024));
                }
                // Spare bytes past the codes stay the image's.
                EXPECT_EQ(std::vector<uint8_t>(got.begin() + 2048 + 64, got.end()),
                          std::vector<uint8_t>(img.begin() + 2048 + 64, img.end()));
            }
        }
    }
    // Records past the map read as not mapped: FF FF 00 00.
    const auto last = d.RawPage(0, 71, 63);
    EXPECT_EQ(Field(last, 16 + 28), 0xFFFFu);
    // The table blocks are served from the scheme's per-socket copies; the
    // blocks before the table partition are never programmed.
    EXPECT_EQ(d.placement().pages.at({71, 0})[0].kind, schemetest::PageSource::BUFFER);
    EXPECT_EQ(d.placement().blocks.count(63), 0u);
}

TEST(SkipPartitionTable, CountsAndFreeListOnALargerPage) {
    // 4096 + 224-byte pages, 128 pages a block: every field fits, and the
    // last record page of the last table pair carries the free list.
    SchemeDriver d(Geometry::X8_4K(256));
    d.MakeImage(16);
    d.params().blk_bad_max = 8;
    SetTable(d, 8, 200, 8, 16);
    d.SetBadBlocks(1, {9, 10});
    d.SetBadBlocks(2, {8, 9, 250});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(8, 8);
    EXPECT_TRUE(d.flags().clean());
    struct Want {
        uint32_t bad, good, freePairs;
    } want[4] = {{0, 248, 8}, {4, 244, 6}, {4, 244, 6}, {0, 248, 8}};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const uint32_t first = Translate(d, 8)[size_t(n)];
        const auto even = d.RawPage(n, first, 0);
        EXPECT_EQ(Field(even, 3284), want[n].good);
        EXPECT_EQ(Field(even, 3288), want[n].bad);
        const uint32_t top = Translate(d, 15)[size_t(n)];
        const auto record235 = d.RawPage(n, top, 86);

        EXPECT_EQ(Field(record235, 2256), want[n].freePairs);
        for (uint32_t j = 0; j < want[n].freePairs; ++j)
            EXPECT_EQ(Field(record235, 2260 + 4 * j), Translate(d, 240 + 2 * j)[size_t(n)]);
        for (uint32_t s = 0; s < 8; ++s) EXPECT_TRUE(SectorCoded(record235, 4096, s)) << s;
        // Past the record limit the image is left as it is.
        EXPECT_EQ(d.RawPage(n, top, 88), parttest::ImagePageOf(d, 15, 88));
    }
}

TEST(SkipPartitionTable, RefusesPartitionsOffTheDevice) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> features;
        const char* msg;
    } cases[] = {
        {"the defaults on this device",
         {},
         "SPWT:Table Partition Block Number exceeds device size."},
        {"free area as large as the device",
         {{"SPWT:Free Block Numer", 2048}},
         "SPWT:Free Block Numer exceeds device size."},
        {"partition starts in the free area",
         {{"SPWT:Table Partition Start Block", 2040}, {"SPWT:Free Block Numer", 8}},
         "SPWT:Table Partition Start Block exceeds device size."},
        {"length runs into the free area",
         {{"SPWT:Table Partition Block Number", 1977}, {"SPWT:Free Block Numer", 8}},
         "SPWT:Table Partition Block Number exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        for (auto [f, v] : c.features) d.host().SetFeature(f, v);
        ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, c.msg);
    }
    SchemeDriver d(Geometry::ThisDevice(2048));
    d.host().SetFeature("SPWT:Table Partition Block Number", 1976);
    d.host().SetFeature("SPWT:Free Block Numer", 8);
    d.Construct(kId);
    EXPECT_TRUE(LogHas(d,
                       "Partition 1 nStart Block = 0x40, Length = 0x7b8, Free Block Num = 0x8, "
                       "Data Start block = 0x70\n"));
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2040u);
}

TEST(SkipPartitionTable, AShortPartitionFailsItsSocketOnly) {
    SchemeDriver d(Geometry::ThisDevice(128));
    d.params().image_blocks = 128;
    d.params().blk_bad_max = 10;
    SetTable(d, 64, 50, 64, 10);
    d.SetBadBlocks(2, {64, 66, 68, 70, 72, 74, 76, 78});
    d.Construct(kId);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Not enough blocks in partition 1 on DUT2 \n"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
}

TEST(SkipPartitionTable, ImageBlocksPastTheLengthMustFitToo) {
    // The partition's 20 data blocks fit; the image's blocks after them, up
    // to 117, would be pushed past the device on DUT 1.
    struct Case {
        uint32_t image_blocks;
        bool fails;
    } cases[] = {{118, true}, {100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image_blocks);
        SchemeDriver d(Geometry::ThisDevice(128));
        d.params().image_blocks = c.image_blocks;
        d.params().blk_bad_max = 10;
        SetTable(d, 64, 20, 64, 10);
        d.SetBadBlocks(1, {100, 102, 104, 106, 108, 110});
        d.Construct(kId);
        EXPECT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(LogHas(d, "Not enough blocks in partition 1 on DUT3 \n"), c.fails);
        EXPECT_EQ(d.host().MisCompares().size(), c.fails ? 1u : 0u);
        EXPECT_GE(Translate(d, 117)[1], 128u);
    }
}

TEST(SkipPartitionTable, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    parttest::ExpectHostMemoryHandled([](SchemeDriver& d) { SetTable(d, 64, 100, 80, 16); }, kId,
                                      {{1, ERR_NO_MEMORY}, {4, ERR_NO_MEMORY}, {8, ERR_NO_MEMORY}},
                                      8, "BBMgr_Skip_Partition_Table: dtor\n");
}

}  // namespace

namespace {

// The job on the simulated board, 2048 blocks: each socket's table blocks
// carry that socket's placement, each touched sector a valid code.
TEST(SkipPartitionTableOnTheEngine, PatchesEachSocketsTablePages) {
    test::EngineOptions o = test::OpsOptions(2048, 8);
    o.features["Bad block handling type"] = kId;
    o.features["SPWT:Table Partition Start Block"] = 64;
    o.features["SPWT:Table Partition Block Number"] = 1900;
    o.features["SPWT:Data Partition Start Block"] = 72;
    o.features["SPWT:Free Block Numer"] = 40;
    test::EngineRig rig(o);
    const std::vector<uint32_t> bad[4] = {{65}, {70, 500}, {}, {64, 1000, 2047}};
    test::MarkFactoryBad(rig, bad);
    rig.Start();
    // This job programs the table area and the next eight blocks only.
    for (uint32_t b = 80; b < 2048; ++b) rig.host.SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    rig.host.SectorSelUpdate();

    const auto img = test::JobImage(80, 7);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 80));

    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const std::set<uint32_t> b(bad[n].begin(), bad[n].end());
        const auto m = PairModel(b, 64, 2008, 2048, 1963);
        auto phys = [&](uint64_t l) {
            const auto it = m.find(uint32_t(l));
            return l < 2048 && it != m.end() ? it->second : kNone;
        };
        for (uint32_t logical = 64; logical < 72; ++logical) {
            for (uint32_t page = 0; page < 64; page += 9) {
                SCOPED_TRACE(testing::Message() << "block " << logical << " page " << page);
                const auto got = test::PageBytes(dev, phys(logical), page);
                const auto want = test::ImagePage(img, logical, page);
                const uint32_t R = (logical - 64) / 2 * 32 + page / 2;
                if (page % 2) {
                    for (uint32_t k = 0; k < 8; ++k)
                        EXPECT_EQ(Field(got, 16 + 4 * k), phys(72 + 16 * R + 2 * k) & 0xFFFF);
                    EXPECT_TRUE(SectorCoded(got, 2048, 0));
                } else {
                    for (uint32_t k = 0; k < 24; ++k)
                        EXPECT_EQ(Field(got, 12 + 4 * k), phys(64 + 2 * k));
                    EXPECT_EQ(Field(got, 1804), phys(logical / 2 * 2));
                    for (uint32_t s : {0u, 2u, 3u}) EXPECT_TRUE(SectorCoded(got, 2048, s));
                }
                EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1024, got.begin() + 1208),
                          std::vector<uint8_t>(want.begin() + 1024, want.begin() + 1208));
            }
        }
        // The next blocks are the image's own.
        EXPECT_EQ(test::PageBytes(dev, phys(75), 3), test::ImagePage(img, 75, 3));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
