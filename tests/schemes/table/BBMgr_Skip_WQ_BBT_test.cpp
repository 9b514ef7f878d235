#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "listpage_test_support.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kId = 0xE3;
const char* const kFile = "..\\BBMgr_Skip_WQ_BBT";

// The code of 256 bytes from its definition, bit by bit.
uint16_t NaiveCode(const uint8_t* d) {
    uint32_t address = 0, even = 0, bit1_clear = 0;
    for (uint32_t g = 0; g < 2048; ++g) {
        if (!(d[g / 8] >> (g % 8) & 1)) continue;
        address ^= g;
        even ^= (g & 1) == 0;
        bit1_clear ^= (g & 2) == 0;
    }
    uint32_t code = (address & 0x7FF) | even << 12 | bit1_clear << 13;
    uint32_t top = 0;
    for (int b = 1; b <= 10; ++b) top ^= code >> b & 1;
    top ^= code >> 13 & 1;
    return uint16_t(code | top << 15);
}

// Each 256 bytes of the main area has its code at spare bytes 2m, 2m + 1;
// the rest of the spare area is 0xFF.
void ExpectSpareCodes(const std::vector<uint8_t>& p) {
    for (uint32_t m = 0; m < 8; ++m)
        EXPECT_EQ(p[2048 + 2 * m] | p[2049 + 2 * m] << 8, NaiveCode(&p[256 * m])) << m;
    for (uint32_t i = 2064; i < 2112; ++i) EXPECT_EQ(p[i], 0xFF) << i;
}

// The 2-bit entry of a block in a table page.
uint32_t Entry(const std::vector<uint8_t>& table, uint32_t b) {
    return table[b / 4] >> (2 * (b % 4)) & 3;
}

TEST(SkipWQBBT, IsRegisteredUnderItsIdNameAndFile) { ExpectRegistered(kId, "Skip_WQ_BBT", kFile); }

TEST(SkipWQBBT, ReferenceCodeMeetsTheWorkedVectors) {
    std::vector<uint8_t> d(256, 0x00);
    EXPECT_EQ(NaiveCode(d.data()), 0x0000);
    EXPECT_EQ(NaiveCode(std::vector<uint8_t>(256, 0xFF).data()), 0x0000);
    d[0] = 0x01;
    EXPECT_EQ(NaiveCode(d.data()), 0xB000);
    d[0] = 0x61;
    d[1] = 0x62;
    d[2] = 0x63;
    EXPECT_EQ(NaiveCode(d.data()), 0xB00B);
}

// This device's 1024-word pages: refused while the scheme is built, its
// pool slot given back.
TEST(SkipWQBBT, RefusesThisDevice) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.params().image_blocks = 4;
    ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, "Not supported NAND GEOMETRY ");
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

struct TableCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t copy0, copy1;
};

// 2048 blocks on the 8-bit 2048 + 64 page: the two copies on the two highest
// good blocks, each a header page and a table page with the codes; both
// copies alike but for the copy number.
TEST(SkipWQBBT, TablesMeetTheWorkedExamples) {
    const TableCase cases[] = {
        {"no bad blocks", {}, 2047, 2046},
        {"block 2047 bad", {2047}, 2046, 2045},
        {"blocks 1 and 6 bad", {1, 6}, 2047, 2046},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::X8_2K());
        d.params().image_blocks = 4;
        d.SetBadBlocks(2, c.bad);
        d.Construct(kId);
        EXPECT_EQ(d.mark_offset(), 48u);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(Translate(d, 2047)[2], c.copy0);
        EXPECT_EQ(Translate(d, 2046)[2], c.copy1);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const uint32_t logical = 2047 - copy;
            const auto h = SchemePage(d, logical, 0, 2);
            const uint8_t n = uint8_t(c.bad.size());
            ExpectBytes(h, 0, {0x42, 0x42, 0x54, 0, 0, 0, 0, 0, uint8_t(copy), 0, 0, 0,
                               0,    2,    0,    0, n, 0, 0, 0},
                        64, 2048);
            for (uint32_t i = 20; i < 64; ++i) EXPECT_EQ(h[i], 0x00) << i;
            ExpectSpareCodes(h);
            const auto t = SchemePage(d, logical, 1, 2);
            for (uint32_t b = 0; b < 2048; ++b) {
                const uint32_t want = b >= 2046                                   ? 2
                                      : std::count(c.bad.begin(), c.bad.end(), b) ? 0
                                                                                  : 3;
                ASSERT_EQ(Entry(t, b), want) << b;
            }
            ExpectSpareCodes(t);
            EXPECT_EQ(t[511], 0xAF);
        }
    }
    SchemeDriver d(Geometry::X8_2K());
    d.params().image_blocks = 4;
    d.SetBadBlocks(0, {1, 6});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectBytes(SchemePage(d, 2046, 1, 0), 0, {0xF3, 0xCF}, 2, 511);
}

