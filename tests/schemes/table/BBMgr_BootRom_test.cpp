#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <string>

#include "nrtable_cases.h"

namespace {
using namespace nrtest;

const Family kBootRom{0xE1,
                      "..\\BBMgr_BootRom",
                      "BBMgr_BootRom",
                      "RBA area: Number of blocks",
                      "RBA area: Start block",
                      true};

// The t = 16 BCH code of 2080 bytes by bit-serial division: bit 0 of byte 0
// is the highest power, the register holds the remainder of the data times
// x^240, and parity bit 8J + t goes to bit 7 - t of byte J. The generator is
// the published one (degree 240, 139 terms).
std::array<uint8_t, 30> NaiveBootRomEcc(const uint8_t* data) {
    static const std::bitset<241> g = [] {
        const std::string hex = "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741";
        std::bitset<241> b;
        for (size_t i = 0; i < hex.size(); ++i) {
            const int v = std::stoi(hex.substr(hex.size() - 1 - i, 1), nullptr, 16);
            for (int k = 0; k < 4; ++k)
                if (4 * i + k < 241) b[4 * i + k] = v >> k & 1;
        }
        return b;
    }();
    std::bitset<240> r, low;
    for (int i = 0; i < 240; ++i) low[i] = g[i];
    for (int j = 0; j < 2080; ++j)
        for (int k = 0; k < 8; ++k) {
            const bool f = (data[j] >> k & 1) != r[239];
            r <<= 1;
            if (f) r ^= low;
        }
    std::array<uint8_t, 30> e{};
    for (int J = 0; J < 30; ++J)
        for (int t = 0; t < 8; ++t) e[J] |= uint8_t(r[8 * J + t] << (7 - t));
    return e;
}

TEST(BootRom, ReferenceCodeMeetsTheWorkedVectors) {
    std::vector<uint8_t> d(2080, 0x00);
    EXPECT_EQ(NaiveBootRomEcc(d.data()), (std::array<uint8_t, 30>{}));
    d[2079] = 0x80;
    EXPECT_EQ(
        NaiveBootRomEcc(d.data()),
        (std::array<uint8_t, 30>{0x82, 0xEE, 0x77, 0x97, 0xCF, 0x6D, 0xC8, 0x54, 0x4C, 0x7D,
                                 0x37, 0xCF, 0xD4, 0x0F, 0x47, 0x56, 0xFC, 0xE6, 0xFD, 0x5F,
                                 0x88, 0xD7, 0x6F, 0xF6, 0xDA, 0xC2, 0x11, 0xFA, 0x52, 0x62}));
    std::fill(d.begin(), d.end(), 0xFF);
    EXPECT_EQ(
        NaiveBootRomEcc(d.data()),
        (std::array<uint8_t, 30>{0xFC, 0x87, 0x5C, 0x7F, 0x5D, 0xA4, 0xED, 0x53, 0x9F, 0x01,
                                 0x99, 0xE8, 0x14, 0x12, 0xE8, 0xCF, 0xD7, 0x1B, 0x5D, 0x58,
                                 0x12, 0x3E, 0xF8, 0xC1, 0x6F, 0x6C, 0xBE, 0x08, 0xC4, 0xED}));
}

// Spare bytes 32-61 hold e[29] .. e[0] of the code of page bytes 0-2079, as
// 16-bit values low byte first: in byte order on x8, each bus word's low
// byte first on x16. The spare bytes around them are the image's.
void ExpectBootRomCode(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image,
                       bool x16) {
    const auto e = NaiveBootRomEcc(raw.data());
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(raw[2048 + 32 + i], e[29 - (x16 ? i ^ 1 : i)]) << i;
    for (uint32_t i = 2048; i < 2080; ++i) EXPECT_EQ(raw[i], image[i]) << i;
    for (uint32_t i = 2110; i < 2112; ++i) EXPECT_EQ(raw[i], image[i]) << i;
}

TEST(BootRom, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xE1, "Boot Rom", "..\\BBMgr_BootRom");
}

NRTABLE_FAMILY_TESTS(BootRom, kBootRom)

// The code is always written (no "Spare area" needed), in each width's order.
TEST(BootRom, CodesTheTablePage) {
    for (Geometry g : {Geometry::ThisDevice(64), Geometry::X8_2K(64)}) {
        SCOPED_TRACE(int(g.dev_word_bits));
        SchemeDriver d(g);
        d.MakeImage(4);
        d.SetBadBlocks(2, {1, 3});
        d.host().SetFeature("RBA area: Number of blocks", 8);
        d.Construct(0xE1);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const auto& img = d.host().Image();
        const std::vector<uint8_t> image(img.begin() + 63 * 2112, img.begin() + 64 * 2112);
        for (int n : {0, 2}) ExpectBootRomCode(d.RawPage(n, 0, 63), image, g.dev_word_bits == 16);
        // Pages 40-62 of block 0 are always the image's.
        EXPECT_TRUE(d.Programmed(0, 0, 50));
    }
}

// Start block 1000 with 24 blocks: the pool is 1000-1023, bad blocks from
// 1000 on get 0xFFFF, and the top 24 blocks of the device are deselected.
TEST(BootRom, TakesThePoolFromItsStartBlock) {
    SchemeDriver d(Geometry::ThisDevice());
    d.MakeImage(8);
    d.SetBadBlocks(0, {3, 1010, 1023, 2040});
    d.host().SetFeature("RBA area: Number of blocks", 24);
    d.host().SetFeature("RBA area: Start block", 1000);
    d.Construct(0xE1);
    for (uint32_t b : {1999u, 2023u, 2024u, 2047u})
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 2024) << b;
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const NrTable t = ReadNrTable(d.RawPage(0, 0, 63), true, 24);
    EXPECT_EQ(t.entries, (std::vector<std::pair<uint16_t, uint16_t>>{
                             {3, 1022}, {1010, 0xFFFF}, {1023, 0xFFFF}, {2040, 0xFFFF}}));
    EXPECT_EQ(d.placement().blocks.at(3)[0], 1022u);
}

TEST(BootRomOnTheEngine, WritesEachSocketsTableAndCode) {
    ExpectEngineJob(kBootRom, {},
                    [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image) {
                        ExpectBootRomCode(raw, image, true);
                    });
}

}  // namespace
