#include <gtest/gtest.h>

#include "reserve_test_support.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_Brevant_NAND";

// The word-wise Hamming code of one 512-byte sector, bit by bit: 256 words
// (x8 low byte first, x16 high byte first), CPn / CPn' the parity of the bits
// k of the XOR of all words with bit n of k set / clear, LPn / LPn' the XOR of
// the words' parities over the word indices with bit n set / clear.
std::vector<uint8_t> NaiveWordCode(const uint8_t* s, int type) {
    int cp[4][2] = {}, lp[8][2] = {};
    for (int w = 0; w < 256; ++w) {
        const int d = type == 1 ? s[2 * w + 1] << 8 | s[2 * w] : s[2 * w] << 8 | s[2 * w + 1];
        int par = 0;
        for (int k = 0; k < 16; ++k) {
            const int bit = d >> k & 1;
            par ^= bit;
            for (int n = 0; n < 4; ++n) cp[n][k >> n & 1] ^= bit;
        }
        for (int n = 0; n < 8; ++n) lp[n][w >> n & 1] ^= par;
    }
    uint8_t o0 = 0, o1 = 0, o2 = 0;
    for (int n = 0; n < 4; ++n) {
        o0 = uint8_t(o0 | lp[n][0] << (4 + n) | cp[n][0] << n);
        o1 = uint8_t(o1 | lp[n][1] << (4 + n) | cp[n][1] << n);
        o2 = uint8_t(o2 | lp[4 + n][1] << (4 + n) | lp[4 + n][0] << n);
    }
    return {o0, o1, o2};
}

TEST(BrevantCodes, TheNaiveCodeGivesTheKnownAnswers) {
    std::vector<uint8_t> s(512, 0);
    s[0] = 0x01;
    EXPECT_EQ(NaiveWordCode(s.data(), 1), (std::vector<uint8_t>{0xFF, 0x00, 0x0F}));
    EXPECT_EQ(NaiveWordCode(s.data(), 2), (std::vector<uint8_t>{0xF7, 0x08, 0x0F}));
}

// Whether a table page's spare holds the codes of its main area.
bool CodesMatch(const std::vector<uint8_t>& page, bool x16) {
    const uint8_t* m = page.data();
    const size_t spare = x16 ? 2048 : 2048;
    if (!x16) {
        for (int j = 0; j < 4; ++j)
            if (Bytes(page, spare + 40 + 3 * size_t(j), 3) != NaiveWordCode(m + 512 * j, 1))
                return false;
        return true;
    }
    for (int j = 0; j < 4; j += 2) {
        const auto a = NaiveWordCode(m + 512 * j, 2), b = NaiveWordCode(m + 512 * (j + 1), 2);
        if (Bytes(page, spare + 40 + 3 * size_t(j), 6) !=
            std::vector<uint8_t>{a[1], a[0], b[0], a[2], b[2], b[1]})
            return false;
    }
    return true;
}

// The blocks a x16 BBT marks bad (00), read as the target reads it.
std::set<uint32_t> ReadBbt(const std::vector<uint8_t>& page, uint32_t blocks) {
    std::set<uint32_t> bad;
    for (uint32_t a = 0; a < blocks; ++a) {
        const uint16_t w = Be16(page, 2 * (a / 8));
        if ((w >> (2 * (a % 8)) & 3) == 0) bad.insert(a);
    }
    return bad;
}

struct BrevantCase {
    const char* name;
    std::vector<uint32_t> bad;
    std::vector<uint32_t> tables;  // NFI, BBT0, BBT1, BBM0, BBM1
    std::map<uint32_t, uint32_t> repl;
    std::map<uint32_t, uint16_t> bbm;
};

