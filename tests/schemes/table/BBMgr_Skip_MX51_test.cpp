#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "jvh_test_support.h"

namespace {
using namespace jvhtest;

const char* const kFile = "..\\BBMgr_Skip_MX51";
constexpr uint32_t kBlocks = 32, kPage = 4320, kBlock = 128 * kPage, kWindow = 4 * kPage;

// The t = 8 BCH code of a 524-byte sector bit by bit: the bytes as 16-bit
// words low byte first, each from bit 15 down, complemented; the published
// generator; the complemented remainder and eight 1 bits packed into seven
// words, each stored low byte first.
std::array<uint8_t, 14> NaiveMx51Ecc(const uint8_t* data) {
    const std::string g =
        "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010"
        "011111101010001";
    std::vector<int> r(104, 0);
    for (int i = 0; i < 262; ++i) {
        const unsigned w = data[2 * i] | data[2 * i + 1] << 8;
        for (int b = 15; b >= 0; --b) {
            const int m = !(w >> b & 1);
            const int f = m ^ r[103];
            for (int k = 103; k > 0; --k) r[k] = r[k - 1] ^ (f & (g[k] - '0'));
            r[0] = f;
        }
    }
    std::vector<int> stream;
    for (int k = 103; k >= 0; --k) stream.push_back(!r[k]);
    for (int i = 0; i < 8; ++i) stream.push_back(1);
    std::array<uint8_t, 14> e{};
    for (int j = 0; j < 7; ++j) {
        unsigned w = 0;
        for (int b = 0; b < 16; ++b) w |= unsigned(stream[16 * j + b]) << (15 - b);
        e[2 * j] = uint8_t(w);
        e[2 * j + 1] = uint8_t(w >> 8);
    }
    return e;
}

TEST(SkipMX51, ReferenceCodeMeetsTheWorkedVectors) {
    std::vector<uint8_t> d(524, 0xFF);
    std::array<uint8_t, 14> ff;
    ff.fill(0xFF);
    EXPECT_EQ(NaiveMx51Ecc(d.data()), ff);
    d[0] = 0xFE;
    EXPECT_EQ(NaiveMx51Ecc(d.data()),
              (std::array<uint8_t, 14>{0xCC, 0x96, 0x0B, 0x98, 0x60, 0x77, 0xB7, 0xDC, 0xEF, 0x6C,
                                       0x40, 0x3C, 0xFF, 0xB3}));
    std::fill(d.begin(), d.end(), 0x00);
    EXPECT_EQ(NaiveMx51Ecc(d.data()),
              (std::array<uint8_t, 14>{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE,
                                       0xA0, 0xEC, 0xFF, 0x1D}));
}

// 32 blocks of 4096 + 224 bytes, 2 bad blocks allowed: A = 26, the boot
// blocks 28-31. The image's block 28 starts with the header: records 0-2
// (tag 0) name blocks 5, 9 and 0, so block 9 carries the "BADT" page.
struct Mx51Job {
    SchemeDriver d{Geometry::X8_4K(kBlocks)};
    std::vector<uint8_t> img;

    explicit Mx51Job(const std::function<void(uint8_t*)>& edit = nullptr, uint32_t bad_max = 2) {
        d.params().blk_bad_max = bad_max;
        d.MakeImage(kBlocks);
        img = d.host().Image();
        uint8_t* hdr = &img[size_t(28) * kBlock];
        const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::copy(sig, sig + 4, hdr);
        const uint32_t blocks[3] = {5, 9, 0};
        for (uint32_t n = 0; n < 16; ++n) {
            HeaderSet(hdr, RecordTagAt(n), 26, n < 3 ? 0 : 255);
            HeaderSet(hdr, RecordBlockAt(n), 26, n < 3 ? blocks[n] : 0);
        }
        const uint8_t badt[4] = {0x42, 0x41, 0x44, 0x54};
        std::copy(badt, badt + 4, img.begin() + long(size_t(9) * kBlock));
        if (edit) edit(img.data());
        d.SetImage(img);
        d.host().SetWorkspaceSize(5 * kWindow);
    }
};

TEST(SkipMX51, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xB1, "Skip_MX51", "..\\BBMgr_Skip_MX51");
}

TEST(SkipMX51, RefusesThisDevice) {
    SchemeDriver d(Geometry::ThisDevice(64));
    ose::clear_debug();
    ExpectError(Raised([&] { d.Construct(0xB1); }), 40, kFile, nullptr);
    EXPECT_TRUE(DebugHas("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n"));
    d.Destroy();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
}

