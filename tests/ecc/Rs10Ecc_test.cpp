#include "ecc/Rs10Ecc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "support/mtd_bbt_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Parity = std::array<uint8_t, 10>;

// The naive model of the chunk code is the one the Mixed style map reader
// checks chunks by: GF(2^10) by shift and add, the parity symbols unpacked
// bit by bit, and c(x) = D[0] x^519 + ... + D[511] x^8 + P[7] x^7 + ... + P[0].
constexpr uint32_t kPoly = mtdbbt::kRs10FieldPoly;

Parity Encode(const Rs10Ecc& rs, const Bytes& d) {
    Parity p;
    rs.Encode(d.data(), p.data());
    return p;
}

TEST(Rs10Ecc, Parameters) {
    Rs10Ecc rs;
    EXPECT_EQ(rs.CodeLength(), 520u);
    EXPECT_EQ(rs.DataLength(), 512u);
    EXPECT_EQ(rs.CorrectableSymbols(), 4u);
    const uint32_t g[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rs.Generator(i), g[i]) << i;
    EXPECT_EQ(rs.Field().Polynomial(), 0x409u);
    // g(alpha^i) = 0 for i = 1..8
    for (uint32_t i = 1; i <= 8; ++i) {
        uint32_t v = 0;
        for (int j = 8; j >= 0; --j) v = mtdbbt::GfMul(v, mtdbbt::GfPow2(i, kPoly), kPoly) ^ g[j];
        EXPECT_EQ(v, 0u) << i;
    }
}

TEST(Rs10Ecc, KnownVectors) {
    Bytes fc(512, 0xFF);
    fc[0] = 0xFC;
    struct Case {
        const char* name;
        Bytes data;
        Parity parity;
    } cases[] = {
        {"512 x 00", Bytes(512, 0x00), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"512 x FF",
         Bytes(512, 0xFF),
         {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}},
        {"FC then 511 x FF (first block bad)",
         fc,
         {0xDB, 0xE7, 0xBD, 0x62, 0x62, 0x64, 0x6D, 0xAA, 0x1B, 0x80}},
    };
    Rs10Ecc rs;
    for (const auto& c : cases) EXPECT_EQ(Encode(rs, c.data), c.parity) << c.name;

    Parity ff = Encode(rs, Bytes(512, 0xFF));
    const uint32_t symbols[8] = {0x33F, 0x189, 0x355, 0x0A7, 0x1D8, 0x258, 0x1DD, 0x052};
    auto s = mtdbbt::Rs10ParitySymbols(ff.data());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], symbols[i]) << i;
}

TEST(Rs10Ecc, RandomChunksVanishAtEveryRootAndSingleFlipsAreSeen) {
    Rs10Ecc rs;
    std::mt19937 rng(4115);
    for (int n = 0; n < 30; ++n) {
        Bytes d(512);
        for (auto& v : d) v = uint8_t(rng());
        Parity p = Encode(rs, d);
        const auto c = mtdbbt::Rs10ChunkSymbols(d.data(), p.data());
        for (uint32_t i = 1; i <= 8; ++i)
            ASSERT_EQ(mtdbbt::Evaluate(c, mtdbbt::GfPow2(i, kPoly), kPoly), 0u)
                << n << " root " << i;
        uint16_t s[8];
        rs.Syndromes(d.data(), p.data(), s);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(s[i], 0) << i;
        EXPECT_TRUE(rs.Check(d.data(), p.data()));

        int bit = int(rng() % (522 * 8));
        if (bit < 512 * 8)
            d[bit / 8] ^= uint8_t(1u << (bit % 8));
        else
            p[bit / 8 - 512] ^= uint8_t(1u << (bit % 8));
        EXPECT_FALSE(rs.Check(d.data(), p.data())) << n << " bit " << bit;
        rs.Syndromes(d.data(), p.data(), s);
        const auto bad = mtdbbt::Rs10ChunkSymbols(d.data(), p.data());
        bool nonzero = false;
        for (uint32_t i = 1; i <= 8; ++i) {
            EXPECT_EQ(s[i - 1], mtdbbt::Evaluate(bad, mtdbbt::GfPow2(i, kPoly), kPoly)) << i;
            nonzero |= s[i - 1] != 0;
        }
        EXPECT_TRUE(nonzero) << n;
    }
}

TEST(Rs10Ecc, PackAndUnpackAreInverse) {
    const uint16_t p[8] = {0x3FF, 0x001, 0x200, 0x155, 0x2AA, 0x000, 0x123, 0x321};
    uint8_t bytes[10];
    Rs10Ecc::PackParity(p, bytes);
    auto naive = mtdbbt::Rs10ParitySymbols(bytes);
    uint16_t back[8];
    Rs10Ecc::UnpackParity(bytes, back);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(naive[i], p[i]) << i;
        EXPECT_EQ(back[i], p[i]) << i;
    }
}

TEST(Rs10Ecc, CopyEncodesTheSame) {
    Rs10Ecc a;
    Rs10Ecc b(a);
    Bytes d(512);
    for (int i = 0; i < 512; ++i) d[i] = uint8_t(i * 7);
    EXPECT_EQ(Encode(a, d), Encode(b, d));
}

}  // namespace
