#include <gtest/gtest.h>

#include <string>

#include "reserve_test_support.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_SamMS";
constexpr uint32_t kPage = 2112;
constexpr uint32_t kBlock = 64 * kPage;

// The 512-byte Hamming code of the full table pages, written out bit by bit:
// byte i of the block counted at index i XOR 3; LP(2k) / LP(2k+1) the parity
// of the bytes whose index has bit k clear / set, CP0-CP5 column parities;
// [0] LP7..LP0, [1] LP15..LP8, [2] CP5..CP0 LP17 LP16; not complemented.
std::vector<uint8_t> NaiveEcc512(const uint8_t* data) {
    uint32_t lp[18] = {};
    uint32_t cp[6] = {};
    static const uint8_t cols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (uint32_t i = 0; i < 512; ++i) {
        const uint8_t v = data[i ^ 3];
        const uint32_t par = uint32_t(__builtin_popcount(v) & 1);
        for (int k = 0; k < 9; ++k) lp[2 * k + ((i >> k) & 1)] ^= par;
        for (int c = 0; c < 6; ++c) cp[c] ^= uint32_t(__builtin_popcount(v & cols[c]) & 1);
    }
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    for (int k = 0; k < 8; ++k) b0 = uint8_t(b0 | lp[k] << k);
    for (int k = 0; k < 8; ++k) b1 = uint8_t(b1 | lp[8 + k] << k);
    for (int c = 0; c < 6; ++c) b2 = uint8_t(b2 | cp[c] << (2 + c));
    b2 = uint8_t(b2 | lp[17] << 1 | lp[16]);
    return {b0, b1, b2};
}

// A BBFI block as a target reads it: the count, the entries of every block,
// and the full table pages' codes checked against their own bytes.
struct Bbfi {
    uint32_t count = 0;
    std::map<uint32_t, uint32_t> repl;  // the entries other than 0xFFFF
    bool codes_ok = true;
};
template <class PageFn>
Bbfi ReadBbfi(PageFn page_of, uint32_t dev_blocks, const std::vector<uint8_t>& image_spare) {
    Bbfi out;
    for (uint32_t w = 0; w <= dev_blocks; ++w) {
        const auto page = page_of(1 + w / 1024);
        const uint16_t v = Le16(page, 2 * (w % 1024));
        if (w == 0)
            out.count = v;
        else if (v != 0xFFFF)
            out.repl[w - 1] = v;
    }
    for (uint32_t t = 0; (t + 1) * 1024 <= dev_blocks + 1; ++t) {
        const auto page = page_of(1 + t);
        auto spare = Bytes(page, 2048, 64);
        auto want = image_spare;
        const auto ecc = NaiveEcc512(page.data());
        std::copy(ecc.begin(), ecc.end(), want.begin() + 8);
        if (spare != want) out.codes_ok = false;
    }
    return out;
}

// A driver on the full device that keeps only the image's first blocks; the
// host reports the size of an image that reaches the BBFI block.
void FullDevice(SchemeDriver& d) {
    d.MakeImage(2);
    d.params().image_blocks = 2008;
    d.host().SetImageSizeText(std::to_string(uint64_t(2008) * kBlock));
}

struct BbfiCase {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t bbfi, count;
    std::map<uint32_t, uint32_t> repl;
};

