#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "LM_Phapi.h"
#include "listpage_test_support.h"
#include "support/word_bytes.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kId = 0x98;
const char* const kFile = "..\\BBMgr_ICERA";

// ---- readers written from the layout --------------------------------------

// A page as the device holds it, in the byte order of the layout: on a 16-bit
// bus the bytes of every word are exchanged.
std::vector<uint8_t> ByteOrder(std::vector<uint8_t> page, const Geometry& g) {
    return g.dev_word_bits == 16 ? test::SwapBytePairs(std::move(page)) : page;
}

// The header checksum from its definition.
uint32_t NaiveChecksum(const uint8_t* b, int len) {
    uint32_t sum = 0;
    for (int g = 0; g + 4 <= len; g += 4) sum += uint32_t(b[g + 1]) << 16 | b[g] << 8 | b[g + 2];
    while (sum >= 0x10000) sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

// The fragment code from its definition, byte by byte.
uint32_t NaiveFragmentCode(const uint8_t* d, uint32_t len) {
    uint32_t p = 0;
    uint8_t x = 0;
    for (uint32_t j = 0; j < len; ++j) {
        if (std::popcount(d[j]) & 1) p ^= j;
        x ^= d[j];
    }
    auto bit = [&](int k) { return uint32_t(x >> k & 1); };
    const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
    const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
    const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
    const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
    return p << 4 | c3 << 3 | c2 << 2 | c1 << 1 | c0;
}

// The four stored codes of a 2112-byte page in byte order, each checked
// against its fragment with the code places before it as stored and its own
// as zero.
std::vector<uint16_t> ExpectFragmentCodes(std::vector<uint8_t> p) {
    std::vector<uint16_t> codes;
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t at = 2048 + 8 + 16 * s;
        const uint16_t stored = uint16_t(p[at] | p[at + 1] << 8);
        p[at] = p[at + 1] = 0;
        EXPECT_EQ(stored, NaiveFragmentCode(&p[528 * s], 528)) << s;
        p[at] = uint8_t(stored);
        p[at + 1] = uint8_t(stored >> 8);
        codes.push_back(stored);
    }
    return codes;
}

// The bad blocks a bitmap page names.
std::set<uint32_t> BitmapBlocks(const std::vector<uint8_t>& p, uint32_t blocks) {
    std::set<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (p[b / 8] >> (b % 8) & 1) out.insert(b);
    return out;
}

TEST(ICERA, IsRegisteredUnderItsIdNameAndFile) { ExpectRegistered(kId, "BBM ICERA", kFile); }

TEST(ICERA, ReferenceCodesMeetTheWorkedVectors) {
    std::vector<uint8_t> d(528, 0x00);
    EXPECT_EQ(NaiveFragmentCode(d.data(), 528), 0u);
    d[5] = 0x01;
    EXPECT_EQ(NaiveFragmentCode(d.data(), 528), 0x5Du);
    EXPECT_EQ(NaiveFragmentCode(std::vector<uint8_t>(528, 0xFF).data(), 528), 0u);
    EXPECT_EQ(NaiveChecksum(std::vector<uint8_t>(56, 0x00).data(), 56), 0xFFFFFFFFu);
    EXPECT_EQ(NaiveChecksum(std::vector<uint8_t>(56, 0xFF).data(), 56), 0xFFFF0000u);
    const uint8_t abcd[4] = {0x61, 0x62, 0x63, 0x64};
    EXPECT_EQ(NaiveChecksum(abcd, 4), 0xFFFF9E9Cu);
}

// A driver with an image of `blocks` blocks all 0xFF, so the header pages
// carry only the scheme's fields.
void ErasedImage(SchemeDriver& d, uint32_t blocks) {
    d.SetImage(std::vector<uint8_t>(size_t(blocks) * d.geometry().BlockBytes(), 0xFF));
    d.params().image_blocks = blocks;
}

// The defaults: header blocks 0-3, the boot copies on 4-7, blocks 8-15 left
// out of the program list and never programmed, the file system from 16.
TEST(ICERA, DefaultLayout) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.MakeImage(24);
    d.Construct(kId);
    for (uint32_t b = 0; b < 24; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 8 || b >= 16) << b;
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    for (uint32_t b = 8; b < 16; ++b) EXPECT_FALSE(d.Programmed(0, b, 0)) << b;
    EXPECT_EQ(d.placement().blocks.at(23), (Phys{23, 23, 23, 23}));
    EXPECT_EQ(d.placement().pages.at({4, 0})[0].kind, schemetest::PageSource::IMAGE);
    EXPECT_EQ(d.placement().pages.at({3, 2})[0].kind, schemetest::PageSource::IMAGE);
    EXPECT_EQ(d.placement().pages.at({3, 1})[0].kind, schemetest::PageSource::BUFFER);
}