TEST(Brevant, PlacesTheTableBlocksAndReplacements) {
    const BrevantCase cases[] = {
        {"no bad blocks", {}, {2047, 2046, 2045, 2044, 2043}, {}, {}},
        {"a bad reserve start and table candidate",
         {7, 2003, 2046},
         {2047, 2045, 2044, 2043, 2042},
         {{7, 2004}},
         {{7, 1}}},
        {"a bad reserve block between replacements",
         {7, 9, 2004},
         {2047, 2046, 2045, 2044, 2043},
         {{7, 2003}, {9, 2005}},
         {{7, 0}, {9, 2}}},
    };
    const char* const markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        LargeImage(d, 2048);
        d.SetBadBlocks(0, c.bad);
        d.Construct(0xAE);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
        for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(Translate(d, 2003 + t)[0], c.tables[t]) << t;
        for (const auto& [b, r] : c.repl) EXPECT_EQ(Translate(d, b)[0], r);
        EXPECT_EQ(Translate(d, 2002)[0], 2002u);
        EXPECT_EQ(Translate(d, 2003)[1], 2047u);

        for (uint32_t t = 0; t < 5; ++t) {
            SCOPED_TRACE(markers[t]);
            const auto p0 = SchemePage(d, 2003 + t, 0)[0];
            EXPECT_EQ(Bytes(p0, 2108, 4), std::vector<uint8_t>(markers[t], markers[t] + 4));
            EXPECT_EQ(p0[2049], 0x00);
            EXPECT_EQ(p0[2048], 0xFF);
            EXPECT_TRUE(CodesMatch(p0, true));
            if (t < 3) {
                std::set<uint32_t> want(c.bad.begin(), c.bad.end());
                EXPECT_EQ(ReadBbt(p0, 2048), want);
                // One BBT page: the next is blank, without codes.
                EXPECT_EQ(SchemePage(d, 2003 + t, 1)[0], std::vector<uint8_t>(2112, 0xFF));
            } else {
                for (uint32_t a = 0; a < 1024; ++a) {
                    const auto it = c.bbm.find(a);
                    ASSERT_EQ(Be16(p0, 2 * a), it == c.bbm.end() ? 0xFFFF : it->second) << a;
                }
                const auto p2 = SchemePage(d, 2003 + t, 2)[0];
                EXPECT_TRUE(CodesMatch(p2, true));
                EXPECT_EQ(Bytes(p2, 2108, 4), std::vector<uint8_t>(4, 0xFF));
                EXPECT_EQ(SchemePage(d, 2003 + t, 3)[0], std::vector<uint8_t>(2112, 0xFF));
            }
        }
    }
}

TEST(Brevant, TheBbtOfAByteWideDeviceHasFourBlocksAByte) {
    SchemeDriver d(Geometry::X8_2K(2048));
    LargeImage(d, 2048);
    d.SetBadBlocks(2, {2});
    d.Construct(0xAE);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto p0 = SchemePage(d, 2004, 0)[2];
    EXPECT_EQ(p0[0], 0xCF);
    EXPECT_TRUE(CodesMatch(p0, false));
    EXPECT_EQ(Bytes(SchemePage(d, 2006, 0)[2], 4, 2), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST(Brevant, EditsTheProgramAndEraseLists) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    LargeImage(d, 2048);
    d.host().SectorSelSet(SECTOR_LIST_PROGRAM, 2005, false);
    d.host().SectorSelSet(SECTOR_LIST_ERASE, 2010, false);
    d.host().SectorSelUpdate();
    d.Construct(0xAE);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t b = 2003; b < 2008; ++b) EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    for (uint32_t b : {2008u, 2010u, 2047u}) {
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_ERASE, b));
    }
}

TEST(Brevant, BuildsItsSpecialMarkTableFromTheFeatures) {
    struct Case {
        const char* name;
        uint32_t valid, offset, masks;
        std::map<int, uint16_t> set;
    } cases[] = {
        {"default: word 0", 0, 0, 0, {{0, SBBM_WORD_FF}}},
        {"valid at 3", 1, 3, 0, {{0, SBBM_WORD_NOT_FF}, {3, SBBM_WORD_NOT_FF}}},
        {"masks 1: the low byte", 1, 3, 1, {{0, SBBM_BYTE1_NOT_FF}, {3, SBBM_BYTE1_NOT_FF}}},
        {"masks 2: the high byte", 1, 0, 2, {{0, SBBM_BYTE0_FF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(64);
        d.host().SetFeature("Special BB Mark Valid", c.valid);
        d.host().SetFeature("Bad Block Marker Offset", c.offset);
        d.host().SetFeature("Bad Block Mark Masks", c.masks);
        d.Construct(0xAE);
        ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        for (int i = 0; i < 63; ++i) {
            const auto it = c.set.find(i);
            EXPECT_EQ(t[i], it == c.set.end() ? uint16_t(SBBM_NONE) : it->second) << i;
        }
        EXPECT_EQ(t[63], SBBM_END);
    }
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    d.host().SetFeature("Special BB Mark Valid", 1);
    d.host().SetFeature("Bad Block Marker Offset", 63);
    ExpectError(Raised([&] { d.Construct(0xAE); }), 553, kFile,
                "'Bad Block Marker Offset' = 63 lies past the 63 entries of the mark table");
}

TEST(Brevant, AShorterImageProgramsNothingPastItsTableBlocks) {
    // 64 blocks, room for 4 bad, an image of 30: N = 26, tables 21-25.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(30);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(1, {3, 63});
    d.Construct(0xAE);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 26u);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.size(), 26u);
    EXPECT_EQ(Translate(d, 21)[1], 62u);
    EXPECT_EQ(Translate(d, 3)[1], 55u);  // R0 = 64 - 4 - 5
    EXPECT_EQ(Raised([&] { Translate(d, 26); }).code, 40u);

    SchemeDriver small(Geometry::ThisDevice(64));
    small.MakeImage(9);
    small.params().blk_bad_max = 4;
    EXPECT_EQ(Raised([&] { small.Construct(0xAE); }).code, 41u);
}

TEST(Brevant, RefusesAPageItsCodesDoNotFit) {
    SchemeDriver d(Geometry{2048, 64, 512, 16, 8});
    d.MakeImage(64);
    ExpectError(Raised([&] { d.Construct(0xAE); }), 553, kFile,
                "The table page codes do not fit this page");
}

TEST(Brevant, AllocationFailureIsReported) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    d.host().FailMemAllocFrom(2);
    ExpectError(Raised([&] { d.Construct(0xAE); }), 553, kFile,
                "Unable to allocate BBM table memory");
}

