// The reserved-block area and the control pages, told on Samsung GBBM2
// (0x21) through the scheme driver; the codes against a bit-by-bit model.
#include "schemes/xsr/BBMgr_XsrBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "support/alloc_probe.h"
#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr Areas kExample = {2000, 48, 8, 100};
constexpr uint32_t kBytes = 2112;

// The worked example: 2048 blocks, RBA 2000/48, UBA from 8, unlocked from 100.
struct Example {
    explicit Example(uint32_t id = 0x21) {
        SetAreas(d.host(), kExample);
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, true);
        d.host().SetSectorCount(2048, false);
        d.SetBadBlocks(0, {5, 50, 150, 2000, 2047});
        d.SetBadBlocks(2, {2001, 2046});
        d.Construct(id);
    }
    BBMgr_XsrBase* s() { return Xsr(d); }
    SchemeDriver d{Geometry::ThisDevice(2048)};
};

TEST(XsrReservedArea, TheExampleGivesItsCountsMapsControlBlocksAndLists) {
    Example x;
    ASSERT_EQ(x.d.PowerUp(), 0);
    BBMgr_XsrBase* s = x.s();
    EXPECT_EQ(s->m_blk_bad_max, 45u);
    EXPECT_EQ(s->m_usUBABlkAmount, 1992u);
    EXPECT_EQ(s->NumBlocksProgGet(), 1995u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1992u);

    struct Case {
        const char* name;
        uint32_t logical;
        Phys phys;
    };
    const Case cases[] = {
        {"first user block above the UBA start", 0, {8, 8, 8, 8}},
        {"last user block below the RBA", 1991, {1999, 1999, 1999, 1999}},
        {"locked bad block from the top of the pool", 42, {2044, 50, 50, 50}},
        {"unlocked bad block from the bottom of the pool", 142, {2003, 150, 150, 150}},
        {"first UPCB", 1992, {2001, 2000, 2000, 2000}},
        {"second UPCB", 1993, {2002, 2001, 2002, 2001}},
        {"LPCB", 1994, {2046, 2047, 2047, 2047}},
    };
    for (const auto& c : cases) EXPECT_EQ(Translate(s, c.logical), c.phys) << c.name;
    // Socket 2's control blocks skip its bad 2001 and 2046 (not listed elsewhere).
    EXPECT_EQ(Translate(s, 1993)[2], 2002u);
    EXPECT_EQ(s->ControlBlock(0, 2), 2000u);
    EXPECT_EQ(s->ControlBlock(2, 2), 2047u);

    const auto e = Raised([&] { Translate(s, 1995); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.has_msg);

    // The replacement list of DUT 0, in list order.
    const std::pair<uint32_t, uint32_t> reps[] = {
        {5, 2045}, {50, 2044}, {150, 2003}, {2000, 2000}, {2047, 2047}};
    ASSERT_EQ(s->m_bad_blk_listed[0], 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s->m_bad_blk_table[0][i].bad_blk, reps[i].first);
        EXPECT_EQ(s->m_bad_blk_table[0][i].rep_blk, reps[i].second);
    }

    // Only the control blocks were taken into both lists.
    for (uint32_t b : {1991u, 1992u, 1993u, 1994u, 1995u}) {
        const bool control = b >= 1992 && b <= 1994;
        EXPECT_EQ(x.d.host().Committed(SECTOR_LIST_PROGRAM, b), control) << b;
        EXPECT_EQ(x.d.host().Committed(SECTOR_LIST_ERASE, b), control) << b;
    }
    // After the registry's line naming the scheme.
    const std::vector<std::string> lines(x.d.host().EventLog().begin() + 1,
                                         x.d.host().EventLog().begin() + 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"m_usRBAStartNo=2000, m_usRBABlkAmount=48",
                                               "m_usUBAStartNo=8", "m_UnlockedAreaStartBlk=100"}));

    // Programming the control blocks touches no page twice and nothing past the device.
    x.d.Program(1992, 2);
    EXPECT_TRUE(x.d.flags().clean());
    EXPECT_TRUE(x.d.Programmed(0, 2001, 0));
    EXPECT_TRUE(x.d.Programmed(1, 2000, 0));
}

