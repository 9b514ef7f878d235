// GBBM v2.2 for QTV Image Format (0x5F): six control blocks, four-sector
// remap pages, the counted partition list, the EPIA page and the slot codes.
#include <gtest/gtest.h>

#include "gbbm22_cases.h"

namespace {

using namespace xsrtest;

TEST(BBMgr_GBBM22_QTVImageFormat, TheExampleGivesItsCountsControlBlocksAndSelection) {
    Gbbm22 x(0x5F);
    x.d.SetBadBlocks(1, {10, 500});
    x.d.SetBadBlocks(2, {10, 500, 2047});
    x.d.SetBadBlocks(3, {1949});
    BBMgr_XsrBase* s = x.Start();
    EXPECT_EQ(s->m_usUBABlkAmount, 1948u);
    EXPECT_EQ(s->m_blk_bad_max, 94u);
    EXPECT_EQ(s->NumBlocksProgGet(), 1954u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1948u);
    struct Case {
        const char* name;
        uint32_t logical;
        Phys phys;
    };
    const Case cases[] = {
        {"locked bad block from the top", 10, {10, 2045, 2044, 10}},
        {"unlocked bad block from the bottom", 500, {500, 1952, 1952, 500}},
        {"reserved 1", 1948, {1948, 1948, 1948, 1948}},
        {"reserved 2 skips a bad 1949", 1949, {1949, 1949, 1949, 1950}},
        {"first UPCB", 1950, {1950, 1950, 1950, 1951}},
        {"second UPCB", 1951, {1951, 1951, 1951, 1952}},
        {"first LPCB", 1952, {2047, 2047, 2046, 2047}},
        {"second LPCB", 1953, {2046, 2046, 2045, 2046}},
    };
    for (const auto& c : cases) EXPECT_EQ(Translate(s, c.logical), c.phys) << c.name;
    EXPECT_EQ(Raised([&] { Translate(s, 1954); }).code, 40u);
    EXPECT_EQ(s->m_bad_blk_table[3][0].rep_blk, 1949u);
    for (uint32_t b = 1947; b <= 1954; ++b) {
        EXPECT_EQ(x.d.host().Committed(SECTOR_LIST_PROGRAM, b), b >= 1948 && b <= 1953) << b;
        EXPECT_EQ(x.d.host().Committed(SECTOR_LIST_ERASE, b), b >= 1948 && b <= 1953) << b;
    }
    // The headers: the UPCB names the second UPCB, the LPCB the second LPCB.
    EXPECT_EQ(ReadHeader(s->m_upcb_buf[3]).block, 1952u);
    EXPECT_EQ(ReadHeader(s->m_lpcb_buf[2]).block, 2045u);
    EXPECT_EQ(ReadHeader(s->m_upcb2_buf[3]).block, 1951u);
}

// With the UBA above block 0 the logical control blocks lie below the RBA
// start: those are the ones selected, so that their pages are programmed.
TEST(BBMgr_GBBM22_QTVImageFormat, TheLogicalControlBlocksAreSelectedWhereverTheUbaStarts) {
    Gbbm22 x(0x5F, {1948, 100, 100, 100});
    BBMgr_XsrBase* s = x.Start();
    EXPECT_EQ(s->m_usUBABlkAmount, 1848u);
    for (uint32_t b : {1847u, 1848u, 1853u, 1854u, 1948u})
        EXPECT_EQ(x.d.host().Committed(SECTOR_LIST_PROGRAM, b), b >= 1848 && b <= 1853) << b;
    x.d.Program(1848, 6);
    EXPECT_TRUE(x.d.Programmed(0, 1950, 0));
    EXPECT_TRUE(x.d.flags().clean());
}

TEST(BBMgr_GBBM22_QTVImageFormat, UpcbPageSlotsCarryTheComplementedCodeOfTheirSector) {
    for (bool flag : {true, false}) {
        Gbbm22 x(0x5F);
        x.d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, flag);
        BBMgr_XsrBase* s = x.Start();
        ImagePageInfo none = NoWindow();
        const Handed h = PageOf(s, 1950, 0, none, kBytes);
        ASSERT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        const Bytes& p = h.bytes[0];
        const Bytes sector = Cat({{0x55, 0x4C, 0x4F, 0x43, 0x4B, 0x50, 0x43, 0x48, 0x01, 0x00,
                                   0x9F, 0x07, 0,    0,    0,    0,    0,    0,    0,    0},
                                  FF(492)});
        const Bytes want = flag ? sector : test::SwapBytePairs(sector);
        EXPECT_EQ(Slice(p, 0, 512), want) << flag;
        EXPECT_EQ(Slice(p, 512, 512), want) << flag;
        EXPECT_EQ(Slice(p, 1024, 1024), FF(1024)) << flag;
        const Bytes head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        // Computed over the sector as it goes to the device, stored as it comes.
        const Bytes code = NaiveEccGen3(p.data(), true);
        for (int k = 0; k < 2; ++k) {
            const Bytes slot = Slice(p, 2048 + 16 * k, 16);
            EXPECT_EQ(Slice(slot, 0, 8), flag ? head : test::SwapBytePairs(head)) << flag;
            EXPECT_EQ(Slice(slot, 8, 3), code) << flag;
            EXPECT_EQ(Slice(slot, 11, 5), FF(5)) << flag;
        }
        EXPECT_EQ(Slice(p, 2080, 32), FF(32)) << flag;
        if (flag) {
            EXPECT_EQ(code, Bytes({0xCC, 0xFF, 0xCF}));
        }
    }
}

