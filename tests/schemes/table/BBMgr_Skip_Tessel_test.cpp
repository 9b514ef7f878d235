#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "listpage_test_support.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kId = 0x27;
const char* const kFile = "..\\BBMgr_Skip_Tessel";

// The textbook CRC-32/BZIP2, one bit at a time.
uint32_t NaiveBzip2(const uint8_t* p, size_t n) {
    uint32_t r = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        r ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
    }
    return ~r;
}

// The list page's CRC: that of all bytes but the last four, XOR those four
// read big-endian.
uint32_t NaiveListCrc(const std::vector<uint8_t>& page, uint32_t len) {
    const uint8_t* t = &page[len - 4];
    return NaiveBzip2(page.data(), len - 4) ^
           (uint32_t(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3]);
}

TEST(SkipTessel, IsRegisteredUnderItsIdNameAndFile) { ExpectRegistered(kId, "Skip Tessel", kFile); }

TEST(SkipTessel, ReferenceCrcMeetsTheCheckValue) {
    const std::string s = "123456789";
    const std::vector<uint8_t> v(s.begin(), s.end());
    EXPECT_EQ(NaiveBzip2(v.data(), v.size()), 0xFC891918u);
    EXPECT_EQ(NaiveListCrc(v, 9), 0x74527081u);
}

struct PageCase {
    const char* name;
    Geometry geo;
    std::vector<uint32_t> bad;
    std::vector<uint8_t> want;  // from byte 0
};

// The list page of DUT 1 between its markers, 0xFF behind it, and the CRC of
// the 2048 main bytes at bytes 2049-2052 (byte 2048 stays 0xFF): the same
// bytes on the 16-bit device's 2112-byte page as on the 8-bit 2048 + 64 page.
TEST(SkipTessel, ListPagesMeetTheWorkedExamples) {
    const std::vector<uint8_t> none = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    const std::vector<uint8_t> two = {0xCE, 0xFA, 0xAD, 0xBA, 0x02, 0, 0,    0,    0x03, 0,
                                      0,    0,    0xBC, 0x02, 0,    0, 0xAF, 0xDE, 0xFE, 0xCA};
    const PageCase cases[] = {
        {"no bad blocks, x16", Geometry::ThisDevice(1024), {}, none},
        {"no bad blocks, x8", Geometry::X8_2K(1024), {}, none},
        {"blocks 3 and 700, x16", Geometry::ThisDevice(1024), {3, 700}, two},
        {"blocks 3 and 700, x8", Geometry::X8_2K(1024), {3, 700}, two},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.geo);
        d.params().image_blocks = 4;
        d.SetBadBlocks(1, c.bad);
        d.Construct(kId);
        EXPECT_EQ(d.scheme()->GetBadBlockMarkOffset(), 0u);
        ASSERT_EQ(d.PowerUp(), 0);
        const auto page = SchemePage(d, 0, 15, 1);
        ASSERT_EQ(page.size(), 2112u);
        for (uint32_t i = uint32_t(c.want.size()); i < 2048; ++i) ASSERT_EQ(page[i], 0xFF) << i;
        ExpectBytes(page, 0, c.want, 2053);
        EXPECT_EQ(page[2048], 0xFF);
        EXPECT_EQ(Le32At(page, 2049), NaiveListCrc(page, 2048));
    }
}

// On a 512-byte main area the CRC is the first spare word and the mark moves
// to byte 5.
TEST(SkipTessel, OtherMainAreasTakeTheCrcInTheirFirstSpareBytes) {
    SchemeDriver d(Geometry{256, 32, 512, 16, 8});
    d.params().blk_bad_max = 8;
    d.params().image_blocks = 4;
    d.SetBadBlocks(0, {9});
    d.Construct(kId);
    EXPECT_EQ(d.scheme()->GetBadBlockMarkOffset(), 5u);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto page = SchemePage(d, 0, 15, 0);
    ASSERT_EQ(page.size(), 528u);
    EXPECT_EQ(Le32At(page, 512), NaiveListCrc(page, 512));
    for (uint32_t i = 516; i < 528; ++i) EXPECT_EQ(page[i], 0xFF) << i;
}

