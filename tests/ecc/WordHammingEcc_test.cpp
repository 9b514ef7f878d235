/*
 * Checks ECC_Hamming_3BYTE, which packs the parities of a 512-byte sector into three bytes,
 * against fixed vectors, a bit-by-bit parity model and a syndrome decoder, and checks that it
 * refuses bad arguments. CpPos and LpPos hold the packed bit layout; the model and the decoder's
 * pair list are both built from them, while the fixed vectors state the bytes outright. The type
 * argument selects which byte of each pair is the upper half of a 16-bit word.
 */
#include "ecc/WordHammingEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/hamming_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Out = std::array<uint8_t, 3>;

Out Code(const Bytes& d, uint8_t type) {
    Out o{};
    EXPECT_EQ(ECC_Hamming_3BYTE(d.data(), o.data(), type), 0);
    return o;
}

// Packed positions (out[0] bits 0-7, out[1] 8-15, out[2] 16-23) of CPn / CPn'
// and LPn / LPn'; primed = the bit of the position or word index is clear.
int CpPos(int n, bool primed) { return primed ? n : 8 + n; }
// The eight line pairs are split: n 0-3 sit above the column bits in the first two bytes, n 4-7
// share the third byte. LpPos(5, false) is 20 + 1 = 21.
int LpPos(int n, bool primed) {
    if (n < 4) return primed ? 4 + n : 12 + n;
    return primed ? 16 + (n - 4) : 20 + (n - 4);
}

// Bytes 01 00 become 0x0001 for type 1, and 0x0100 otherwise.
std::vector<uint32_t> Words(const Bytes& d, int type) {
    std::vector<uint32_t> w(256);
    for (int i = 0; i < 256; ++i)
        w[i] = type == 1 ? d[2 * i + 1] * 256u + d[2 * i] : d[2 * i] * 256u + d[2 * i + 1];
    return w;
}

// Naive puts the parity for a clear index bit at the even entry, hence 2n goes to the primed
// position. Four column and eight line pairs make 24 bits, which fill the three bytes exactly.
Out Model(const Bytes& d, int type) {
    auto p = hamoracle::Naive(Words(d, type), 16, 8);
    uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
        v |= uint32_t(p.cp[2 * n]) << CpPos(n, true);
        v |= uint32_t(p.cp[2 * n + 1]) << CpPos(n, false);
    }
    for (int n = 0; n < 8; ++n) {
        v |= uint32_t(p.lp[2 * n]) << LpPos(n, true);
        v |= uint32_t(p.lp[2 * n + 1]) << LpPos(n, false);
    }
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

// Word 0 = 0x0001 has its one bit at position 0, so the primed half of each pair is set: bits 0-7
// and 16-19. As 0x0100 the bit is at position 8, which moves just the CP pair of n = 3 from bit 3
// to bit 11.
TEST(ECC_Hamming_3BYTE, KnownVectors) {
    Bytes one(512, 0);
    one[0] = 0x01;
    struct Case {
        const char* name;
        Bytes data;
        uint8_t type;
        Out code;
    } cases[] = {
        {"all FF, type 1", Bytes(512, 0xFF), 1, {0, 0, 0}},
        {"all FF, type 2", Bytes(512, 0xFF), 2, {0, 0, 0}},
        {"all 00, type 1", Bytes(512, 0x00), 1, {0, 0, 0}},
        {"all 00, type 2", Bytes(512, 0x00), 2, {0, 0, 0}},
        {"type 1, byte 0 = 01 (word 0 = 0x0001)", one, 1, {0xFF, 0x00, 0x0F}},
        {"type 2, byte 0 = 01 (word 0 = 0x0100)", one, 2, {0xF7, 0x08, 0x0F}},
    };
    for (const auto& c : cases) EXPECT_EQ(Code(c.data, c.type), c.code) << c.name;
}

TEST(ECC_Hamming_3BYTE, EqualsTheWordParityModelOnRandomSectors) {
    std::mt19937 rng(146);
    for (int n = 0; n < 40; ++n) {
        Bytes d(512);
        for (auto& v : d) v = uint8_t(rng());
        for (uint8_t type : {1, 2})
            EXPECT_EQ(Code(d, type), Model(d, type)) << n << " " << int(type);
    }
}

TEST(ECC_Hamming_3BYTE, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    // The order matters: pair b yields address bit b, so the four column pairs come first and the
    // word index starts at bit 4.
    std::vector<hamoracle::Pair> pairs;
    for (int n = 0; n < 4; ++n) pairs.push_back({CpPos(n, true), CpPos(n, false)});
    for (int n = 0; n < 8; ++n) pairs.push_back({LpPos(n, true), LpPos(n, false)});
    for (int type : {1, 2}) {
        // Address: 16 * word + bit position within the word.
        auto address_of = [type](uint32_t bit) -> int64_t {
            // Bit 9 is bit 1 of byte 1: address 9 for type 1, where odd bytes are the upper half,
            // but 1 for type 2.
            uint32_t j = bit / 8, c = bit % 8;
            bool high = type == 1 ? (j & 1) : !(j & 1);
            return 16 * (j / 2) + c + (high ? 8 : 0);
        };
        auto code = [type](const Bytes& d) {
            Out o = Code(d, uint8_t(type));
            return uint64_t(o[0]) | uint64_t(o[1]) << 8 | uint64_t(o[2]) << 16;
        };
        hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
            512, code, hamoracle::PairDecoder(pairs), address_of, uint32_t(14 + type));
    }
}

TEST(ECC_Hamming_3BYTE, RefusesOtherTypesAndNullBuffers) {
    Bytes d(512, 0x33);
    // The 0xEE fill shows that a refused type leaves the output untouched.
    Out o{0xEE, 0xEE, 0xEE};
    for (uint8_t type : {0, 3, 8}) EXPECT_EQ(ECC_Hamming_3BYTE(d.data(), o.data(), type), -1);
    EXPECT_EQ(o, (Out{0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(ECC_Hamming_3BYTE(nullptr, o.data(), 1), -1);
    EXPECT_EQ(ECC_Hamming_3BYTE(d.data(), nullptr, 2), -1);
}

}  // namespace