TEST(BBMgr_GBBM22_QTVImageFormat, RemapPagesFillFourSectorsAndRefuseAbove254Entries) {
    {
        Gbbm22 x(0x5F);
        x.d.SetBadBlocks(0, {500});
        BBMgr_XsrBase* s = x.Start();
        const Bytes m(s->m_unlocked_map_buf[0], s->m_unlocked_map_buf[0] + 2048);
        const Bytes bare = Cat({{0xFE, 0xFC, 0x01, 0x00}, FF(508)});
        EXPECT_EQ(m, Cat({Cat({{0xFE, 0xFC, 0x01, 0x00, 0xF4, 0x01, 0x04, 0x00}, FF(504)}), bare,
                          bare, bare}));
        // Page 1: sectors 0 and 1 of the page buffer twice, the slots coded.
        ImagePageInfo none = NoWindow();
        const Bytes p = PageOf(s, 1950, 1, none, kBytes).bytes[0];
        EXPECT_EQ(Slice(p, 512, 512), Slice(m, 0, 512));
        EXPECT_EQ(Slice(p, 1024, 512), bare);
        EXPECT_EQ(Slice(p, 2048 + 48 + 8, 3), NaiveEccGen3(bare.data(), true));
    }
    for (uint32_t listed : {200u, 255u}) {
        Gbbm22 x(0x5F, {1700, 348, 0, 100});
        x.d.SetBadBlocks(0, BlockRun(200, listed));
        x.d.Construct(0x5F);
        x.d.host().SetMisCompareDefault(false);
        BBMgr_XsrBase* s = Xsr(x.d);
        const int r = x.d.PowerUp();
        if (listed == 255) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(x.d.host().EventLog().back(),
                      "Map table is too small for 255 blocks on DUT1 \n");
            continue;
        }
        EXPECT_EQ(r, 0);
        const auto s0 = ReadRemap(s->m_unlocked_map_buf[0]);
        const auto s1 = ReadRemap(s->m_unlocked_map_buf[0] + 512);
        ASSERT_EQ(s0.size(), 127u);
        ASSERT_EQ(s1.size(), 73u);
        EXPECT_EQ(s1.back(), std::make_pair(uint16_t(399), uint16_t(199 + 4)));
        EXPECT_TRUE(ReadRemap(s->m_unlocked_map_buf[0] + 1024).empty());
    }
}