// A spare area too small for the CRC has no place for it.
TEST(SkipTessel, RefusesASpareAreaWithoutRoomForTheCrc) {
    SchemeDriver d(Geometry{256, 32, 2048, 4, 8});
    d.params().blk_bad_max = 8;
    d.params().image_blocks = 4;
    ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, "Not supported NAND GEOMETRY");
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

// More than two bad blocks among blocks 0-3: one line and one failure a
// block past the second, naming the DUT index; the job goes on.
TEST(SkipTessel, ReportsEarlyBadBlocks) {
    struct Case {
        std::vector<uint32_t> bad;
        size_t reports;
    };
    for (const Case& c : {Case{{1, 2, 9}, 0}, Case{{0, 1, 2}, 1}, Case{{0, 1, 2, 3}, 2}}) {
        SchemeDriver d(ShortBlocks(64, 16));
        d.params().blk_bad_max = 8;
        d.params().image_blocks = 4;
        d.host().SetMisCompareDisables(false);
        d.SetBadBlocks(2, c.bad);
        d.Construct(kId);
        d.PowerUp();
        size_t lines = 0;
        for (const auto& l : d.host().EventLog()) lines += l == "Too many early bad blocks on Skt2";
        EXPECT_EQ(lines, c.reports);
        size_t early = 0;
        for (const auto& m : d.host().MisCompares())
            early += m.op == AlgorithmTypes::READ && m.mask == 0x04 && m.expected == 1;
        // Block 0 bad fails the socket once more in the framework.
        EXPECT_EQ(early, c.reports + (c.bad[0] == 0 ? 1 : 0));
    }
}

// Page 15 of logical block 0 is the list on every socket, whatever the
// image holds there; the other pages are the image's, placed by skipping.
TEST(SkipTessel, ReplacesPage15OfTheFirstBlock) {
    SchemeDriver d(ShortBlocks(32, 16));
    d.params().blk_bad_max = 4;
    d.MakeImage(4);
    d.SetBadBlocks(0, {1, 4});
    d.SetBadBlocks(3, {0});
    d.host().SetMisCompareDisables(false);
    d.Construct(kId);
    d.PowerUp();
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(3), (Phys{5, 3, 3, 4}));
    for (int n = 0; n < 4; ++n) {
        const uint32_t first = n == 3 ? 1 : 0;
        const auto list = d.RawPage(n, first, 15);
        EXPECT_EQ(Le32At(list, 4), n == 0 ? 2u : n == 3 ? 1u : 0u) << n;
        EXPECT_EQ(d.RawPage(n, first, 14)[5], SchemeDriver::ImageByte(14 * 2112 + 5)) << n;
    }
    const auto& src = d.placement().pages.at({0, 15});
    EXPECT_EQ(src[0].kind, schemetest::PageSource::BUFFER);
    EXPECT_EQ(d.placement().pages.at({1, 15})[0].kind, schemetest::PageSource::IMAGE);
}

// The markers, the count and "BB: max allowed" entries must fit the main
// area.
TEST(SkipTessel, RefusesAMaximumTheListPageCannotHold) { ExpectMaxBound(kId, kFile, 509); }

// Its own skip translation refuses a place past the device on any socket.
TEST(SkipTessel, RefusesAPlacePastTheDeviceOnEverySocket) {
    SchemeDriver d(ShortBlocks(16, 16));
    d.params().blk_bad_max = 2;
    d.params().image_blocks = 16;
    d.SetActiveMask(0x01);
    d.SetBadBlocks(0, {});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 14u);
    uint32_t phys[4];
    ExpectError(Raised([&] { d.scheme()->BlockNumTranslate(16, phys); }), 40, kFile, nullptr);
}

// Four list pages and four lists.
TEST(SkipTessel, GivesItsBuffersBackWhenDestroyed) {
    ExpectHeldAndGivenBack(ShortBlocks(64, 16), kId, 8, "BBMgr_Skip_Tessel: dtor\n");
}

}  // namespace
