#include <gtest/gtest.h>

#include "jvh_test_support.h"

namespace {
using namespace jvhtest;

const char* const kFile = "..\\BBMgr_Skip_JVH";

TEST(SkipJVH, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x54, "Skip with JVH", "..\\BBMgr_Skip_JVH");
}

// A x16 device has no mark table or sector layout of this scheme.
TEST(SkipJVH, RefusesThisDevice) {
    SchemeDriver d(Geometry::ThisDevice(64));
    ExpectError(Raised([&] { d.Construct(0x54); }), 553, kFile,
                "device data width specified niether 16 nor 8!?");
    d.Destroy();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

TEST(SkipJVH, ReferenceCodeMeetsTheWorkedVectors) {
    uint8_t d[512] = {};
    EXPECT_EQ(NaiveImxEcc512(d), 0xFFFFFFu);
    d[0] = 0x01;
    EXPECT_EQ(NaiveImxEcc512(d), 0xAAAAAAu);
    d[0] = 0;
    d[1] = 0x01;
    EXPECT_EQ(NaiveImxEcc512(d), 0x6AAAAAu);
    d[1] = 0;
    d[511] = 0x80;
    EXPECT_EQ(NaiveImxEcc512(d), 0x555555u);
    const uint8_t t1[3] = {0, 0, 0}, t2[3] = {1, 0, 0}, t3[3] = {0, 1, 0}, t4[3] = {0, 0, 0x80};
    EXPECT_EQ(NaiveImxEcc3(t1), 0x3FFu);
    EXPECT_EQ(NaiveImxEcc3(t2), 0x2AAu);
    EXPECT_EQ(NaiveImxEcc3(t3), 0x1AAu);
    EXPECT_EQ(NaiveImxEcc3(t4), 0x255u);
}

// 2048 blocks, 40 bad blocks allowed, an image of 2048 blocks: N = 2008; the
// four boot blocks go to the highest good blocks, the rest skips upwards.
TEST(SkipJVH, PlacesTheBootBlocksOnTheHighestGoodBlocks) {
    SchemeDriver d(Geometry::X8_2K());
    d.params().image_blocks = 2048;
    d.SetBadBlocks(1, {3, 2047});
    d.SetBadBlocks(2, {2045, 2046, 2047});
    d.Construct(0x54);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2004u);
    EXPECT_EQ(Translate(d, 2007), (Phys{2047, 2046, 2044, 2047}));
    EXPECT_EQ(Translate(d, 2004), (Phys{2044, 2043, 2041, 2044}));
    EXPECT_EQ(Translate(d, 3), (Phys{3, 4, 3, 3}));
    EXPECT_EQ(Translate(d, 2003), (Phys{2003, 2004, 2003, 2003}));
}

TEST(SkipJVH, TestsSpareBytes0And53ForTheMark) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.params().blk_bad_max = 4;
    d.Construct(0x54);
    ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    std::vector<uint16_t> want(55, SBBM_NONE);
    want[0] = want[53] = SBBM_BYTE1_FF;
    want[54] = SBBM_END;
    EXPECT_EQ(std::vector<uint16_t>(t, t + 55), want);
}

// An image of fewer blocks than the boot image has no place for it.
TEST(SkipJVH, RefusesAnImageShorterThanTheBootImage) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.params().image_blocks = 3;
    ExpectError(Raised([&] { d.Construct(0x54); }), 41, kFile, nullptr);
}

// No memory for the page buffers, or for the mark table the engine would
// read through: each refused, never a null table handed out.
TEST(SkipJVH, RefusesWithoutMemory) {
    {
        SchemeDriver d(Geometry::X8_2K(64));
        d.host().FailMemAllocFrom(2);
        ExpectError(Raised([&] { d.Construct(0x54); }), 553, kFile, "Allocation of JVH Failed.");
    }
    SchemeDriver d(Geometry::X8_2K(64));
    d.host().FailMemAllocFrom(1);
    ExpectError(Raised([&] { d.Construct(0x54); }), 31, kFile,
                "unable to alloc 112 bytes for the special BB mark");
}