TEST(BBMgr_GBBM22_QTVImageFormat, PartitionAndEpiaPagesHoldTheFeatures) {
    Gbbm22 x(0x5F);
    sim::SimHost& h = x.d.host();
    h.SetFeature("NumOfPartEntry", 2);
    SetPartition(h, 1, 7, 1, 0, 100);
    SetPartition(h, 2, 8, 0, 100, 1848);
    h.SetStringFeature("EPIAInf1", "first text");
    BBMgr_XsrBase* s = x.Start();
    const PartPage pp = ReadPartPage(s->m_partinfo_buf[1]);
    EXPECT_EQ(pp.sig, "XSRPARTI");
    EXPECT_EQ(Slice(Bytes(s->m_partinfo_buf[1], s->m_partinfo_buf[1] + 12), 8, 4),
              Bytes({0x00, 0x10, 0x01, 0x00}));
    EXPECT_EQ(pp.entries,
              (std::vector<std::array<uint32_t, 4>>{{7, 1, 0, 100}, {8, 0, 100, 1848}}));
    EXPECT_EQ(s->m_partinfo_buf[1][16 + 32], 0xFF);

    const Bytes e(s->m_epia_buf[1], s->m_epia_buf[1] + 512);
    EXPECT_EQ(Slice(e, 0, 8), Bytes({0x34, 0x12, 0, 0, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(Slice(e, 8, 10), Bytes({'f', 'i', 'r', 's', 't', ' ', 't', 'e', 'x', 't'}));
    // The rest of a short text, and all of a missing one, is zeros.
    EXPECT_EQ(Slice(e, 18, 252 - 10), Bytes(242, 0));
    EXPECT_EQ(Slice(e, 8 + 252, 252), Bytes(252, 0));
    EXPECT_EQ(Slice(e, 8 + 504, 0), Bytes());
}

TEST(BBMgr_GBBM22_QTVImageFormat, BadSettingsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(SchemeDriver&)> set;
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"more partitions than the page holds",
         [](SchemeDriver& d) { d.host().SetFeature("NumOfPartEntry", 32); }, 553,
         "NumOfPartEntry exceeds 31 partitions"},
        {"a counted partition missing",
         [](SchemeDriver& d) { d.host().SetFeature("NumOfPartEntry", 1); }, 553,
         "Missing parameter: Partition 1 ID"},
        {"EPIAID missing", [](SchemeDriver& d) { d.host().ClearFeature("EPIAID"); }, 553,
         "Missing parameter: EPIAID"},
        {"work space too small for 28 pages",
         [](SchemeDriver& d) { d.host().SetWorkspaceSize(28 * kBytes - 1); }, 545,
         "Work space too small for the control pages (59135 bytes, 59136 needed)"},
        {"RBA short of the device end",
         [](SchemeDriver& d) { d.host().SetFeature("RBA area: Number of blocks", 90); }, 553,
         "RBA area is not at the end of the device"},
    };
    for (const auto& c : cases) {
        Gbbm22 x(0x5F);
        c.set(x.d);
        const auto e = Raised([&] { x.d.Construct(0x5F); });
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.msg, c.text) << c.name;
        EXPECT_EQ(e.file, "..\\BBMgr_GBBM22_QTVImageFormat") << c.name;
    }
}

