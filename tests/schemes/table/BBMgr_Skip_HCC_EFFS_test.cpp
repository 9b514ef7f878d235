#include <gtest/gtest.h>

#include "listpage_test_support.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kId = 0xA6;
const char* const kFile = "..\\BBMgr_Skip_HCC_EFFS";

// The list CRC one bit at a time: register from 1, bit 0 of each byte first.
uint32_t NaiveListCrc(const uint8_t* p, size_t n) {
    uint32_t c = 1;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) c = ((c ^ (p[i] >> b)) & 1) ? c >> 1 ^ 0x84088000u : c >> 1;
    return c;
}

// The spare check code: over the set bits g of the data, XOR of (g + 1) *
// 0xFFFF.
uint32_t NaiveSpareCode(const uint8_t* p, size_t n) {
    uint32_t code = 0;
    for (size_t g = 0; g < 8 * (n / 4 * 4); ++g)
        if (p[g / 8] >> (g % 8) & 1) code ^= uint32_t((g + 1) * 0xFFFFull);
    return code;
}

TEST(SkipHCCEFFS, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Skip HCC EFFS", kFile);
}

TEST(SkipHCCEFFS, ReferenceCodesMeetTheWorkedVectors) {
    const std::string s = "123456789";
    EXPECT_EQ(NaiveListCrc(reinterpret_cast<const uint8_t*>(s.data()), 9), 0x04FC6C0Au);
    EXPECT_EQ(NaiveListCrc(nullptr, 0), 1u);
    const std::vector<uint8_t> ff(2040, 0xFF);
    EXPECT_EQ(NaiveListCrc(ff.data(), ff.size()), 0xC84FE713u);
    const uint8_t a[4] = {1, 0, 0, 0}, b[4] = {0, 1, 0, 0};
    EXPECT_EQ(NaiveSpareCode(a, 4), 0x0000FFFFu);
    EXPECT_EQ(NaiveSpareCode(b, 4), 0x0008FFF7u);
}

// No bad blocks: the whole page as worked out, on this device's 1024 + 32
// words and on the 8-bit 2048 + 64 bytes alike.
TEST(SkipHCCEFFS, TheEmptyListPageMeetsTheWorkedExample) {
    for (Geometry g : {Geometry::ThisDevice(256), Geometry::X8_2K(256)}) {
        SchemeDriver d(g);
        d.params().image_blocks = 4;
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        const auto page = SchemePage(d, 0, 63, 2);
        ASSERT_EQ(page.size(), 2112u);
        std::vector<uint8_t> want(2112, 0xFF);
        const uint8_t head[] = {0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0x00, 0x00};
        const uint8_t tail[] = {0xD9, 0xFF, 0x26, 0x00, 0x53, 0x74, 0x98, 0x78};
        std::copy(std::begin(head), std::end(head), want.begin());
        std::copy(std::begin(tail), std::end(tail), want.begin() + 2052);
        EXPECT_EQ(page, want);
    }
}

// A list: count and entries low byte first, the CRC of bytes 8-2047 and the
// check code of the whole main area, each socket its own.
TEST(SkipHCCEFFS, EachSocketsListCarriesItsCodes) {
    SchemeDriver d(Geometry::ThisDevice(1024));
    d.params().image_blocks = 4;
    d.SetBadBlocks(0, {5, 300, 1023});
    d.SetBadBlocks(3, {77});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto p0 = SchemePage(d, 0, 63, 0);
    ExpectBytes(p0, 8, {0x03, 0x00, 0x05, 0x00, 0x2C, 0x01, 0xFF, 0x03}, 16, 2052);
    const auto p3 = SchemePage(d, 0, 63, 3);
    ExpectBytes(p3, 8, {0x01, 0x00, 0x4D, 0x00}, 12, 2052);
    for (const auto* p : {&p0, &p3}) {
        EXPECT_EQ(Le32At(*p, 4), NaiveListCrc(p->data() + 8, 2040));
        EXPECT_EQ(Le32At(*p, 2052), NaiveSpareCode(p->data(), 2048));
    }
}

// The last page of logical block 0 is the list; its other pages and the
// other blocks are the image's, skip-placed.
TEST(SkipHCCEFFS, ReplacesTheLastPageOfTheFirstBlock) {
    SchemeDriver d(ShortBlocks(16, 64));
    d.params().blk_bad_max = 2;
    d.MakeImage(2);
    d.SetBadBlocks(1, {0});
    d.host().SetMisCompareDisables(false);
    d.Construct(kId);
    d.PowerUp();
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(0), (Phys{0, 1, 0, 0}));
    EXPECT_EQ(d.RawPage(1, 1, 63)[8], 0x01);
    EXPECT_EQ(d.RawPage(1, 1, 63)[10], 0x00);
    EXPECT_EQ(d.RawPage(2, 0, 63)[8], 0x00);
    EXPECT_EQ(d.RawPage(2, 0, 62)[0], SchemeDriver::ImageByte(62 * 2112));
    EXPECT_EQ(d.placement().pages.at({0, 62})[0].kind, schemetest::PageSource::IMAGE);
}

// The layout needs a page of 2048 main bytes and a spare area that holds it.
TEST(SkipHCCEFFS, RefusesOtherPageGeometries) {
    for (Geometry g : {Geometry::X8_4K(64), Geometry{64, 32, 512, 16, 8}}) {
        SchemeDriver d(g);
        d.params().blk_bad_max = 4;
        d.params().image_blocks = 4;
        ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile, "Not supported NAND GEOMETRY");
    }
}

TEST(SkipHCCEFFS, RefusesAMaximumTheListPageCannotHold) { ExpectMaxBound(kId, kFile, 1019); }

// The list pages go back to the host with the scheme.
TEST(SkipHCCEFFS, GivesItsPagesBackWhenDestroyed) {
    ExpectHeldAndGivenBack(ShortBlocks(64, 64), kId, 4, "BBMgr_Skip_HCC_EFFS: dtor\n");
}

}  // namespace
