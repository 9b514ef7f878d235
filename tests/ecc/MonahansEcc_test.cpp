#include "ecc/MonahansEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/code_blocks.h"
#include "ecc/hamming_oracle.h"

namespace {

using codetest::Block;
using codetest::Bytes;
using hamoracle::Naive;
using hamoracle::Pair;

std::array<uint8_t, 6> Six(const Bytes& d, uint8_t type) {
    std::array<uint8_t, 6> out{};
    EXPECT_EQ(ECC_Monahans_6BYTE(d.data(), out.data(), type), 0);
    return out;
}

std::array<uint8_t, 6> TwoThree(const Bytes& d) {
    std::array<uint8_t, 6> out{};
    EXPECT_EQ(ECC_Monahans_2_3BByte(d.data(), out.data()), 0);
    return out;
}

std::array<uint8_t, 3> C256(const Bytes& d) {
    std::array<uint8_t, 3> out{};
    EXPECT_EQ(Compute256(d.data(), out.data()), 0);
    return out;
}

// Index in P0..P21 of LPj and CPj within a lane.
int LanePosLp(int j) { return j % 2 == 0 ? 3 + j / 2 : 14 + j / 2; }
int LanePosCp(int j) { return j % 2 == 0 ? j / 2 : 11 + j / 2; }

// The six bytes straight from the definition: words, two lanes of rows, 22
// parities each, interleaved.
std::array<uint8_t, 6> Model6(const Bytes& d, int type) {
    std::vector<uint32_t> even(256), odd(256);
    for (int m = 0; m < 256; ++m) {
        uint32_t w = type == 1 ? d[2 * m] + 256u * d[2 * m + 1] : 256u * d[2 * m] + d[2 * m + 1];
        for (int c = 0; c < 8; ++c) {
            even[m] |= ((w >> (2 * c)) & 1) << c;
            odd[m] |= ((w >> (2 * c + 1)) & 1) << c;
        }
    }
    uint64_t v = 0;
    for (int lane = 0; lane < 2; ++lane) {
        auto p = Naive(lane == 0 ? even : odd, 8, 8);
        for (int j = 0; j < 16; ++j) v |= uint64_t(p.lp[j]) << (2 * LanePosLp(j) + lane);
        for (int j = 0; j < 6; ++j) v |= uint64_t(p.cp[j]) << (2 * LanePosCp(j) + lane);
    }
    std::array<uint8_t, 6> out;
    for (int i = 0; i < 6; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

TEST(ECC_Monahans_6BYTE, KnownVectors) {
    struct Case {
        const char* name;
        Bytes data;
        uint8_t type;
        std::array<uint8_t, 6> code;
    } cases[] = {
        {"all 00, type 1", Block(512, 0x00), 1, {0, 0, 0, 0, 0, 0}},
        {"all 00, type 2", Block(512, 0x00), 2, {0, 0, 0, 0, 0, 0}},
        {"all FF, type 1", Block(512, 0xFF), 1, {0, 0, 0, 0, 0, 0}},
        {"all FF, type 2", Block(512, 0xFF), 2, {0, 0, 0, 0, 0, 0}},
        {"type 2, data[1] = 01", Block(512, 0, {{1, 0x01}}), 2, {0x55, 0x55, 0x15, 0, 0, 0}},
        {"type 1, data[0] = 01", Block(512, 0, {{0, 0x01}}), 1, {0x55, 0x55, 0x15, 0, 0, 0}},
        {"type 2, data[0] = 01", Block(512, 0, {{0, 0x01}}), 2, {0x45, 0x55, 0x15, 0x04, 0, 0}},
        {"type 2, data[511] = 80",
         Block(512, 0, {{511, 0x80}}),
         2,
         {0x20, 0x00, 0x80, 0xA2, 0xAA, 0x0A}},
        {"type 1, data[511] = 80",
         Block(512, 0, {{511, 0x80}}),
         1,
         {0x00, 0x00, 0x80, 0xAA, 0xAA, 0x0A}},
    };
    for (const auto& c : cases) EXPECT_EQ(Six(c.data, c.type), c.code) << c.name;
}

TEST(ECC_Monahans_6BYTE, EqualsTheLaneModelOnRandomUnits) {
    std::mt19937 rng(102);
    for (int n = 0; n < 40; ++n) {
        Bytes d(512);
        for (auto& v : d) v = uint8_t(rng());
        for (uint8_t type : {1, 2}) EXPECT_EQ(Six(d, type), Model6(d, type)) << n;
    }
}

TEST(ECC_Monahans_6BYTE, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    for (int type : {1, 2}) {
        std::vector<Pair> lane[2];
        for (int l = 0; l < 2; ++l)
            lane[l] = hamoracle::BytePairs(
                8, [l](int j) { return 2 * LanePosLp(j) + l; },
                [l](int j) { return 2 * LanePosCp(j) + l; });
        // Address: lane * 2048 + 8 * word + column within the lane.
        auto decode = [&](uint64_t s) -> int64_t {
            int64_t a = hamoracle::DecodeSingle(s, lane[0]);
            if (a >= 0) return a;
            a = hamoracle::DecodeSingle(s, lane[1]);
            return a >= 0 ? 2048 + a : -1;
        };
        auto address_of = [type](uint32_t bit) -> int64_t {
            uint32_t byte = bit / 8, c = bit % 8;
            bool high = type == 1 ? (byte & 1) : !(byte & 1);
            uint32_t t = c + (high ? 8 : 0);
            return (t & 1) * 2048 + 8 * (byte / 2) + t / 2;
        };
        auto code = [type](const Bytes& d) {
            auto c = Six(d, uint8_t(type));
            uint64_t v = 0;
            for (int i = 0; i < 6; ++i) v |= uint64_t(c[i]) << (8 * i);
            return v;
        };
        hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(512, code, decode, address_of,
                                                               uint32_t(60 + type));
    }
}

TEST(ECC_Monahans_6BYTE, RefusesOtherTypesAndNullBuffers) {
    Bytes d(512, 0x5A);
    std::array<uint8_t, 6> out;
    for (uint8_t type : {0, 3, 4}) {
        out.fill(0xEE);
        EXPECT_EQ(ECC_Monahans_6BYTE(d.data(), out.data(), type), -1) << int(type);
        EXPECT_EQ(out, (std::array<uint8_t, 6>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    }
    EXPECT_EQ(ECC_Monahans_6BYTE(nullptr, out.data(), 2), -1);
    EXPECT_EQ(ECC_Monahans_6BYTE(d.data(), nullptr, 2), -1);
    EXPECT_EQ(ECC_Monahans_2_3BByte(nullptr, out.data()), -1);
    EXPECT_EQ(Compute256(d.data(), nullptr), -1);
    EXPECT_EQ(Byte256Swap(nullptr), -1);
}

TEST(Compute256, KnownVectors) {
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 3> code;
    } cases[] = {
        {"all 00", Block(256, 0x00), {0xFF, 0xFF, 0xFF}},
        {"all FF", Block(256, 0xFF), {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 01", Block(256, 0, {{0, 0x01}}), {0xAA, 0xAA, 0xAB}},
        {"byte 255 = 80", Block(256, 0, {{255, 0x80}}), {0x55, 0x55, 0x57}},
    };
    for (const auto& c : cases) EXPECT_EQ(C256(c.data), c.code) << c.name;
}

TEST(Compute256, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    // ecc[0] = LP15..LP8, ecc[1] = LP7..LP0, ecc[2] = CP5..CP0 0 0.
    auto pairs = hamoracle::BytePairs(
        8, [](int j) { return j >= 8 ? j - 8 : 8 + j; }, [](int j) { return 18 + j; });
    auto code = [](const Bytes& d) {
        auto c = C256(d);
        return uint64_t(c[0]) | uint64_t(c[1]) << 8 | uint64_t(c[2]) << 16;
    };
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        256, code, hamoracle::PairDecoder(pairs), [](uint32_t bit) { return int64_t(bit); }, 256);
}

TEST(ECC_Monahans_2_3BByte, KnownVectorsAndHalvesSwappedInPairs) {
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 6> code;
    } cases[] = {
        {"all 00", Block(512, 0x00), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"all FF", Block(512, 0xFF), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"data[0] = 01", Block(512, 0, {{0, 0x01}}), {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"data[256] = 01", Block(512, 0, {{256, 0x01}}), {0xFF, 0xFF, 0xFF, 0xAA, 0xA9, 0xAB}},
    };
    for (const auto& c : cases) EXPECT_EQ(TwoThree(c.data), c.code) << c.name;

    std::mt19937 rng(23);
    Bytes d(512);
    for (auto& v : d) v = uint8_t(rng());
    const Bytes before = d;
    auto got = TwoThree(d);
    EXPECT_EQ(d, before);
    for (int h = 0; h < 2; ++h) {
        Bytes half(256);
        for (int i = 0; i < 256; ++i) half[i] = d[256 * h + (i ^ 1)];
        auto want = C256(half);
        EXPECT_EQ((std::array<uint8_t, 3>{got[3 * h], got[3 * h + 1], got[3 * h + 2]}), want) << h;
    }
}

}  // namespace