// Header copy 2 of a 2048-block device without bad blocks on an erased
// image: the device size, the copy and the four boot blocks, the checksum
// and the fragment codes worked out for it; its bitmap page all clear.
TEST(ICERA, HeaderPagesMeetTheWorkedExample) {
    for (Geometry g : {Geometry::ThisDevice(), Geometry::X8_2K()}) {
        SCOPED_TRACE(int(g.dev_word_bits));
        SchemeDriver d(g);
        ErasedImage(d, 4);
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const auto h = ByteOrder(d.RawPage(1, 2, 0), g);
        const std::vector<uint8_t> want = {0x00, 0x08, 0, 0, 0x02, 0, 0, 0, 0x04, 0, 0, 0,
                                           0x05, 0,    0, 0, 0x06, 0, 0, 0, 0x07, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 16, h.begin() + 40), want);
        EXPECT_EQ(Le32At(h, 0), NaiveChecksum(&h[4], 56));
        EXPECT_EQ(Le32At(h, 0), 0xFFFFE007u);
        EXPECT_EQ(ExpectFragmentCodes(h), (std::vector<uint16_t>{0x0384, 0, 0, 0x0005}));
        for (uint32_t i = 4; i < 16; ++i) EXPECT_EQ(h[i], 0xFF) << i;
        const auto m = ByteOrder(d.RawPage(1, 2, 1), g);
        EXPECT_TRUE(BitmapBlocks(m, 2048).empty());
        EXPECT_EQ(ExpectFragmentCodes(m), (std::vector<uint16_t>{0, 0, 0, 0}));
        for (uint32_t i = 2048; i < 2112; ++i)
            if (i < 2056 || (i - 2056) % 16 > 1) {
                EXPECT_EQ(m[i], 0xFF) << i;
            }
    }
}

// Block 5 bad on DUT 2: its headers name 4, 6, 7, 8 and its bitmaps block
// 5 (codes 09 00 / 00 00 / 00 00 / 07 00); the other sockets keep 4-7.
TEST(ICERA, EachSocketsHeaderFollowsItsBadBlocks) {
    SchemeDriver d(Geometry::ThisDevice());
    ErasedImage(d, 4);
    d.SetBadBlocks(2, {5});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    for (uint32_t copy = 0; copy < 4; ++copy) {
        for (int n : {2, 3}) {
            const auto h = ByteOrder(d.RawPage(n, copy, 0), d.geometry());
            const uint32_t first = n == 2 ? 6 : 5;
            EXPECT_EQ(Le32At(h, 20), copy);
            EXPECT_EQ(Le32At(h, 24), 4u);
            EXPECT_EQ(Le32At(h, 28), first);
            EXPECT_EQ(Le32At(h, 36), first + 2);
            EXPECT_EQ(Le32At(h, 0), NaiveChecksum(&h[4], 56));
            ExpectFragmentCodes(h);
        }
        const auto m = ByteOrder(d.RawPage(2, copy, 1), d.geometry());
        EXPECT_EQ(BitmapBlocks(m, 2048), (std::set<uint32_t>{5}));
        EXPECT_EQ(ExpectFragmentCodes(m), (std::vector<uint16_t>{0x0009, 0, 0, 0x0007}));
    }
}

// The header page keeps the image's own bytes around its fields.
TEST(ICERA, TheHeaderPageIsTheImagesPageWithItsFields) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.MakeImage(24);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto h = ByteOrder(d.RawPage(0, 1, 0), d.geometry());
    std::vector<uint8_t> img(2112);
    for (uint32_t i = 0; i < 2112; ++i) img[i] = SchemeDriver::ImageByte(64 * 2112 + i);
    img = ByteOrder(img, d.geometry());
    for (uint32_t i : {4u, 15u, 40u, 59u, 60u, 2047u, 2048u, 2055u, 2058u})
        EXPECT_EQ(h[i], img[i]) << i;
    EXPECT_EQ(Le32At(h, 16), 64u);
    EXPECT_EQ(Le32At(h, 0), NaiveChecksum(&h[4], 56));
    ExpectFragmentCodes(h);
}

struct SettingCase {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> features;
    const char* error;  // null: accepted
};

