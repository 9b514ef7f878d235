/*
 * Checks the bad block table page that BbtPage builds for a page of 2048 main and 64 spare bytes,
 * laid out as four physical sectors of 528 bytes: 512 of data, 7 spare bytes and a 9-byte code.
 * Tests of whole pages go through Built, which turns a plain block list into a finished page, and
 * then compare its bytes or read it back through the mtdbbt helpers. Table marking, table size and
 * sector coding are also called directly.
 */
#include "schemes/FlashBbtPage.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "support/mtd_bbt_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMain = 2048, kSpare = 64, kPage = kMain + kSpare;

std::vector<BadBlockMgr::BadBlkTable> List(const std::vector<uint32_t>& blocks) {
    std::vector<BadBlockMgr::BadBlkTable> l;
    for (uint32_t b : blocks) l.push_back({b, 0});
    return l;
}

// The page starts as zeros, so each 0xFF the tests expect has to be written by Build itself.
Bytes Built(uint32_t type, const std::vector<uint32_t>& bad) {
    Bytes page(kPage);
    const auto l = List(bad);
    BbtPage::Build(type, page.data(), kMain, kSpare, l.data(), uint32_t(l.size()));
    return page;
}

TEST(BbtPage, WorkedExamples) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> bad;
        Bytes at512;                                      // physical bytes 512-518
        std::vector<std::pair<uint32_t, uint8_t>> table;  // physical byte, value
    } cases[] = {
        {"main, no bad block",
         BbtPage::BBT_MAIN,
         {},
         {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF},
         {{0, 0xFF}, {511, 0xFF}}},
        {"mirror", BbtPage::BBT_MIRROR, {}, {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF}, {}},
        {"bad 0 and 5",
         BbtPage::BBT_MAIN,
         {0, 5},
         {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF},
         {{0, 0xFC}, {1, 0xF3}, {2, 0xFF}}},
        {"the top block, in the table area",
         BbtPage::BBT_MAIN,
         {2047, 2044},
         {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF},
         {{511, 0x3C}}},
        {"no pattern for another type",
         7,
         {1},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0xF3}}},
    };
    // A block has two bits, cleared when it is bad, in byte block / 4 at shift 2 * (block % 4).
    // Blocks 0 and 5 give byte 0 = 0xFC and byte 1 = 0xF3; 2047 and 2044 share byte 511, which
    // loses its top and bottom pairs and becomes 0x3C.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes p = Built(c.type, c.bad);
        EXPECT_EQ(Bytes(p.begin() + 512, p.begin() + 519), c.at512);
        for (auto [at, v] : c.table) EXPECT_EQ(p[at], v) << at;
        // 2048 blocks fill sector 0's data; the other sectors' data stay erased.
        for (uint32_t s = 1; s < 4; ++s)
            for (uint32_t i = 0; i < 512 + 7; ++i) ASSERT_EQ(p[528 * s + i], 0xFF);
        for (uint32_t s = 0; s < 4; ++s) EXPECT_TRUE(mtdbbt::NfcSectorValid(&p[528 * s])) << s;
    }
}

TEST(BbtPage, SectorCodesAreTheKnownOnes) {
    const Bytes main = Built(BbtPage::BBT_MAIN, {});
    EXPECT_EQ(Bytes(main.begin() + 519, main.begin() + 528),
              (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    // Only the four pattern bytes at 512-515 differ from the main page, yet eight of the nine code
    // bytes change.
    const Bytes mirror = Built(BbtPage::BBT_MIRROR, {});
    EXPECT_EQ(Bytes(mirror.begin() + 519, mirror.begin() + 528),
              (Bytes{0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}));
    // An erased sector codes to nine bytes 0xFF.
    for (uint32_t i = 528 + 519; i < 528 * 2; ++i) EXPECT_EQ(main[i], 0xFF);
}

TEST(BbtPage, RandomBadBlocksReadBackThroughTheMtdLayout) {
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        std::set<uint32_t> bad;
        const int n = int(rng() % 40);
        // Duplicate draws collapse in the set, so a round has at most 39 bad blocks and may have
        // none.
        for (int i = 0; i < n; ++i) bad.insert(rng() % 2048);
        const std::vector<uint32_t> list(bad.begin(), bad.end());
        const uint32_t type = round % 2 ? BbtPage::BBT_MIRROR : BbtPage::BBT_MAIN;
        const Bytes p = Built(type, list);
        const mtdbbt::Descriptor d = type == BbtPage::BBT_MAIN ? mtdbbt::Main() : mtdbbt::Mirror();
        const mtdbbt::Table t = mtdbbt::Read(p, 2048, d, mtdbbt::PageFormat{});
        ASSERT_TRUE(t.found);
        EXPECT_EQ(t.version, 1);
        EXPECT_EQ(t.Bad(), bad);
        for (uint32_t s = 0; s < 4; ++s) ASSERT_TRUE(mtdbbt::NfcSectorValid(&p[528 * s]));
    }
}

TEST(BbtPage, BlocksPastTheTableAreLeftOut) {
    // A 16-byte table holds 64 blocks; block 64 and beyond must not reach the
    // bytes after it.
    Bytes table(17, 0xFF);
    // Block 63 is the top pair of byte 15, hence 0x3F. Block 64 would be byte 16, just past the
    // limit, and the largest 32-bit number must be dropped too, not wrapped into range.
    BbtPage::MarkBad(table.data(), 16, 63);
    BbtPage::MarkBad(table.data(), 16, 64);
    BbtPage::MarkBad(table.data(), 16, 0xFFFFFFFFu);
    EXPECT_EQ(table[15], 0x3F);
    EXPECT_EQ(table[16], 0xFF);
    EXPECT_EQ(BbtPage::TableBytes(2048), 512u);
    // A partly used last byte counts as a whole one.
    EXPECT_EQ(BbtPage::TableBytes(2049), 513u);
}

TEST(BbtPage, SectorCodeOfAPhysicalSectorEqualsTheLinearBuild) {
    Bytes p = Built(BbtPage::BBT_MAIN, {3, 77});
    Bytes q(p.begin(), p.begin() + 528);
    // With the nine code bytes zeroed, a match proves SectorCode writes them; comparing all 528
    // bytes also shows that it leaves the first 519 alone.
    std::fill(q.begin() + 519, q.end(), 0);
    BbtPage::SectorCode(q.data());
    EXPECT_EQ(q, Bytes(p.begin(), p.begin() + 528));
}

}  // namespace
