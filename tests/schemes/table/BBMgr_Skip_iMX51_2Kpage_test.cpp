#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../partition/partition_test_support.h"
#include "ecc/ImxBbtEcc.h"
#include "nfcbbt_test_support.h"

namespace {
using namespace nfcbbt;

const char* const kFile = "..\\BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kId = 0xC5;
constexpr uint32_t kBlockBytes = 64 * 2048;  // S: a block's main-area bytes

// The code by the book: the message bits one at a time into a 52-bit
// register, the generator as its coefficient text.
std::vector<uint8_t> NaiveCode(const std::vector<uint8_t>& data) {
    const std::string g = "11010101011000011101010111000010000011000100101000101";
    std::vector<int> r(52, 0);
    for (size_t i = 0; i < 260; ++i) {
        const unsigned w = data[2 * i] | unsigned(data[2 * i + 1]) << 8;
        for (int bit = 15; bit >= 0; --bit) {
            const int f = int(((~w) >> bit) & 1) ^ r[51];
            for (int k = 51; k > 0; --k) r[size_t(k)] = r[size_t(k) - 1];
            r[0] = 0;
            if (f)
                for (int k = 0; k < 52; ++k) r[size_t(k)] ^= g[size_t(k)] - '0';
        }
    }
    uint64_t v = 0xFFF;
    for (int k = 0; k < 52; ++k)
        if (!r[size_t(k)]) v |= uint64_t(1) << (12 + k);
    const int shift[8] = {48, 56, 32, 40, 16, 24, 0, 8};
    std::vector<uint8_t> out;
    for (int s : shift) out.push_back(uint8_t(v >> s));
    return out;
}

std::vector<uint8_t> Code(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(8);
    EXPECT_EQ(ECC_Skip_iMX51_8BYTE(data.data(), out.data()), 0);
    return out;
}

TEST(SkipiMX512Kpage, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Skip_iMX51_2Kpage", kFile);
}

TEST(SkipiMX512Kpage, EightByteCodeKnownAnswers) {
    std::vector<uint8_t> ff(520, 0xFF);
    EXPECT_EQ(Code(ff), std::vector<uint8_t>(8, 0xFF));
    std::vector<uint8_t> abc = ff;
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    EXPECT_EQ(Code(abc), (std::vector<uint8_t>{0xF3, 0x5B, 0x5F, 0xBD, 0xC8, 0x60, 0xFF, 0xBF}));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> data(520);
        for (auto& b : data) b = uint8_t(rng());
        EXPECT_EQ(Code(data), NaiveCode(data)) << round;
    }
    EXPECT_EQ(ECC_Skip_iMX51_8BYTE(nullptr, ff.data()), -1);
}

// A 64-block device of this bus with room for 8 bad blocks: logical 0-55 are
// skip-mapped, the two table blocks go to each socket's two highest free
// good blocks.
void Job(SchemeDriver& d, const std::vector<uint32_t> (&bad)[4]) {
    d.params().blk_bad_max = 8;
    d.MakeImage(64);
    d.host().SetFeature("SMP Partition Number", 1);
    d.host().SetFeature("SMP Partition 1 Start", 0);
    d.host().SetFeature("SMP Partition 1 End", 30 * kBlockBytes - 1);
    d.host().SetFeature("SMP Partition 1 Length", 20 * kBlockBytes);
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
}

