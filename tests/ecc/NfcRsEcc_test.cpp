#include "ecc/NfcRsEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/BinaryGaloisField.h"
#include "support/mtd_bbt_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Code = std::array<uint8_t, 9>;

// The naive model of the sector code, independent of the code's tables, is
// the one the table readers check pages by: GF(2^9) by shift and add, and
// the code word symbols read bit by bit.
constexpr uint32_t kPoly = mtdbbt::kNfcFieldPoly;

Code CodeOf(const Bytes& in519) {
    uint8_t out[16];
    NfcRsEcc::calc_ecc(in519.data(), out);
    Code c;
    std::copy(out + 7, out + 16, c.begin());
    return c;
}

Bytes TablePageSector0(std::initializer_list<uint8_t> spare,
                       std::initializer_list<std::pair<int, uint8_t>> table = {}) {
    Bytes b(512, 0xFF);
    for (auto [i, v] : table) b[i] = v;
    b.insert(b.end(), spare);
    return b;
}

TEST(NfcRsEcc, KnownVectors) {
    struct Case {
        const char* name;
        Bytes in;
        Code code;
    } cases[] = {
        {"519 x 00", Bytes(519, 0x00), {0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}},
        {"519 x FF (erased)",
         Bytes(519, 0xFF),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"main table, no bad block",
         TablePageSector0({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}),
         {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"mirror table, no bad block",
         TablePageSector0({0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF}),
         {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
        {"main table, bad blocks 0 and 5",
         TablePageSector0({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}, {{0, 0xFC}, {1, 0xF3}}),
         {0xA6, 0x45, 0x24, 0x61, 0x12, 0x69, 0x60, 0xE3, 0xAE}},
    };
    for (const auto& c : cases) EXPECT_EQ(CodeOf(c.in), c.code) << c.name;
}

TEST(NfcRsEcc, WritesOnlyOutputBytes7To15AndReadsOnly519Bytes) {
    std::mt19937 rng(1);
    Bytes in(600);
    for (auto& v : in) v = uint8_t(rng());
    uint8_t a[16], b[16];
    std::fill(a, a + 16, 0xA5);
    NfcRsEcc::calc_ecc(in.data(), a);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], 0xA5) << i;
    for (size_t i = 519; i < in.size(); ++i) in[i] = uint8_t(~in[i]);
    EXPECT_EQ(NfcRsEcc::calc_ecc(in.data(), b), 0);
    EXPECT_TRUE(std::equal(a + 7, a + 16, b + 7));
}

TEST(NfcRsEcc, FieldTablesAndGenerator) {
    EXPECT_EQ(NfcRsEcc::dec2gf[0], 1);
    EXPECT_EQ(NfcRsEcc::dec2gf[9], 0x11);
    EXPECT_EQ(NfcRsEcc::dec2gf[511], 1);
    EXPECT_EQ(NfcRsEcc::gf2dec[0], 0);
    EXPECT_EQ(NfcRsEcc::gf2dec[1], 511);
    BinaryGaloisField f(9);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(NfcRsEcc::dec2gf[i], int32_t(mtdbbt::GfPow2(uint32_t(i % 511), kPoly))) << i;
        if (i >= 1) {
            ASSERT_EQ(NfcRsEcc::gf2dec[NfcRsEcc::dec2gf[i]], i) << i;
        }
        ASSERT_EQ(NfcRsEcc::dec2gf[i], f.PowerTable()[i]);
        ASSERT_EQ(NfcRsEcc::gf2dec[i], f.LogTable()[i]) << i;
    }
    // (x + a)(x + a^2) ... (x + a^8), multiplied out naively.
    std::vector<uint32_t> g{1};
    for (uint32_t i = 1; i <= 8; ++i) {
        std::vector<uint32_t> n(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            n[j + 1] ^= g[j];
            n[j] ^= mtdbbt::GfMul(g[j], mtdbbt::GfPow2(i, kPoly), kPoly);
        }
        g = n;
    }
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(g[j], mtdbbt::GfPow2(uint32_t(NfcRsEcc::kGeneratorLog[j]), kPoly)) << j;
    EXPECT_EQ(g[8], 1u);
}

TEST(NfcRsEcc, RandomSectorsVanishAtEveryRootAndSingleFlipsAreSeen) {
    std::mt19937 rng(4109);
    for (int n = 0; n < 30; ++n) {
        uint8_t sector[528];
        for (int i = 0; i < 519; ++i) sector[i] = uint8_t(rng());
        NfcRsEcc::calc_ecc(sector, sector + 512);
        auto c = mtdbbt::NfcSectorSymbols(sector);
        for (uint32_t i = 1; i <= 8; ++i)
            ASSERT_EQ(mtdbbt::Evaluate(c, mtdbbt::GfPow2(i, kPoly), kPoly), 0u)
                << n << " root " << i;
        ASSERT_TRUE(NfcRsEcc::IsCodeword(sector)) << n;

        int bit = int(rng() % (528 * 8));
        sector[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_FALSE(NfcRsEcc::IsCodeword(sector)) << n << " bit " << bit;
        uint16_t s[8];
        NfcRsEcc::Syndromes(sector, s);
        auto bad = mtdbbt::NfcSectorSymbols(sector);
        for (uint32_t i = 1; i <= 8; ++i)
            EXPECT_EQ(s[i - 1], mtdbbt::Evaluate(bad, mtdbbt::GfPow2(i, kPoly), kPoly)) << i;
    }
}

TEST(NfcRsEcc, ErasedSectorIsACodeword) {
    uint8_t sector[528];
    std::fill(sector, sector + 528, 0xFF);
    EXPECT_TRUE(NfcRsEcc::IsCodeword(sector));
    sector[527] = 0xFE;
    EXPECT_FALSE(NfcRsEcc::IsCodeword(sector));
}

TEST(NfcRsEcc, CalcSparePacksSymbolsLastFirstAndComplements) {
    // r7 = 1 alone is bit 0 of the packed value; r0 = 0x100 alone is bit 71.
    unsigned int sym[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t sector[528];
    std::fill(sector, sector + 528, 0x5A);
    EXPECT_EQ(NfcRsEcc::calc_spare(0, 4, sym, sector), 0);
    EXPECT_EQ(sector[518], 0x5A);
    EXPECT_EQ(sector[519], 0xFE);
    for (int i = 520; i < 528; ++i) EXPECT_EQ(sector[i], 0xFF) << i;

    unsigned int top[8] = {0x100, 0, 0, 0, 0, 0, 0, 0};
    NfcRsEcc::calc_spare(0, 4, top, sector);
    EXPECT_EQ(sector[527], 0x7F);
    for (int i = 519; i < 527; ++i) EXPECT_EQ(sector[i], 0xFF) << i;

    std::fill(sector, sector + 528, 0x5A);
    EXPECT_EQ(NfcRsEcc::calc_spare(1, 4, sym, sector), -1);
    EXPECT_EQ(NfcRsEcc::calc_spare(0, 2, sym, sector), -1);
    for (int i = 0; i < 528; ++i) ASSERT_EQ(sector[i], 0x5A);
}

}  // namespace