TEST(Brevant, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xAE, "Brevant NAND", kFile);
}

// Each socket's five table blocks, found by their markers as the target
// finds them: the BBT and BBM with their codes, the BBT marking the socket's
// bad blocks, the BBM naming the replacements that hold the image's blocks,
// and the 0x00 at spare byte 1 of every table block's page 0.
void ExpectTableBlocks(test::EngineRig& rig, const std::vector<std::set<uint32_t>>& bad,
                       const std::vector<uint8_t>& img) {
    const char* const markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        std::map<std::string, uint32_t> found;
        for (uint32_t b = 0; b < 16; ++b) {
            const auto p0 = test::PageBytes(dev, b, 0);
            const std::string m(p0.begin() + 2108, p0.end());
            for (const char* name : markers)
                if (m == name) found[name] = b;
        }
        ASSERT_EQ(found.size(), 5u);
        for (const auto& [name, b] : found)
            EXPECT_EQ(test::PageBytes(dev, b, 0)[2049], 0x00) << name;
        const auto bbt = test::PageBytes(dev, found["bB0t"], 0);
        EXPECT_TRUE(CodesMatch(bbt, true));
        EXPECT_EQ(ReadBbt(bbt, 16), bad[size_t(dut)]);
        EXPECT_EQ(test::PageBytes(dev, found["t1Bb"], 0).size(), 2112u);
        const auto bbm = test::PageBytes(dev, found["m1Bb"], 0);
        EXPECT_TRUE(CodesMatch(bbm, true));
        for (uint32_t b = 0; b < 8; ++b) {
            const uint16_t e = Be16(bbm, 2 * b);
            const uint32_t phys = e == 0xFFFF ? b : 8 + e;  // R0 = 16 - 3 - 5
            EXPECT_EQ(e != 0xFFFF, bad[size_t(dut)].count(b) == 1) << b;
            EXPECT_EQ(test::PageBytes(dev, phys, 6), test::ImagePage(img, b, 6)) << b;
        }
    }
}

// The job on four devices: the special-mark features let the 0x00 that
// page 0 of each table block carries in its mark word pass the next power
// up's mark scan, while factory marks stay marks.
TEST(BrevantOnTheEngine, EachSocketCarriesItsOwnTableBlocks) {
    test::EngineRig rig(JobOptions(0xAE, 16, 3,
                                   {{"Special BB Mark Valid", 1},
                                    {"Bad Block Marker Offset", 0},
                                    {"Bad Block Mark Masks", 2}}));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 15}, {}, {2, 9, 14}};
    const auto img = test::JobImage(13, 19);
    RunJob(rig, bad, img);
    ExpectTableBlocks(rig, bad, img);
    ExpectNextPowerUpFinds(rig, bad);
}

// With default features the check of the image's marks leaves the table
// pages alone, which the scheme builds itself: a whole-device job writes the
// tables and power down takes none of them for a new bad block. A mark in
// the image is still refused.
TEST(BrevantOnTheEngine, TheDefaultMarkCheckTakesTheTablesAndRefusesAMarkInTheImage) {
    {
        test::EngineRig rig(JobOptions(0xAE, 16, 3));
        const std::vector<std::set<uint32_t>> bad = {{3}, {5, 15}, {}, {2, 9, 14}};
        const auto img = test::JobImage(16, 19);
        RunJob(rig, bad, img);
        ExpectTableBlocks(rig, bad, img);
        rig.PowerDown();
        EXPECT_TRUE(rig.host.MisCompares().empty());
        EXPECT_TRUE(rig.Finish());
    }
    test::EngineRig rig(JobOptions(0xAE, 16, 3));
    auto img = test::JobImage(16, 3);
    img[2 * test::kBlockBytes + 2048] = img[2 * test::kBlockBytes + 2049] = 0x00;
    ExpectDefaultMarkCheckRefuses(rig, img, 2, 2);
}

}  // namespace