TEST(SkipiMX512Kpage, TablePagesAsWorkedOut) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const std::vector<uint32_t> bad[4] = {{}, {8, 9, 10}, {}, {62}};
    ASSERT_NO_FATAL_FAILURE(Job(d, bad));
    const std::vector<uint8_t> mirror = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF,
                                         0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F};
    const std::vector<uint8_t> main = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF,
                                       0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Phys m = Translate(d, 63), r = Translate(d, 62);
        const auto mp = d.RawPage(n, m[size_t(n)], 0), rp = d.RawPage(n, r[size_t(n)], 0);
        const std::set<uint32_t> want(bad[n].begin(), bad[n].end());
        EXPECT_EQ(TableBad(mp, 0, 16), want);
        EXPECT_EQ(TableBad(rp, 0, 16), want);
        EXPECT_EQ(Bytes(mp, 520, 8), NaiveCode(Bytes(mp, 0, 520)));
        EXPECT_EQ(Bytes(rp, 520, 8), NaiveCode(Bytes(rp, 0, 520)));
        EXPECT_EQ(Bytes(mp, 528, 2112 - 528), std::vector<uint8_t>(2112 - 528, 0xFF));
        if (want.empty()) {
            EXPECT_EQ(Bytes(mp, 512, 16), main);
            EXPECT_EQ(Bytes(rp, 512, 16), mirror);
        }
        // Other pages of the table blocks: the image.
        EXPECT_EQ(d.RawPage(n, m[size_t(n)], 3), parttest::ImagePageOf(d, 63, 3));
    }
    EXPECT_EQ(d.RawPage(1, 63, 0)[2], 0xC0);
    EXPECT_EQ(Translate(d, 63), (Phys{63, 63, 63, 63 - 0}));
    EXPECT_EQ(Translate(d, 62), (Phys{62, 62, 62, 61}));
    EXPECT_TRUE(d.flags().clean());
}

// The tables never share a block with programmed data, and the engine is
// never handed a block number past the device.
TEST(SkipiMX512Kpage, TablesOnTheTwoHighestFreeGoodBlocks) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const std::vector<uint32_t> bad[4] = {{63}, {62, 63}, Range(1, 8), {}};
    ASSERT_NO_FATAL_FAILURE(Job(d, bad));
    EXPECT_EQ(Translate(d, 63), (Phys{62, 61, 63, 63}));
    EXPECT_EQ(Translate(d, 62), (Phys{61, 60, 62, 62}));
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    // Logical 56-61 have no block: asking for one is an address error.
    ExpectError(Raised([&] { Translate(d, 60); }), ERR_ADDR_RANGE, kFile, nullptr);
}

TEST(SkipiMX512Kpage, PartitionsInBytes) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().blk_bad_max = 8;
    d.host().SetFeature("SMP Partition Number", 1);
    d.host().SetFeature("SMP Partition 1 Start", kBlockBytes);
    d.host().SetFeature("SMP Partition 1 End", 3 * kBlockBytes - 1);
    d.host().SetFeature("SMP Partition 1 Length", kBlockBytes + 1);
    d.host().SectorSelSet(SECTOR_LIST_PROGRAM, 0, false);
    d.host().SectorSelUpdate();
    d.Construct(kId);
    for (uint32_t b = 0; b < 64; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b == 1 || b == 2 || b >= 62) << b;
}

TEST(SkipiMX512Kpage, RefusesWhatItCannotServe) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t parts;
        uint32_t end;  // of partition 1, bytes
        uint32_t code;
        const char* msg;
    } cases[] = {
        {"seventeen partitions", Geometry::ThisDevice(64), 17, 30 * kBlockBytes - 1,
         ERR_ALG_GENERAL, "Parameter out of range: SMP Partition Number"},
        {"an End past the device", Geometry::ThisDevice(64), 1, 66 * kBlockBytes - 1,
         ERR_ALG_GENERAL, "Partition End Address exceeds device size."},
        {"an End at the device's end", Geometry::ThisDevice(64), 1, 65 * kBlockBytes - 1,
         ERR_ALG_GENERAL, "Parameter out of range: SMP Partition 1 End"},
        {"4096-byte pages", Geometry::X8_4K(64), 1, 10 * kBlockBytes - 1, ERR_ADDR_RANGE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        d.host().SetFeature("SMP Partition Number", c.parts);
        for (uint32_t n = 1; n <= 17; ++n) {
            const std::string p = "SMP Partition " + std::to_string(n) + " ";
            d.host().SetFeature(p + "Start", 0);
            d.host().SetFeature(p + "End", c.end);
            d.host().SetFeature(p + "Length", 0);
        }
        ExpectError(Raised([&] { d.Construct(kId); }), c.code, kFile, c.msg);
    }
}

}  // namespace
