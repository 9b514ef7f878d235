/*
 * Checks the 24-bit Hamming code of a 512-byte sector, in its byte and word forms, and the 10-bit
 * code of three bytes. Both codes hold inverted parities but place LP0 and LP1 above the rest, so
 * small position functions tell the model and the flip decoder where each parity sits. The fixed
 * vectors pin that placement, and the flip tests show that the code still locates a bit.
 */
#include "ecc/ImxHammingEcc.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "ecc/code_blocks.h"
#include "ecc/hamming_oracle.h"

namespace {

using codetest::Block;
using codetest::Bytes;

// Bit positions of the 24-bit code: LP2..LP17 at 0-15, CP0..CP5 at 16-21,
// LP0 at 22, LP1 at 23.
int Lp512(int j) { return j >= 2 ? j - 2 : 22 + j; }
int Cp512(int j) { return 16 + j; }
// The 10-bit code: LP2, LP3 at 0-1, CP0..CP5 at 2-7, LP0, LP1 at 8-9.
int Lp3(int j) { return j >= 2 ? j - 2 : 8 + j; }
int Cp3(int j) { return 2 + j; }

// The position functions let one model serve both codes. The mask removes the ones that the
// inversion produces above bit 23 or bit 9.
uint32_t Model(const Bytes& d, int index_bits, int (*lp)(int), int (*cp)(int), uint32_t mask) {
    auto p = hamoracle::Naive(hamoracle::Rows(d.data(), d.size()), 8, index_bits);
    uint32_t v = 0;
    for (int j = 0; j < 2 * index_bits; ++j) v |= uint32_t(p.lp[j]) << lp(j);
    for (int j = 0; j < 6; ++j) v |= uint32_t(p.cp[j]) << cp(j);
    return ~v & mask;
}

TEST(make_ecc_512byte, KnownVectors) {
    // Moving the set bit from byte 0 to byte 1 changes LP0 to LP1. Bit 23 is then clear in place
    // of bit 22, and 0xAAAAAA becomes 0x6AAAAA.
    struct Case {
        const char* name;
        Bytes data;
        uint32_t code;
    } cases[] = {
        {"all 00", Block(512, 0x00), 0xFFFFFF},
        {"all FF", Block(512, 0xFF), 0xFFFFFF},
        {"byte 0 = 01", Block(512, 0, {{0, 0x01}}), 0xAAAAAA},
        {"byte 1 = 01", Block(512, 0, {{1, 0x01}}), 0x6AAAAA},
        {"byte 511 = 80", Block(512, 0, {{511, 0x80}}), 0x555555},
    };
    for (const auto& c : cases) EXPECT_EQ(make_ecc_512byte(c.data.data()), c.code) << c.name;
}

TEST(make_ecc_512byte, EqualsTheParityModelAndTheWordFormOnRandomSectors) {
    std::mt19937 rng(106);
    for (int n = 0; n < 40; ++n) {
        Bytes d(512);
        for (auto& v : d) v = uint8_t(rng());
        uint32_t code = make_ecc_512byte(d.data());
        EXPECT_EQ(code, Model(d, 9, Lp512, Cp512, 0xFFFFFF)) << n;
        std::vector<unsigned short> w(256);
        // The words are put together by arithmetic with the even byte low, so the test does not
        // depend on the byte order of the machine.
        for (int m = 0; m < 256; ++m) w[m] = uint16_t(d[2 * m] | d[2 * m + 1] << 8);
        EXPECT_EQ(make_ecc_256word(w.data()), code) << n;
    }
}

TEST(make_ecc_512byte, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    auto pairs = hamoracle::BytePairs(9, Lp512, Cp512);
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        512, [](const Bytes& d) { return uint64_t(make_ecc_512byte(d.data())); },
        hamoracle::PairDecoder(pairs), [](uint32_t bit) { return int64_t(bit); }, 512);
}

TEST(make_ecc_256word, FirstWordOneEqualsByteZeroOne) {
    std::vector<unsigned short> w(256, 0);
    // The low half of word 0 is byte 0, so this is the sector of the vector with byte 0 = 01.
    w[0] = 0x0001;
    EXPECT_EQ(make_ecc_256word(w.data()), 0xAAAAAAu);
}

TEST(make_ecc_3byte, KnownVectors) {
    // In 42 62 74 only the middle byte has odd parity, and the XOR of the three, 0x54, has the
    // same column parities as 0x01. The code therefore equals that of 00 01 00.
    struct Case {
        const char* name;
        Bytes data;
        uint32_t code;
    } cases[] = {
        {"00 00 00", {0x00, 0x00, 0x00}, 0x3FF},
        {"FF FF FF", {0xFF, 0xFF, 0xFF}, 0x3FF},
        {"01 00 00", {0x01, 0x00, 0x00}, 0x2AA},
        {"00 01 00", {0x00, 0x01, 0x00}, 0x1AA},
        {"00 00 80", {0x00, 0x00, 0x80}, 0x255},
        {"42 62 74 (table pattern)", {0x42, 0x62, 0x74}, 0x1AA},
    };
    for (const auto& c : cases) EXPECT_EQ(make_ecc_3byte(c.data.data()), c.code) << c.name;

    std::mt19937 rng(3);
    for (int n = 0; n < 200; ++n) {
        Bytes d{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        EXPECT_EQ(make_ecc_3byte(d.data()), Model(d, 2, Lp3, Cp3, 0x3FF)) << n;
    }
}

TEST(make_ecc_3byte, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    // Two index bits could address four bytes; a three-byte block leaves index 3 unused.
    auto pairs = hamoracle::BytePairs(2, Lp3, Cp3);
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        3, [](const Bytes& d) { return uint64_t(make_ecc_3byte(d.data())); },
        hamoracle::PairDecoder(pairs), [](uint32_t bit) { return int64_t(bit); }, 33);
}

TEST(parity_code, BitsAndTheirParity) {
    // Eight entries take the bits, lowest first, and the ninth their parity.
    uint32_t bits[9];
    for (int v : {0x00, 0x01, 0x80, 0xA5, 0xFE, 0xFF}) {
        ASSERT_EQ(parity_code(uint8_t(v), bits), 0);
        uint32_t x = 0;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(bits[k], uint32_t((v >> k) & 1)) << v << " " << k;
            x ^= bits[k];
        }
        EXPECT_EQ(bits[8], x) << v;
        // This count comes from the input, so it does not rely on the bits that parity_code
        // returned.
        EXPECT_EQ(bits[8], uint32_t(std::popcount(unsigned(v)) & 1)) << v;
    }
}

TEST(ImxHammingEcc, NullBuffersAreRefused) {
    EXPECT_EQ(make_ecc_512byte(nullptr), kImxEccRefused);
    EXPECT_EQ(make_ecc_256word(nullptr), kImxEccRefused);
    EXPECT_EQ(make_ecc_3byte(nullptr), kImxEccRefused);
    // parity_code returns a status and not a code, so its refusal is -1.
    EXPECT_EQ(parity_code(0x12, nullptr), -1);
}

}  // namespace