// A short image over the whole device on a socket with the maximum of bad
// blocks low down: every image block on a good block of its own below the
// tables, nothing read past the image, no block past the device, and the
// blocks between the image's room and the tables never asked for.
TEST(SkipWQBBT, KeepsTheImageAndTheTablesApart) {
    for (uint32_t image : {8u, 64u}) {
        SCOPED_TRACE(image);
        SchemeDriver d(Geometry{64, 4, 2048, 64, 8});
        d.params().blk_bad_max = 4;
        d.MakeImage(image);
        d.SetBadBlocks(1, {2, 3, 5, 7});
        d.SetBadBlocks(3, {60, 61, 62, 63});
        d.Construct(kId);
        for (uint32_t b = 58; b < 62; ++b)
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << b;
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(d.placement().blocks.at(57), (Phys{57, 61, 57, 57}));
        EXPECT_EQ(d.placement().blocks.at(63), (Phys{63, 63, 63, 59}));
        EXPECT_EQ(d.placement().blocks.at(62), (Phys{62, 62, 62, 58}));
        EXPECT_EQ(d.placement().blocks.count(58), 0u);
        // Pages 2 and 3 of the tables are the image's where it has them.
        EXPECT_EQ(d.Programmed(0, 63, 2), image == 64);
        EXPECT_EQ(d.Programmed(0, 20, 0), image == 64);
        uint32_t phys[4];
        ExpectError(Raised([&] { d.scheme()->BlockNumTranslate(60, phys); }), 40, kFile, nullptr);
    }
}

// The four pages of every socket take 16 pages of the work space.
TEST(SkipWQBBT, ChecksTheWorkSpaceAgainstItsPages) {
    struct Case {
        Geometry g;
        uint32_t bytes;
        bool ok;
    };
    for (const Case& c :
         {Case{Geometry::X8_2K(64), 0x8400, true}, Case{Geometry::X8_2K(64), 0x83FF, false},
          Case{Geometry{64, 64, 2048, 64, 16}, 0x8400, false},
          Case{Geometry{64, 64, 2048, 64, 16}, 16 * 4224, true}}) {
        SchemeDriver d(c.g);
        d.params().blk_bad_max = 4;
        d.params().image_blocks = 4;
        d.host().SetWorkspaceSize(c.bytes);
        if (c.ok) {
            EXPECT_NO_THROW(d.Construct(kId));
        } else {
            ExpectError(Raised([&] { d.Construct(kId); }), 545, kFile,
                        "Work Space not large enough, check Database !!!");
            d.Destroy();
            EXPECT_EQ(d.host().LiveAllocations(), 0u);
        }
    }
}

TEST(SkipWQBBT, GivesItsMapsBackWhenDestroyed) {
    ExpectHeldAndGivenBack(Geometry::X8_2K(64), kId, 4, "BBMgr_WQ_BBT: dtor\n");
}

}  // namespace
