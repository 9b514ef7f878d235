// Samsung GBBM2.2 For PIA File (0x4D): scanned partitions with sizes in
// bytes or blocks, one-sector remap pages and a four-byte code in each large
// control page.
#include <gtest/gtest.h>

#include "gbbm22_cases.h"

namespace {

using namespace xsrtest;

struct Pia {
    explicit Pia(Geometry g = Geometry::ThisDevice(2048), Areas a = {1948, 100, 0, 100}) : d(g) {
        SetAreas(d.host(), a, false);
        d.host().SetFeature("Partition Table Format start size", 0);
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, true);
    }
    BBMgr_XsrBase* Start() {
        d.Construct(0x4D);
        EXPECT_EQ(d.PowerUp(), 0);
        return Xsr(d);
    }
    SchemeDriver d;
};

TEST(BBMgr_GBBM2_PIA_RFS121, PartitionEntriesCountTheNonEmptyOnesAndConvertBytes) {
    struct Part {
        uint32_t start, length;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        uint32_t in_bytes;
        std::vector<std::array<uint32_t, 4>> entries;
    };
    const Case cases[] = {
        {"three partitions",
         {{0, 40}, {40, 50}, {90, 10}},
         0,
         {{1, 0, 0, 40}, {2, 0, 40, 50}, {3, 0, 90, 10}}},
        {"a last partition of length 0 is left out",
         {{0, 40}, {40, 50}, {90, 0}},
         0,
         {{1, 0, 0, 40}, {2, 0, 40, 50}}},
        {"never more entries than partitions read",
         {{10, 40}, {50, 50}},
         0,
         {{1, 0, 10, 40}, {2, 0, 50, 50}}},
        {"sizes in bytes become blocks",
         {{0, 131072}, {131072, 200000}, {262144, 262144}},
         1,
         {{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 0, 2, 2}}},
        {"no partition: an empty list", {}, 0, {}},
    };
    for (const auto& c : cases) {
        Pia x;
        for (uint32_t n = 0; n < c.parts.size(); ++n)
            SetPartition(x.d.host(), n + 1, n + 1, 0, c.parts[n].start, c.parts[n].length);
        x.d.host().SetFeature("Partition Table Format start size", c.in_bytes);
        BBMgr_XsrBase* s = x.Start();
        const PartPage pp = ReadPartPage(s->m_partinfo_buf[0]);
        EXPECT_EQ(pp.sig, "XSRPARTI") << c.name;
        EXPECT_EQ(pp.version, 0x00011000u) << c.name;
        EXPECT_EQ(pp.entries, c.entries) << c.name;
        const auto& log = x.d.host().EventLog();
        const std::string count =
            "Partition info number is " + std::to_string(c.parts.size()) + " \n";
        EXPECT_NE(std::find(log.begin(), log.end(), count), log.end()) << c.name;
    }
    // With none, the last-partition line shows zeros.
    Pia x;
    x.Start();
    const auto& log = x.d.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, "
                        "m_Length =    0, \n"),
              log.end());
    // A partition to convert needs the format feature.
    Pia y;
    SetPartition(y.d.host(), 1, 1, 0, 0, 10);
    y.d.host().ClearFeature("Partition Table Format start size");
    y.d.Construct(0x4D);
    EXPECT_EQ(Raised([&] { y.d.PowerUp(); }).msg,
              "Missing parameter: Partition Table Format start size");
}

TEST(BBMgr_GBBM2_PIA_RFS121, LargeControlPagesCarryTheirOwnFourByteCode) {
    for (Geometry g : {Geometry::ThisDevice(2048), Geometry::X8_2K(2048)}) {
        Pia x(g);
        x.d.SetBadBlocks(2, {2047});
        BBMgr_XsrBase* s = x.Start();
        EXPECT_EQ(s->NumBlocksReadGet(), s->NumBlocksProgGet());
        ImagePageInfo none = NoWindow();
        const Bytes p = PageOf(s, 1950, 1, none, kBytes).bytes[0];
        const Bytes bare = Cat({{0xFE, 0xFC, 0x01, 0x00}, FF(508)});
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Slice(p, 512 * k, 512), bare) << k;
        Bytes code = NaiveEccGen3(bare.data(), true);
        code.push_back(0xF0);  // an even number of one bits
        const Bytes slot = Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}, code, FF(4)});
        EXPECT_EQ(code, Bytes({0xF3, 0xFF, 0xF3, 0xF0}));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Slice(p, 2048 + 16 * k, 16), slot) << k;
        // The LPCB names its own block.
        EXPECT_EQ(ReadHeader(s->m_lpcb_buf[2]).block, 2046u);
        EXPECT_EQ(Slice(Bytes(s->m_lpcb_buf[2], s->m_lpcb_buf[2] + 12), 10, 2),
                  Bytes({0xFE, 0x07}));
    }
}

// With the word-order flag off the code is taken before the exchange and
// exchanged with the rest of the page.
TEST(BBMgr_GBBM2_PIA_RFS121, TheCodeIsExchangedWithThePage) {
    Pia x;
    x.d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, false);
    BBMgr_XsrBase* s = x.Start();
    const Bytes u = test::SwapBytePairs(Bytes(s->m_upcb_buf[0], s->m_upcb_buf[0] + kBytes));
    uint8_t code[4];
    BBMgr_XsrBase::PiaGetECC(u.data(), code);
    EXPECT_EQ(Slice(u, 2048 + 8, 4), Bytes(code, code + 4));
    EXPECT_EQ(ReadHeader(u.data()).sig, "ULOCKPCH");
}

TEST(BBMgr_GBBM2_PIA_RFS121, RemapPagesHold127EntriesAndASocketWithMoreIsRefused) {
    for (uint32_t listed : {127u, 128u}) {
        Pia x(Geometry::ThisDevice(2048), {1700, 348, 0, 100});
        x.d.SetBadBlocks(0, BlockRun(200, listed));
        x.d.Construct(0x4D);
        x.d.host().SetMisCompareDefault(false);
        const int r = x.d.PowerUp();
        BBMgr_XsrBase* s = Xsr(x.d);
        if (listed == 128) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(x.d.host().EventLog().back(),
                      "Map table is too small for 128 blocks on DUT1 \n");
            continue;
        }
        EXPECT_EQ(r, 0);
        const uint8_t* m = s->m_unlocked_map_buf[0];
        EXPECT_EQ(ReadRemap(m).size(), 127u);
        EXPECT_EQ(Bytes(m + 508, m + 512), Bytes({0x46, 0x01, 0x82, 0x00}));  // 326 -> 1830
        EXPECT_EQ(m[512], 0xFF);
    }
}

}  // namespace