TEST(ICERA, ChecksItsSettings) {
    const SettingCase cases[] = {
        {"three bad header blocks of four",
         {{"ICERA: Max BB in Header Area", 3}},
         "Too many BB allowed in header area!"},
        {"two of four", {{"ICERA: Max BB in Header Area", 2}}, nullptr},
        {"no header copy",
         {{"ICERA: Header Copies", 0}},
         "ICERA: Header Copies must be at least 1"},
        {"one header copy", {{"ICERA: Header Copies", 1}}, "Too many BB allowed in header area!"},
        {"boot copies past the file system",
         {{"ICERA: Boot Code Blocks", 2}, {"ICERA: Filesystem Start Block", 10}},
         "Filesystem start block error"},
        {"boot blocks times copies past 2^32",
         {{"ICERA: Boot Code Blocks", 2}, {"ICERA: Boot Code Copies", 0x80000000}},
         "Filesystem start block error"},
        {"fourth boot copy past the device",
         {{"ICERA: Boot Code Blocks", 668},
          {"ICERA: Boot Code Copies", 1},
          {"ICERA: Filesystem Start Block", 700}},
         "ICERA: Boot Code Blocks exceeds device size."},
        {"fourth boot copy just on the device",
         {{"ICERA: Boot Code Blocks", 667},
          {"ICERA: Boot Code Copies", 1},
          {"ICERA: Filesystem Start Block", 700}},
         nullptr},
        {"file system past the device",
         {{"ICERA: Filesystem Start Block", 2049}},
         "Parameter out of range: ICERA: Filesystem Start Block"},
        {"file system at the device's end",
         {{"ICERA: Filesystem Start Block", 2048}},
         "Parameter out of range: ICERA: Filesystem Start Block"},
        {"file system from the last block", {{"ICERA: Filesystem Start Block", 2047}}, nullptr},
        {"second partition overlapping the first",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100}},
         "FS partition settings overlapped!"},
        {"second partition behind 80 blocks",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100},
          {"ICERA: Filesystem 1st Partition Blocks", 80}},
         nullptr},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        d.params().image_blocks = 2048;
        for (auto [name, v] : c.features) d.host().SetFeature(name, v);
        if (c.error) {
            ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, c.error);
            d.Destroy();
            EXPECT_EQ(d.host().LiveAllocations(), 0u);
        } else {
            EXPECT_NO_THROW(d.Construct(kId));
        }
    }
}

// Partition 0 on 16-95 with its 4 spare blocks 96-99 left out, partition 1
// from 100: each skips its own bad blocks from its own start.
TEST(ICERA, PartitionsSkipFromTheirOwnStarts) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    d.host().SetFeature("ICERA: Filesystem 2nd Partition Start Block", 100);
    d.host().SetFeature("ICERA: Filesystem 1st Partition Blocks", 80);
    d.SetBadBlocks(0, {20, 98, 101});
    d.Construct(kId);
    for (uint32_t b : {95u, 96u, 99u, 100u})
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b == 95 || b == 100) << b;
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 19)[0], 19u);
    EXPECT_EQ(Translate(d, 20)[0], 21u);
    EXPECT_EQ(Translate(d, 95)[0], 96u);
    EXPECT_EQ(Translate(d, 100), (Phys{100, 100, 100, 100}));
    EXPECT_EQ(Translate(d, 101)[0], 102u);
    EXPECT_EQ(Translate(d, 3), (Phys{3, 3, 3, 3}));
}

// A start that is not above the previous one leaves that partition and every
// later one out.
TEST(ICERA, AStartBelowThePreviousOneLeavesThePartitionOut) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    d.host().SetFeature("ICERA: Filesystem 1st Partition Blocks", 80);
    d.host().SetFeature("ICERA: Filesystem 2nd Partition Start Block", 10);
    d.host().SetFeature("ICERA: Filesystem 3rd Partition Start Block", 200);
    d.Construct(kId);
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 95));
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 96));
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 200));
}

struct AreaCase {
    const char* name;
    std::vector<uint32_t> bad;
    std::vector<std::pair<const char*, uint32_t>> features;
    const char* line;
};