// 45 listed bad blocks (the maximum) fill the pool exactly from either end;
// one more than the pool holds is an overflow.
TEST(XsrReservedArea, APoolFilledExactlyPassesAndOneBlockOverIsAnOverflow) {
    struct Case {
        const char* name;
        uint32_t first_bad;
        uint32_t first_rep;
        int step;
    };
    const Case cases[] = {{"unlocked area, from the RBA start up", 200, 2002, 1},
                          {"locked area, from the device end down", 10, 2046, -1}};
    for (const auto& c : cases) {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetAreas(d.host(), kExample);
        std::vector<uint32_t> bad;
        for (uint32_t i = 0; i < 45; ++i) bad.push_back(c.first_bad + 2 * i);
        d.SetBadBlocks(1, bad);
        d.Construct(0x21);
        ASSERT_EQ(d.PowerUp(), 0) << c.name;
        BBMgr_XsrBase* s = Xsr(d);
        for (uint32_t i = 0; i < 45; ++i)
            EXPECT_EQ(s->m_bad_blk_table[1][i].rep_blk,
                      uint32_t(int(c.first_rep) + c.step * int(i)))
                << c.name << " " << i;

        // The list holds one entry more than the maximum: one block over.
        s->m_bad_blk_table[1][45] = {c.first_bad + 91, 0};
        s->m_bad_blk_listed[1] = 46;
        const auto e = Raised([&] { s->CalculateReplacementBlks(); });
        EXPECT_EQ(e.code, 552u) << c.name;
        EXPECT_EQ(e.msg, "RBA table overflow") << c.name;
        EXPECT_EQ(e.file, "..\\BBMgr_GBBM2");
    }
}

TEST(XsrReservedArea, EachAreaCheckRefusesWithItsText) {
    struct Case {
        const char* name;
        Areas a;
        uint32_t image_blocks;
        std::string missing;
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"image larger than the device", kExample, 2049, "", 553, "Image blks exceed device blks"},
        {"UBA start past the device",
         {2000, 48, 2048, 100},
         2048,
         "",
         553,
         "UBA area exceeds device size."},
        {"RBA past the device", {2001, 48, 8, 100}, 2048, "", 553, "RBA area exceeds device size."},
        {"RBA short of the device end",
         {2000, 40, 8, 100},
         2048,
         "",
         553,
         "RBA area is not at the end of the device"},
        {"UBA start at the RBA start",
         {2000, 48, 2000, 100},
         2048,
         "",
         553,
         "UBA start block is in RBA area."},
        {"unlocked start below the UBA",
         {2000, 48, 8, 7},
         2048,
         "",
         553,
         "Start of second partition is below UBA start"},
        {"unlocked start at the RBA start",
         {2000, 48, 8, 2000},
         2048,
         "",
         553,
         "Start of second partition overlaps with RBA area"},
        {"RBA smaller than its control blocks",
         {2046, 2, 8, 100},
         2048,
         "",
         553,
         "RBA area: Number of blocks is below the 3 control blocks"},
        {"image ending below the user area", kExample, 40, "", 41,
         "Image blks end below the RBA area"},
        {"OS start missing, although unused", kExample, 2048, "OS: Start block", 553,
         "Missing parameter: OS: Start block"},
        {"unlocked start missing", kExample, 2048, "Unlocked area: Start block", 553,
         "Missing parameter: Unlocked area: Start block"},
    };
    for (const auto& c : cases) {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetAreas(d.host(), c.a);
        if (!c.missing.empty()) d.host().ClearFeature(c.missing);
        d.params().image_blocks = c.image_blocks;
        d.host().SetSectorCount(2048, false);
        const auto e = Raised([&] { d.Construct(0x21); });
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.msg, c.text) << c.name;
        EXPECT_EQ(e.file, "..\\BBMgr_GBBM2") << c.name;
        // Nothing was selected.
        for (uint32_t b : {1992u, 1993u, 1994u, 2000u})
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << c.name;
    }
    // Unlocked start equal to the UBA start is accepted.
    SchemeDriver d(Geometry::ThisDevice(2048));
    SetAreas(d.host(), {2000, 48, 8, 8});
    EXPECT_NO_THROW(d.Construct(0x21));
}