// 64 blocks, 4 bad blocks allowed: N = 60, the boot image is logical 56-59.
// Page 0 of each of its blocks carries the header; each socket's copy has the
// start block, the count and the records moved over that socket's bad blocks,
// and each sector's code made anew.
TEST(SkipJVH, PatchesTheHeaderPerSocket) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.params().blk_bad_max = 4;
    d.MakeImage(64);
    std::vector<uint8_t> img = d.host().Image();
    const uint32_t records[16] = {100, 200, 50, 60, 70, 80, 90, 95, 96, 97, 98, 99, 100, 1, 2, 63};
    for (uint32_t b = 56; b < 60; ++b) {
        uint8_t* hdr = &img[size_t(b) * 64 * 2112];
        HeaderSet(hdr, 52, 16, 5);
        for (uint32_t n = 0; n < 16; ++n) HeaderSet(hdr, RecordBlockAt(n), 16, records[n]);
    }
    d.SetImage(img);
    d.SetBadBlocks(0, {3, 10});
    d.SetBadBlocks(2, {62, 63});
    d.Construct(0x54);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(59), (Phys{63, 63, 61, 63}));
    EXPECT_EQ(d.placement().blocks.at(56), (Phys{60, 60, 58, 60}));
    struct Want {
        int dut;
        uint32_t start, count, r0, r1, r15;
    };
    for (const Want& w :
         {Want{0, 6, 2, 102, 202, 63}, Want{2, 5, 2, 102, 202, 61}, Want{1, 5, 0, 100, 200, 63}}) {
        SCOPED_TRACE(w.dut);
        for (uint32_t logical = 56; logical < 60; ++logical) {
            const auto page = d.RawPage(w.dut, d.placement().blocks.at(logical)[w.dut], 0);
            const std::vector<uint8_t> image_page(
                img.begin() + long(size_t(logical) * 64 * 2112),
                img.begin() + long(size_t(logical) * 64 * 2112 + 2112));
            EXPECT_EQ(HeaderGet(page, 52, 16), w.start);
            EXPECT_EQ(HeaderGet(page, 68, 16), w.count);
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(0), 16), w.r0);
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(1), 16), w.r1);
            for (uint32_t n = 2; n < 15; ++n)
                EXPECT_EQ(HeaderGet(page, RecordBlockAt(n), 16), records[n]) << n;
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(15), 16), w.r15);
            for (uint32_t s = 0; s < 4; ++s) {
                const uint32_t e = NaiveImxEcc512(&page[528 * s]);
                EXPECT_EQ(
                    page[528 * s + 518] | page[528 * s + 519] << 8 | page[528 * s + 520] << 16,
                    int(e))
                    << s;
                for (uint32_t i = 521; i < 528; ++i)
                    EXPECT_EQ(page[528 * s + i], image_page[528 * s + i]) << s << " " << i;
            }
        }
        EXPECT_EQ(d.RawPage(w.dut, d.placement().blocks.at(56)[w.dut], 1)[7],
                  SchemeDriver::ImageByte(size_t(56) * 64 * 2112 + 2112 + 7));
    }
}

// Records strictly increasing through record 14: records 0-13 are moved,
// record 14 keeps the image's value.
TEST(SkipJVH, MovesAtMostFourteenRecords) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.params().blk_bad_max = 4;
    d.MakeImage(64);
    std::vector<uint8_t> img = d.host().Image();
    uint8_t* hdr = &img[size_t(56) * 64 * 2112];
    for (uint32_t n = 0; n < 16; ++n) HeaderSet(hdr, RecordBlockAt(n), 16, 10 + n);
    d.SetImage(img);
    d.SetBadBlocks(3, {2});
    d.Construct(0x54);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto page = d.RawPage(3, 60, 0);
    for (uint32_t n = 0; n < 14; ++n) EXPECT_EQ(HeaderGet(page, RecordBlockAt(n), 16), 11 + n);
    EXPECT_EQ(HeaderGet(page, RecordBlockAt(14), 16), 24u);
}

}  // namespace