// The target takes the partition table as it stands: a partition that would
// run past the device is refused naming its feature, one that ends at the
// device's last block is taken.
TEST(BBMgr_GBBM22_QTVImageFormat, PartitionsMustLieOnTheDevice) {
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 2>> parts;  // start and length of partitions 1, 2, ...
        const char* refused;                         // the feature named; null: taken
    };
    const Case cases[] = {
        {"longer than the device", {{0, 5000}}, "Partition 1 Length"},
        {"running past the device's end", {{2040, 48}}, "Partition 1 Length"},
        {"starting past the device", {{2048, 0}}, "Partition 1 Start"},
        {"a length that wraps round", {{16, 0xFFFFFFF8}}, "Partition 1 Length"},
        {"the second past the device", {{0, 100}, {100, 1949}}, "Partition 2 Length"},
        {"the second ending at the last block", {{0, 100}, {100, 1948}}, nullptr},
        {"the whole device", {{0, 2048}}, nullptr},
        {"the last block alone", {{2047, 1}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gbbm22 x(0x5F);
        sim::SimHost& h = x.d.host();
        h.SetFeature("NumOfPartEntry", uint32_t(c.parts.size()));
        for (uint32_t k = 0; k < c.parts.size(); ++k)
            SetPartition(h, k + 1, 7 + k, 0, c.parts[k][0], c.parts[k][1]);
        if (c.refused) {
            const auto e = Raised([&] { x.d.Construct(0x5F); });
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.msg, std::string("Parameter out of range: ") + c.refused);
            EXPECT_EQ(e.file, "..\\BBMgr_GBBM22_QTVImageFormat");
            EXPECT_FALSE(h.Committed(SECTOR_LIST_PROGRAM, 1948));
            continue;
        }
        BBMgr_XsrBase* s = x.Start();
        const PartPage pp = ReadPartPage(s->m_partinfo_buf[0]);
        ASSERT_EQ(pp.entries.size(), c.parts.size());
        for (uint32_t k = 0; k < c.parts.size(); ++k) {
            EXPECT_EQ(pp.entries[k][2], c.parts[k][0]) << k;
            EXPECT_EQ(pp.entries[k][3], c.parts[k][1]) << k;
        }
    }
}

TEST(BBMgr_GBBM22_QTVImageFormat, BlankControlBlocksAndRangesOnThisDevice) {
    Gbbm22 x(0x5F);
    BBMgr_XsrBase* s = x.Start();
    ImagePageInfo none = NoWindow();
    ExpectBlankControlPages(s, kBytes);
    EXPECT_EQ(Raised([&] { PageOf(s, 1950, 64, none, kBytes); }).code, 40u);
    EXPECT_EQ(Raised([&] { PageOf(s, 1954, 0, none, kBytes); }).code, 40u);
    // The partition page and the LPCB share page 0 of control block 4.
    const Handed l = PageOf(s, 1952, 0, none, kBytes);
    EXPECT_EQ(ReadHeader(l.bytes[0].data() + 512).sig, "LOCKPCHD");
    EXPECT_EQ(ReadPartPage(l.bytes[0].data() + 1024).sig, "XSRPARTI");
    x.d.Program(1948, 6);
    EXPECT_TRUE(x.d.flags().clean());
}

// 2048-word pages (8-bit bus): the second UPCB and the EPIA page reach the device.
TEST(BBMgr_GBBM22_QTVImageFormat, LargerPagesCarryTheSecondUpcbAndTheEpiaPage) {
    SchemeDriver d(Geometry::X8_2K(2048));
    Gbbm22::Features(d.host(), {1948, 100, 0, 100});
    d.host().SetWorkspaceSize(28 * 2112);
    d.Construct(0x5F);
    ASSERT_EQ(d.PowerUp(), 0);
    ImagePageInfo none = NoWindow();
    const Bytes p = PageOf(d.scheme(), 1951, 0, none, 2112).bytes[0];
    EXPECT_EQ(ReadHeader(p.data()).block, 1950u);  // names the first UPCB
    EXPECT_EQ(Slice(p, 1024, 4), Bytes({0x34, 0x12, 0, 0}));
    EXPECT_EQ(Slice(p, 2048 + 48 + 8, 3), NaiveEccGen3(p.data() + 1536, true));
    EXPECT_EQ(ReadHeader(PageOf(d.scheme(), 1950, 0, none, 2112).bytes[0].data()).block, 1951u);
}

}  // namespace