// The RBA size gives the bad-block lists their size: one past the device is
// refused before anything is sized from it, in every scheme of the family,
// and nothing larger than the device's tables is asked of the heap or the
// host on the way.
TEST(XsrReservedArea, AnRbaSizePastTheDeviceIsRefusedBeforeAnythingIsSizedFromIt) {
    struct Scheme {
        uint32_t id;
        const char* file;
        std::function<void(sim::SimHost&)> features;
    };
    const Scheme schemes[] = {
        {0x21, "..\\BBMgr_GBBM2", [](sim::SimHost& h) { SetAreas(h, kExample); }},
        {0x1C, "..\\BBMgr_GBBM2_UPCB",
         [](sim::SimHost& h) {
             SetAreas(h, kExample);
             h.SetFeature("LPCB location in image file", 0);
         }},
        {0x5F, "..\\BBMgr_GBBM22_QTVImageFormat",
         [](sim::SimHost& h) {
             SetAreas(h, {1948, 100, 0, 100}, false);
             h.SetFeature("NumOfPartEntry", 0);
             h.SetFeature("EPIAID", 0x1234);
             h.SetFeature("EPIASize", 0x20000);
             h.SetWorkspaceSize(28 * kBytes);
         }},
        {0xAC, "..\\BBMgr_ADI_XSR",
         [](sim::SimHost& h) {
             SetAreas(h, {2000, 48, 0, 100}, false);
             h.SetFeature("BootCode SizeBlock", 3);
         }},
    };
    constexpr size_t kLimit = 1 << 20;  // every table of this device fits many times
    for (const Scheme& sc : schemes)
        for (uint32_t rba : {2049u, 0x40000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::to_string(sc.id) + " " + std::to_string(rba));
            SchemeDriver d(Geometry::ThisDevice(2048));
            sc.features(d.host());
            d.host().SetFeature("RBA area: Number of blocks", rba);
            d.host().SetSectorCount(2048, false);
            const size_t calls = d.host().Calls().size();
            sim::HostException e(0, 0, "", "", false);
            size_t refused = 0;
            {
                test::AllocProbe probe(kLimit);
                e = Raised([&] { d.Construct(sc.id); });
                refused = probe.Refused();
            }
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.msg, "RBA area exceeds device size.");
            EXPECT_EQ(e.file, sc.file);
            EXPECT_EQ(refused, 0u);
            const auto& log = d.host().Calls();
            for (size_t i = calls; i < log.size(); ++i) {
                unsigned bytes = 0;
                if (std::sscanf(log[i].c_str(), "MemAlloc(%u)", &bytes) == 1) {
                    EXPECT_LE(bytes, kLimit) << log[i];
                }
            }
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 2000));
        }
}

// ---- control pages --------------------------------------------------------------------------