// Too many bad blocks in an area fails the socket with the area's text
// (socket 4 - DUT index).
TEST(ICERA, ChecksTheBadBlocksOfEachArea) {
    const AreaCase cases[] = {
        {"header",
         {2},
         {},
         "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
        {"boot code",
         {4, 5, 6, 7, 8, 9, 10, 11, 12},
         {},
         "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB "
         "allowed\n"},
        {"partition 0",
         {20, 30, 40, 50, 60},
         {{"ICERA: Filesystem 2nd Partition Start Block", 100},
          {"ICERA: Filesystem 1st Partition Blocks", 80}},
         "There are too many bad blocks(5) within FS partition(0) on DUT3, only #4 BB "
         "allowed\n"},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        d.params().image_blocks = 2048;
        for (auto [name, v] : c.features) d.host().SetFeature(name, v);
        d.SetBadBlocks(1, c.bad);
        d.host().SetMisCompareDefault(false);
        d.Construct(kId);
        EXPECT_EQ(d.PowerUp(), 1);
        EXPECT_EQ(d.host().EventLog().back(), c.line);
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
    }
}

// With one header block allowed bad, a bad header block is skipped on its
// own socket only, every page of it.
TEST(ICERA, ABadHeaderBlockIsSkippedOnItsSocket) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.MakeImage(24);
    d.host().SetFeature("ICERA: Max BB in Header Area", 1);
    d.SetBadBlocks(1, {2});
    d.Construct(kId);
    EXPECT_TRUE(d.scheme()->BBMDisturbBlankCheck());
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    for (uint32_t p : {0u, 1u, 2u, 63u}) {
        EXPECT_FALSE(d.Programmed(1, 2, p)) << p;
        EXPECT_TRUE(d.Programmed(0, 2, p)) << p;
    }
    EXPECT_EQ(Le32At(ByteOrder(d.RawPage(1, 3, 0), d.geometry()), 24), 4u);
}

// Programmed, then read back at the next power up from the bitmaps alone:
// the union of every copy on every socket.
TEST(ICERA, ReadsTheBitmapsBack) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 6;
    d.MakeImage(24);
    const std::vector<uint32_t> bad[4] = {{9, 17}, {}, {12, 13, 40}, {63}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    ASSERT_TRUE(d.flags().clean());

    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, {});
    d.host().SetFeature("bad block detection", 1);
    d.Construct(kId);
    ASSERT_EQ(d.style(), BBMARK_TABLE);
    ASSERT_EQ(d.PowerUp(), 0);
    std::vector<uint8_t> want(64, 0);
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : bad[n]) want[b] |= uint8_t(1u << n);
    EXPECT_EQ(d.bad_block_array(), want);

    // An inactive socket is neither checked nor merged.
    auto broken = d.RawPage(3, 2, 1);
    broken[700] ^= 0x04;
    d.SetRawPage(3, 2, 1, broken);
    d.SetActiveMask(0x07);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    want[63] = 0;
    EXPECT_EQ(d.bad_block_array(), want);

    // One broken fragment on an active socket: the read-back fails.
    d.SetActiveMask(0x0F);
    d.host().ClearRecords();
    d.Construct(kId);
    EXPECT_EQ(d.PowerUp(), -1);
    EXPECT_TRUE(LogHas(d, "BB_TableAnalyzeResult ECC mismatch!\n"));
    ASSERT_FALSE(d.host().MisCompares().empty());
    EXPECT_EQ(d.host().MisCompares().back().op, AlgorithmTypes::BB_CHECK);
}

// A header block never programmed reads as erased, and its codes do not
// match: 0xFFFF stored against a computed 0.
TEST(ICERA, AnErasedBitmapPageDoesNotPass) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 4;
    d.params().image_blocks = 24;
    d.host().SetFeature("bad block detection", 2);
    d.SetBadBlocks(0, {30});
    d.Construct(kId);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "BB_TableAnalyzeResult ECC mismatch!\n"));
    std::vector<uint8_t> want(64, 0);
    want[30] = 0x01;  // from the marks
    EXPECT_EQ(d.bad_block_array(), want);
    uint8_t array[64];
    EXPECT_EQ(d.scheme()->BB_GetBadBlockInfo(array), 0);
}

// The bitmap holds one bit a block of the main area; a device with more
// blocks than that has no bitmap page.
TEST(ICERA, RefusesADeviceItsBitmapCannotHold) {
    SchemeDriver d(Geometry::X8_2K(16385));
    d.params().image_blocks = 20;
    ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, "Not supported NAND GEOMETRY");
}

// Four page buffers and the read-back's bad-block array.
TEST(ICERA, GivesItsBuffersBackWhenDestroyed) {
    ExpectHeldAndGivenBack(Geometry::ThisDevice(64), kId, 5, "BBMgr_ICERA: dtor\n");
}

}  // namespace
