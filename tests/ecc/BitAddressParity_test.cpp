/*
 * Checks parity codes built from the addresses of set bits, over 256-byte chunks and 512-byte
 * sectors, plus the CRC byte that goes with the sector code. Random data is compared with
 * bit-by-bit models, and an oracle flips bits to confirm that single errors are located and double
 * errors detected. Further tests fix where the codes land in spare bytes and how bad arguments are
 * refused. The sector tests expect codes over a copy with each 4-byte group reversed, whereas the
 * chunk code takes bytes in their given order.
 */
#include "ecc/BitAddressParity.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/code_blocks.h"
#include "ecc/hamming_oracle.h"

namespace {

using codetest::Block;
using codetest::Bytes;

// O and E bit by bit: every set bit at address a toggles bit i of O where a
// has bit i set, and bit i of E where it is clear.
std::pair<uint32_t, uint32_t> ModelOE(const Bytes& d, int bits) {
    // Each set bit toggles O or E for each address bit, never both. With 11 address bits, a lone
    // bit at address 5 gives O = 0x005 and E = 0x7FA.
    uint32_t o = 0, e = 0;
    for (size_t i = 0; i < d.size(); ++i)
        for (int c = 0; c < 8; ++c) {
            if (!((d[i] >> c) & 1)) continue;
            uint32_t a = uint32_t(8 * i + c);
            for (int k = 0; k < bits; ++k) {
                if ((a >> k) & 1)
                    o ^= 1u << k;
                else
                    e ^= 1u << k;
            }
        }
    return {o, e};
}

std::array<uint8_t, 4> Code22(const Bytes& chunk) {
    std::array<uint8_t, 4> out{};
    EXPECT_EQ(BitAddressCode22(chunk.data(), out.data()), 0);
    return out;
}

// Uniform data cancels, because each address bit is set in 1024 of the 2048 addresses and clear in
// the rest, both even counts. FF with one bit cleared therefore has the code of that one bit
// alone. Address 0 gives O = 0 and E = 0x7FF, stored low byte first with O ahead of E.
TEST(BitAddressCode22, KnownVectors) {
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 4> code;
    } cases[] = {
        {"all FF", Block(256, 0xFF), {0, 0, 0, 0}},
        {"all 00", Block(256, 0x00), {0, 0, 0, 0}},
        {"only byte 0 = 01 (address 0)", Block(256, 0, {{0, 0x01}}), {0x00, 0x00, 0xFF, 0x07}},
        {"only byte 255 = 80 (address 2047)",
         Block(256, 0, {{255, 0x80}}),
         {0xFF, 0x07, 0x00, 0x00}},
        {"FF with byte 0 = FE", Block(256, 0xFF, {{0, 0xFE}}), {0x00, 0x00, 0xFF, 0x07}},
    };
    for (const auto& c : cases) EXPECT_EQ(Code22(c.data), c.code) << c.name;
}

TEST(BitAddressCode22, EqualsTheAddressModelAndLocatesSingleFlips) {
    std::mt19937 rng(143);
    for (int n = 0; n < 40; ++n) {
        Bytes d(256);
        for (auto& v : d) v = uint8_t(rng());
        auto [o, e] = ModelOE(d, 11);
        EXPECT_EQ(Code22(d), (std::array<uint8_t, 4>{uint8_t(o), uint8_t(o >> 8), uint8_t(e),
                                                     uint8_t(e >> 8)}))
            << n;
    }
    std::vector<hamoracle::Pair> pairs;
    // Puts E bit i, at 16 + i of the packed code, together with O bit i. A single flip changes
    // exactly one bit of each pair. Two flips change both bits of a pair wherever their addresses
    // differ: addresses 0 and 1 give O = 1 and E = 1.
    for (int i = 0; i < 11; ++i) pairs.push_back({16 + i, i});
    auto code = [](const Bytes& d) {
        auto c = Code22(d);
        return uint64_t(c[0]) | uint64_t(c[1]) << 8 | uint64_t(c[2]) << 16 | uint64_t(c[3]) << 24;
    };
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        256, code, hamoracle::PairDecoder(pairs), [](uint32_t bit) { return int64_t(bit); }, 22);
}

TEST(BitAddressCode22Spare, EightChunkCodesInBytes8To15OfTheFirstFourSections) {
    std::mt19937 rng(2048);
    Bytes main(2048);
    for (auto& v : main) v = uint8_t(rng());
    Bytes spare(64);
    // The 64 fill values are all different, so a stray write or a shifted byte shows up in the
    // later comparison with the saved copy.
    for (size_t i = 0; i < spare.size(); ++i) spare[i] = uint8_t(0xA0 + i);
    const Bytes before = spare;
    ASSERT_EQ(BitAddressCode22Spare(main.data(), spare.data(), 64), 0);
    // Chunk j starts at 16 * (j / 2) + 8 + 4 * (j % 2); chunk 3 lands at 28.
    const int at[8] = {8, 12, 24, 28, 40, 44, 56, 60};
    std::vector<bool> coded(64, false);
    for (int j = 0; j < 8; ++j) {
        auto want = Code22(Bytes(main.begin() + 256 * j, main.begin() + 256 * (j + 1)));
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(spare[size_t(at[j] + b)], want[size_t(b)]) << j << " " << b;
            coded[size_t(at[j] + b)] = true;
        }
    }
    for (size_t i = 0; i < 64; ++i) {
        if (coded[i]) continue;
        EXPECT_EQ(spare[i], before[i]) << i;
    }

    // A 32-byte spare cannot hold the eight codes. The call must refuse it before writing
    // anything, which the unchanged fill shows.
    Bytes small(32, 0xEE);
    EXPECT_EQ(BitAddressCode22Spare(main.data(), small.data(), 32), -1);
    EXPECT_EQ(small, Bytes(32, 0xEE));
    EXPECT_EQ(BitAddressCode22Spare(nullptr, spare.data(), 64), -1);
    EXPECT_EQ(BitAddressCode22(nullptr, spare.data()), -1);
}