TEST(SkipMX51, WritesEachSocketsPatchedBootPages) {
    Mx51Job job;
    SchemeDriver& d = job.d;
    d.SetBadBlocks(1, {5});
    d.SetBadBlocks(2, {31});
    d.Construct(0xB1);
    for (uint32_t b = 0; b < kBlocks; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b != 27) << b;
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(28), (Phys{28, 28, 27, 28}));
    struct Want {
        uint32_t start, count, r0, r1;
    };
    const Want want[3] = {{26, 0, 5, 9}, {27, 1, 6, 10}, {26, 1, 5, 9}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        for (uint32_t logical = 28; logical < 32; ++logical) {
            const uint32_t phys = d.placement().blocks.at(logical)[n];
            const auto page = d.RawPage(n, phys, 0);
            EXPECT_EQ(HeaderGet(page, 40, 26), 0xCB000002u);
            EXPECT_EQ(HeaderGet(page, 56, 26), 1u);
            EXPECT_EQ(HeaderGet(page, 60, 26), 1u);
            EXPECT_EQ(HeaderGet(page, 52, 26), want[n].start);
            EXPECT_EQ(HeaderGet(page, 68, 26), want[n].count);
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(0), 26), want[n].r0);
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(1), 26), want[n].r1);
            for (uint32_t s = 0; s < 2; ++s) {
                const auto e = NaiveMx51Ecc(&page[538 * s]);
                EXPECT_EQ(std::vector<uint8_t>(page.begin() + 538 * s + 524,
                                               page.begin() + 538 * s + 538),
                          std::vector<uint8_t>(e.begin(), e.end()))
                    << s;
            }
            // The byte after the first sector's code is the image's.
            EXPECT_EQ(page[538], job.img[size_t(28) * kBlock + 538]);
            EXPECT_EQ(d.RawPage(n, phys, 3)[100], job.img[size_t(28) * kBlock + 3 * kPage + 100]);
            EXPECT_EQ(d.RawPage(n, phys, 4)[100],
                      job.img[size_t(logical) * kBlock + 4 * kPage + 100]);
        }
    }
}

// The "BADT" page: the count and the bad blocks of the socket, the code of
// bytes 0-523; a socket without bad blocks gets the image's page.
TEST(SkipMX51, WritesEachSocketsBadBlockTablePage) {
    Mx51Job job(nullptr, 3);
    SchemeDriver& d = job.d;
    d.SetBadBlocks(3, {3, 7});
    d.Construct(0xB1);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto page = d.RawPage(3, d.placement().blocks.at(9)[3], 0);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 16),
              (std::vector<uint8_t>{0x42, 0x41, 0x44, 0x54, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00,
                                    0x00, 0x00, 0x07, 0x00, 0x00, 0x00}));
    const auto e = NaiveMx51Ecc(page.data());
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 524, page.begin() + 538),
              std::vector<uint8_t>(e.begin(), e.end()));
    const auto* at = &job.img[size_t(9) * kBlock];
    EXPECT_EQ(d.RawPage(0, 9, 0), std::vector<uint8_t>(at, at + kPage));
    EXPECT_TRUE(d.host().MisCompares().empty());
}

// A "BADT" page of the image without its signature: a line and a READ
// failure per wrong byte on each socket with bad blocks.
TEST(SkipMX51, ReportsAWrongBadBlockTableSignature) {
    Mx51Job job([](uint8_t* img) { img[size_t(9) * kBlock + 1] = 0x00; }, 3);
    SchemeDriver& d = job.d;
    d.SetBadBlocks(0, {3});
    d.Construct(0xB1);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(LogHas(d, "BBT Signature is not correct in SKT4"));
    ASSERT_GE(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
}

TEST(SkipMX51, RefusesAWrongSignature) {
    Mx51Job job([](uint8_t* img) { img[size_t(28) * kBlock + 3] = 0x41; });
    ose::clear_debug();
    ExpectError(Raised([&] { job.d.Construct(0xB1); }), 40, kFile, nullptr);
    EXPECT_TRUE(LogHas(job.d, "Wrong JVH Signature in data file"));
    EXPECT_TRUE(DebugHas("Wrong JVH Signature.\n"));
}

TEST(SkipMX51, RefusesAShortWorkSpace) {
    Mx51Job job;
    job.d.host().SetWorkspaceSize(5 * kWindow - 1);
    ExpectError(Raised([&] { job.d.Construct(0xB1); }), 545, kFile, nullptr);
}

// Spare byte 0, and the marker offset's byte when "Special BB Mark Valid" is
// set; an offset at or past the table's end entry is refused.
TEST(SkipMX51, BuildsItsMarkTable) {
    {
        Mx51Job job;
        job.d.host().SetFeature("Special BB Mark Valid", 1);
        job.d.host().SetFeature("Bad Block Marker Offset", 3);
        job.d.Construct(0xB1);
        EXPECT_EQ(job.d.mark_offset(), 183u);
        const uint16_t* t = job.d.scheme()->GetSpecialBBmark();
        std::vector<uint16_t> want(200, SBBM_NONE);
        want[0] = want[3] = SBBM_BYTE1_FF;
        want[199] = SBBM_END;
        EXPECT_EQ(std::vector<uint16_t>(t, t + 200), want);
    }
    Mx51Job job;
    job.d.host().SetFeature("Special BB Mark Valid", 1);
    job.d.host().SetFeature("Bad Block Marker Offset", 199);
    ExpectError(Raised([&] { job.d.Construct(0xB1); }), 553, kFile,
                "Invalid setting for \"BB Marker Offset\"");
}

// All the allowed bad blocks below A skip block A onto the lowest boot block:
// the socket is refused rather than given two blocks in one.
TEST(SkipMX51, RefusesASocketWhoseBlockAMeetsABootBlock) {
    Mx51Job job;
    SchemeDriver& d = job.d;
    d.SetBadBlocks(1, {3, 4});
    d.SetBadBlocks(2, {3});
    d.host().SetMisCompareDisables(false);
    d.host().ScriptMisCompare({true});
    d.Construct(0xB1);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Block 26 meets a boot block in SKT3"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
}

}  // namespace