// 8-bit bus, 512-byte pages of 32 a block, 4096 blocks, RBA from 4048.
TEST(XsrControlPages, SpareValuesOfSmallPagesCarryTheirAddressAndThePlainCode) {
    SchemeDriver d(Geometry{4096, 32, 512, 16, 8});
    SetAreas(d.host(), {4048, 48, 8, 100});
    d.SetBadBlocks(0, {20, 150});
    d.Construct(0x21);
    ASSERT_EQ(d.PowerUp(), 0);
    BBMgr_XsrBase* s = Xsr(d);
    struct Case {
        const char* name;
        uint8_t* buf;
        Bytes head;  // spare bytes before the code
        size_t code_at;
    };
    const Case cases[] = {
        {"UPCB: RBA start x 32", s->m_upcb_buf[0], {0x00, 0xFA, 0x01, 0xFE, 0xFF, 0xFF}, 6},
        {"LPCB: last block x 32", s->m_lpcb_buf[0], {0xE0, 0xFF, 0x01, 0xFE, 0xFF, 0xFF}, 6},
        {"unlocked remap: RBA start x 32 + 2",
         s->m_unlocked_map_buf[0],
         {0x02, 0xFA, 0x01, 0xFE, 0xFF, 0xFF},
         6},
        {"locked remap: no value", s->m_locked_map_buf[0], {0xFE, 0xFF, 0xFF}, 3},
    };
    for (const auto& c : cases) {
        const Bytes spare(c.buf + 512, c.buf + 528);
        EXPECT_EQ(Slice(spare, 0, c.head.size()), c.head) << c.name;
        EXPECT_EQ(Slice(spare, c.code_at, 3), NaiveEccGen3(c.buf, false)) << c.name;
        EXPECT_EQ(Slice(spare, c.code_at + 3, 2), Bytes({0, 0})) << c.name;
        EXPECT_EQ(Slice(spare, c.code_at + 5, 16 - c.code_at - 5), FF(16 - c.code_at - 5))
            << c.name;
    }
    // The partition page stays blank; an all-0xFF sector codes to 00 00 00.
    EXPECT_EQ(Bytes(s->m_partinfo_buf[0], s->m_partinfo_buf[0] + 528), FF(528));
    EXPECT_EQ(NaiveEccGen3(FF(512).data(), false), Bytes({0, 0, 0}));
    // Pages 4 and up of control blocks 0 and 2 repeat the remap pages; pages
    // 2-3 of control block 2 are the image's.
    ImagePageInfo none{};
    EXPECT_EQ(PageOf(s, s->m_usUBABlkAmount, 31, none, 528).ptr[0], s->m_unlocked_map_buf[0]);
    EXPECT_EQ(PageOf(s, s->m_usUBABlkAmount + 2, 4, none, 528).ptr[3], s->m_locked_map_buf[3]);
}

TEST(XsrControlPages, RemapAndHeaderPagesHoldTheirBytesAndExchangeWithTheWordOrderFlagOff) {
    for (bool flag : {true, false}) {
        Example x;
        x.d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, flag);
        ASSERT_EQ(x.d.PowerUp(), 0);
        BBMgr_XsrBase* s = x.s();
        const Bytes upcb = Cat({{0x55, 0x4C, 0x4F, 0x43, 0x4B, 0x50, 0x43, 0x48, 0x01, 0x00,
                                 0xD1, 0x07, 0,    0,    0,    0,    0,    0,    0,    0},
                                FF(2048 - 20)});
        // Socket 1 (no bad blocks): second UPCB 2001.
        const Bytes got(s->m_upcb_buf[1], s->m_upcb_buf[1] + 2048);
        EXPECT_EQ(got, flag ? upcb : test::SwapBytePairs(upcb)) << flag;
        if (!flag) {
            EXPECT_EQ(Slice(got, 0, 4), Bytes({0x4C, 0x55, 0x43, 0x4F}));
        }
        // Socket 0: 150 replaced by RBA block 2003 in the unlocked remap.
        const Bytes map = Cat({{0xFE, 0xFC, 0x01, 0x00, 0x96, 0x00, 0x03, 0x00}, FF(2040)});
        const Bytes m(s->m_unlocked_map_buf[0], s->m_unlocked_map_buf[0] + 2048);
        EXPECT_EQ(m, flag ? map : test::SwapBytePairs(map)) << flag;
        // The locked remap takes 5 and 50 (never the RBA's 2000, 2047).
        if (flag) {
            const auto entries = ReadRemap(s->m_locked_map_buf[0]);
            EXPECT_EQ(entries, (std::vector<std::pair<uint16_t, uint16_t>>{{5, 45}, {50, 44}}));
            const Header l = ReadHeader(s->m_lpcb_buf[0]);
            EXPECT_EQ(l.sig, "LOCKPCHD");
            EXPECT_EQ(l.block, 2046u);  // its own block
            EXPECT_TRUE(l.zeros);
        }
    }
}