// CRC-16/MCRF4XX one bit a step: reflected 0x8408, initial 0xFFFF, no final XOR.
uint16_t BitwiseMcrf4xx(const Bytes& d) {
    // Data bits enter lowest first, and the feedback is the low register bit XOR the data bit. A
    // first data bit of 0 turns 0xFFFF into 0x7FFF ^ 0x8408 = 0xFBF7.
    uint16_t reg = 0xFFFF;
    for (uint8_t v : d)
        for (int b = 0; b < 8; ++b) reg = ((reg ^ (v >> b)) & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1;
    return reg;
}

Bytes Reversed4(const Bytes& s) {
    Bytes c(512);
    // XOR with 3 reverses each group of four: 0 swaps with 3 and 1 with 2. Applying it twice
    // restores the sector.
    for (size_t i = 0; i < 512; ++i) c[i] = s[i ^ 3];
    return c;
}

// The CRC output is the low byte of the 16-bit value, so 0x2C68 is returned as 0x68. In the last
// case address 24 is 0x018 and its 12-bit complement is 0xFE7, which gives 0x0FE70018 with E in
// the upper half.
TEST(GenerateECCandCRC_512, KnownVectors) {
    struct Case {
        const char* name;
        Bytes sector;
        uint8_t crc;
        uint32_t code;
    } cases[] = {
        {"512 x 00 (CRC 0x2C68)", Block(512, 0x00), 0x68, 0},
        {"512 x FF (CRC 0xA996)", Block(512, 0xFF), 0x96, 0},
        {"sector byte 0 = 01 (copy byte 3: address 24; CRC 0x21CD)", Block(512, 0, {{0, 0x01}}),
         0xCD, 0x0FE70018},
    };
    for (const auto& c : cases) {
        // Both start values differ from the expected results, so an output left unwritten fails
        // the check.
        uint8_t crc = 0;
        uint32_t code = 1;
        ASSERT_EQ(GenerateECCandCRC_512(c.sector.data(), &crc, &code), 0) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // BitAddressCode32 takes the buffer as it stands, without the group reversal. Address 7 gives
    // 0x0FF80007.
    for (uint32_t a : {0u, 1u, 7u, 8u, 2049u, 4095u}) {
        Bytes d(512, 0);
        d[a / 8] = uint8_t(1u << (a % 8));
        EXPECT_EQ(BitAddressCode32(d.data()), ((a ^ 0xFFFu) << 16) + a) << a;
    }
}

TEST(GenerateECCandCRC_512, EqualsTheBitwiseCrcAndAddressModelOfTheReversedCopy) {
    std::mt19937 rng(145);
    for (int n = 0; n < 40; ++n) {
        Bytes s(512);
        for (auto& v : s) v = uint8_t(rng());
        const Bytes before = s;
        uint8_t crc;
        uint32_t code;
        ASSERT_EQ(GenerateECCandCRC_512(s.data(), &crc, &code), 0);
        // The reversal must not leak into the caller's sector.
        EXPECT_EQ(s, before);
        Bytes c = Reversed4(s);
        EXPECT_EQ(crc, uint8_t(BitwiseMcrf4xx(c))) << n;
        auto [o, e] = ModelOE(c, 12);
        EXPECT_EQ(code, e << 16 | o) << n;
    }
    std::vector<hamoracle::Pair> pairs;
    // A sector has 4096 bits, so there are twelve address bits and twelve pairs.
    for (int i = 0; i < 12; ++i) pairs.push_back({16 + i, i});
    auto code = [](const Bytes& s) {
        uint8_t crc;
        uint32_t c;
        GenerateECCandCRC_512(s.data(), &crc, &c);
        return uint64_t(c);
    };
    // Sector bit 8s + c sits at address 8 (s XOR 3) + c of the reversed copy.
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        512, code, hamoracle::PairDecoder(pairs),
        [](uint32_t bit) { return int64_t(8 * ((bit / 8) ^ 3) + bit % 8); }, 512);
}

// The 16 bytes hold a zero, the CRC byte three times and the 32-bit code three times. The code
// 0x0FE70018 is stored as 18 00 E7 0F.
TEST(GenerateECCandCRC_512Section, ZeroThenThreeCrcBytesThenThreeLittleEndianCodes) {
    Bytes s = Block(512, 0, {{0, 0x01}});
    Bytes sec(16, 0xEE);
    ASSERT_EQ(GenerateECCandCRC_512Section(s.data(), sec.data()), 0);
    EXPECT_EQ(sec, (Bytes{0x00, 0xCD, 0xCD, 0xCD, 0x18, 0x00, 0xE7, 0x0F, 0x18, 0x00, 0xE7, 0x0F,
                          0x18, 0x00, 0xE7, 0x0F}));
    EXPECT_EQ(GenerateECCandCRC_512Section(nullptr, sec.data()), -1);
    EXPECT_EQ(GenerateECCandCRC_512(s.data(), nullptr, nullptr), -1);
    // The code is the return value here, so failure needs a value no code can take: O and E are 12
    // bits wide, which leaves the top four bits of each half clear.
    EXPECT_EQ(BitAddressCode32(nullptr), 0xFFFFFFFFu);
}

}  // namespace
