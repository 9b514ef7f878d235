#include "ecc/LineColumnParity.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/hamming_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The four stored bytes: 0, CP, LP8-13, LP0-7.
std::array<uint8_t, 3> Stored(const Bytes& d) {
    uint32_t v = tools_calculate_ecc(d.data(), uint8_t(d.size()));
    EXPECT_EQ(v & 0xFFC0C000u, 0u);
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

TEST(tools_calculate_ecc, KnownVectors) {
    Bytes first(128, 0), last(128, 0);
    first[0] = 0x01;
    last[127] = 0x80;
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 3> stored;  // CP, LP8-13, LP0-7
    } cases[] = {
        {"128 x 00", Bytes(128, 0x00), {0x00, 0x00, 0x00}},
        {"128 x FF", Bytes(128, 0xFF), {0x00, 0x00, 0x00}},
        {"01 then 127 x 00", first, {0x15, 0x15, 0x55}},
        {"127 x 00 then 80", last, {0x2A, 0x2A, 0xAA}},
        {"block address 12 34 56 78", {0x12, 0x34, 0x56, 0x78}, {0x1A, 0x00, 0x06}},
    };
    for (const auto& c : cases) EXPECT_EQ(Stored(c.data), c.stored) << c.name;
}

TEST(tools_calculate_ecc, RandomBlocksMatchTheBitByBitModel) {
    std::mt19937 rng(118);
    for (size_t len : {size_t(4), size_t(3), size_t(5), size_t(100), size_t(128)}) {
        for (int n = 0; n < 20; ++n) {
            Bytes d(len);
            for (auto& v : d) v = uint8_t(rng());
            ASSERT_EQ(tools_calculate_ecc(d.data(), uint8_t(len)),
                      hamoracle::LineColumnWord(d.data(), len))
                << len;
        }
    }
}

TEST(tools_calculate_ecc, SingleFlipChangesOneOfEveryPair) {
    std::mt19937 rng(7);
    Bytes d(128);
    for (auto& v : d) v = uint8_t(rng());
    uint32_t good = tools_calculate_ecc(d.data(), 128);
    for (int bit = 0; bit < 128 * 8; ++bit) {
        Bytes bad = d;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        uint32_t s = good ^ tools_calculate_ecc(bad.data(), 128);
        // LP pairs at bits (0,1) .. (12,13), CP pairs at (16,17) .. (20,21).
        uint32_t pairs = (s ^ (s >> 1)) & 0x151555u;
        ASSERT_EQ(pairs, 0x151555u) << bit;
        uint32_t byte = 0, pos = 0;
        for (int k = 0; k < 7; ++k) byte |= ((s >> (2 * k + 1)) & 1) << k;
        for (int k = 0; k < 3; ++k) pos |= ((s >> (17 + 2 * k)) & 1) << k;
        ASSERT_EQ(byte * 8 + pos, uint32_t(bit));
    }
}

}  // namespace