TEST(SamMS, PlacesTheBbfiBlockAndItsTable) {
    const BbfiCase cases[] = {
        {"no bad blocks", {}, 2047, 0, {}},
        {"the top block bad: counted twice", {5, 2047}, 2046, 3, {{5, 2045}, {2047, 2044}}},
        {"a bad candidate is skipped", {5, 2045}, 2047, 3, {{5, 2046}, {2045, 2044}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        FullDevice(d);
        d.SetBadBlocks(2, c.bad);
        d.Construct(0x10);
        EXPECT_EQ(d.mark_offset(), 2u);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program(2007, 1);  // the BBFI block only: its pages are the scheme's
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(Translate(d, 2007)[2], c.bbfi);
        EXPECT_EQ(Translate(d, 2007)[0], 2047u);
        for (const auto& [bad, repl] : c.repl) EXPECT_EQ(Translate(d, bad)[2], repl);
        EXPECT_EQ(Translate(d, 6)[2], 6u);

        const auto page0 = d.RawPage(2, c.bbfi, 0);
        for (uint32_t i = 0; i < kPage; i += 97) EXPECT_EQ(page0[i], SchemeDriver::ImageByte(i));
        const auto spare = Bytes(page0, 2048, 64);
        const Bbfi t = ReadBbfi([&](uint32_t p) { return d.RawPage(2, c.bbfi, p); }, 2048, spare);
        EXPECT_EQ(t.count, c.count);
        EXPECT_EQ(t.repl, c.repl);
        EXPECT_TRUE(t.codes_ok);
        // The third table page holds only block 2047's entry; its spare stays
        // erased, and the pages after it too.
        const auto page3 = d.RawPage(2, c.bbfi, 3);
        EXPECT_EQ(Bytes(page3, 2, kPage - 2), std::vector<uint8_t>(kPage - 2, 0xFF));
        EXPECT_EQ(d.RawPage(2, c.bbfi, 4), std::vector<uint8_t>(kPage, 0xFF));
    }
}

TEST(SamMS, TableWordsAreWrittenLowByteFirst) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    FullDevice(d);
    d.SetBadBlocks(0, {5, 2047});
    d.Construct(0x10);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(2007, 1);
    const auto p1 = d.RawPage(0, 2046, 1);
    EXPECT_EQ(Bytes(p1, 0, 2), (std::vector<uint8_t>{0x03, 0x00}));
    EXPECT_EQ(Bytes(p1, 12, 2), (std::vector<uint8_t>{0xFD, 0x07}));
    EXPECT_EQ(Bytes(d.RawPage(0, 2046, 3), 0, 2), (std::vector<uint8_t>{0xFC, 0x07}));
}

TEST(SamMS, WritesTheImageOnePageEarly) {
    // 16 blocks, room for 2 bad: logical 13 is the BBFI block.
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(14);
    d.params().blk_bad_max = 2;
    d.SetBadBlocks(1, {4});
    d.Construct(0x10);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    const auto& pages = d.placement().pages;
    EXPECT_EQ(pages.at({3, 0})[0].image_offset, (3 * 64 + 1) * uint64_t(kPage));
    EXPECT_EQ(pages.at({3, 63})[0].image_offset, (4 * 64) * uint64_t(kPage));
    EXPECT_EQ(pages.at({12, 63})[0].image_offset, (13 * 64) * uint64_t(kPage));
    EXPECT_EQ(pages.at({13, 0})[1].bytes, Bytes(d.host().Image(), 0, kPage));
    EXPECT_EQ(Translate(d, 4)[1], 14u);
    EXPECT_EQ(Translate(d, 13)[1], 15u);
}

TEST(SamMS, TheLastPageOfAWindowComesFromTheHostErasedBeyondTheImage) {
    // The image ends 100 bytes into block 12 (the BBFI block's image page 0).
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(13);
    auto img = d.host().Image();
    img.resize(12 * kBlock + 100);
    d.SetImage(img);
    d.params().blk_bad_max = 3;
    d.Construct(0x10);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(10, 1, 10 * kBlock, kBlock);  // its last page is image page 704
    d.Program(11, 1, 11 * kBlock, kBlock);
    const auto last = d.RawPage(0, 11, 63);
    EXPECT_EQ(Bytes(last, 0, 100), Bytes(img, 12 * kBlock, 100));
    EXPECT_EQ(Bytes(last, 100, kPage - 100), std::vector<uint8_t>(kPage - 100, 0xFF));
}

TEST(SamMS, AnImageThatEndsBeforeTheBbfiBlockIsRefused) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(12);  // the BBFI block is logical 13
    d.params().blk_bad_max = 2;
    EXPECT_EQ(Raised([&] { d.Construct(0x10); }).code, 41u);
}