TEST(XsrControlPages, ASocketWithMoreEntriesThanTheMapHoldsIsRefused) {
    for (bool go_on : {true, false}) {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetAreas(d.host(), {1800, 248, 0, 100});
        d.SetBadBlocks(0, BlockRun(200, 128));
        d.SetBadBlocks(1, {300});
        d.Construct(0x21);
        d.host().SetMisCompareDefault(go_on);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_EQ(d.host().EventLog().back(), "Map table is too small for 128 blocks on DUT1 \n");
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        const auto& m = d.host().MisCompares()[0];
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.mask, 1u);
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.expected, 1u);
        BBMgr_XsrBase* s = Xsr(d);
        EXPECT_EQ(Bytes(s->m_unlocked_map_buf[0], s->m_unlocked_map_buf[0] + kBytes), FF(kBytes));
        EXPECT_EQ(ReadRemap(s->m_unlocked_map_buf[1]).size(), 1u);
    }
}

// ---- codes -----------------------------------------------------------------------------------

TEST(XsrCodes, AdiCodeGivesTheWorkedVectorsOnEitherBus) {
    struct Case {
        const char* name;
        uint32_t at;
        uint8_t value;  // 0 or 0xFF with at = 512: the whole sector
        Bytes x8, x16;
    };
    const Case cases[] = {
        {"all 0xFF", 512, 0xFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {"all 0x00", 512, 0x00, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 0x01", 0, 0x01, {0xAA, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA}},
        {"byte 1 = 0x80", 1, 0x80, {0xAA, 0x6A, 0x95}, {0xAA, 0x5A, 0xA5}},
        {"byte 511 = 0x01", 511, 0x01, {0x55, 0x95, 0x5A}, {0x55, 0xA5, 0x56}},
    };
    for (const auto& c : cases) {
        Bytes data(512, c.at == 512 ? c.value : 0);
        if (c.at < 512) data[c.at] = c.value;
        uint8_t e[3];
        BBMgr_XsrBase::AdiGetECC(data.data(), e, 1);
        EXPECT_EQ(Bytes(e, e + 3), c.x8) << c.name;
        BBMgr_XsrBase::AdiGetECC(data.data(), e, 2);
        EXPECT_EQ(Bytes(e, e + 3), c.x16) << c.name;
    }
}

// Random sectors: the packing of the model's complemented parities, bit for bit.
TEST(XsrCodes, AdiAndPiaCodesAgreeWithTheBitByBitModel) {
    std::mt19937 rng(26);
    for (int round = 0; round < 50; ++round) {
        Bytes data(512);
        for (auto& b : data) b = uint8_t(rng());
        const Parities p = NaiveParities(data.data());
        auto bits = [&](std::initializer_list<int> order) {
            uint32_t v = 0;
            for (int n : order) v = v << 1 | ((n >= 18 ? p.cp[n - 18] : p.lp[n]) ^ 1u);
            return Bytes{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        };
        uint8_t e[3];
        BBMgr_XsrBase::AdiGetECC(data.data(), e, 1);
        EXPECT_EQ(Bytes(e, e + 3), bits({11, 10, 9,  8,  7, 6, 5, 4, 19, 18, 17, 16,
                                         15, 14, 13, 12, 3, 2, 1, 0, 23, 22, 21, 20}));
        BBMgr_XsrBase::AdiGetECC(data.data(), e, 2);
        EXPECT_EQ(Bytes(e, e + 3), bits({13, 12, 11, 10, 9, 8, 7, 6, 21, 20, 19, 18,
                                         17, 16, 15, 14, 5, 4, 3, 2, 1,  0,  23, 22}));
        uint8_t code[4];
        BBMgr_XsrBase::PiaGetECC(data.data(), code);
        EXPECT_EQ(Bytes(code, code + 3), NaiveEccGen3(data.data(), true));
        int ones = 0;
        for (uint8_t b : data) ones += __builtin_popcount(b);
        EXPECT_EQ(code[3], ones % 2 ? 0xA0 : 0xF0);
    }
}

TEST(XsrCodes, PiaCodeOfErasedAndOneClearedBit) {
    Bytes data = FF(512);
    uint8_t code[4];
    BBMgr_XsrBase::PiaGetECC(data.data(), code);
    EXPECT_EQ(Bytes(code, code + 4), Bytes({0xFF, 0xFF, 0xFF, 0xF0}));
    data[511] = 0xFE;
    BBMgr_XsrBase::PiaGetECC(data.data(), code);
    EXPECT_EQ(code[3], 0xA0);
}

}  // namespace