TEST(SamMS, TooManyBadBlocksFailTheSocket) {
    struct Case {
        const char* name;
        uint32_t bad_max;
        std::vector<uint32_t> bad;
        bool table_erased;
    } cases[] = {
        {"reached in the BBFI search: the table stays erased", 4, {12, 13, 14, 15}, true},
        {"exactly the maximum, the top one counted twice", 3, {5, 15}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.MakeImage(16 - c.bad_max);  // up to the BBFI block
        d.params().blk_bad_max = c.bad_max;
        d.SetBadBlocks(3, c.bad);
        d.Construct(0x10);
        EXPECT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(LogHas(d, "Number of bad blocks exceeds maximum on dut1"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x08);
        auto* s = d.scheme();
        uint8_t* data[4];
        BadBlockMgr::DATA_MODE_E mode;
        ImagePageInfo info = d.host().Window(0, 0, 0, 0);
        s->PageDataGet(s->NumBlocksProgGet() - 1, 1, mode, data, info);
        EXPECT_EQ(data[3][0] == 0xFF && data[3][1] == 0xFF, c.table_erased);
    }
}

TEST(SamMS, RefusesAByteWideDevice) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.MakeImage(64);
    ExpectError(Raised([&] { d.Construct(0x10); }), 553, kFile,
                "The BBFI table needs a 16-bit device");
}

TEST(SamMS, AllocationFailureIsReported) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(14);
    d.params().blk_bad_max = 2;
    d.host().FailMemAllocFrom(3);
    EXPECT_EQ(Raised([&] { d.Construct(0x10); }).code, 31u);
}

TEST(SamMS, ReturnsItsBuffersWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(14);
    d.params().blk_bad_max = 2;
    d.Construct(0x10);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(skiptest::DebugHas("BBMgr_SamMS: dtor\n"));
}

TEST(SamMS, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x10, "Samsung Windows CE style", kFile);
}

// A block marked bad where this scheme reads its mark: spare word 2.
void MarkBadAtWord2(sim::nand::Device& dev, uint32_t block) {
    std::vector<uint16_t> words = dev.RawPage(block, 0);
    words[1024 + 2] = 0x0000;
    dev.SetRawPage(block, 0, words);
}

TEST(SamMSOnTheEngine, EachSocketCarriesItsOwnBbfiBlock) {
    test::EngineRig rig(JobOptions(0x10, 16, 4));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 15}, {}, {2, 13}};
    // Spare words 0-7 of every page erased: the engine checks the mark word.
    auto img = test::JobImage(12, 7);
    for (size_t p = 0; p < img.size() / kPage; ++p)
        std::fill(img.begin() + long(p * kPage + 2048), img.begin() + long(p * kPage + 2064), 0xFF);
    RunJob(rig, bad, img, MarkBadAtWord2);
    const std::vector<uint8_t> spare0 = Bytes(img, 2048, 64);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        uint32_t bbfi = 15;
        while (bad[size_t(dut)].count(bbfi)) --bbfi;
        EXPECT_EQ(test::PageBytes(dev, bbfi, 0), test::ImagePage(img, 0, 0));
        const Bbfi t =
            ReadBbfi([&](uint32_t p) { return test::PageBytes(dev, bbfi, p); }, 16, spare0);
        EXPECT_TRUE(t.codes_ok);
        std::set<uint32_t> listed;
        for (const auto& [b, r] : t.repl) listed.insert(b);
        EXPECT_EQ(listed, bad[size_t(dut)]);
        for (uint32_t b = 0; b < 11; ++b) {
            const uint32_t phys = t.repl.count(b) ? t.repl.at(b) : b;
            EXPECT_EQ(test::PageBytes(dev, phys, 4), test::ImagePage(img, b, 5)) << b;
        }
    }
    ExpectNextPowerUpFinds(rig, bad);
}

}  // namespace
