#include <gtest/gtest.h>

#include <array>

#include "nrtable_cases.h"

namespace {
using namespace nrtest;

const Family kAtmel{0xC9,
                    "..\\BBMgr_Monahans_AtmelECC",
                    "BBMgr_Monahans_AtmelECC",
                    "MON: Number of Reserved blocks",
                    "MON: Next Block of Reserved Area",
                    false};

// The complemented three-byte code of 256 bytes bit by bit: LP15..LP8,
// LP7..LP0, CP5..CP0 and two 1 bits.
std::array<uint8_t, 3> NaiveCode256(const uint8_t* data) {
    int lp[16] = {}, cp[6] = {};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = data[i] >> c & 1;
            for (int k = 0; k < 8; ++k) lp[2 * k + (i >> k & 1)] ^= bit;
            for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
        }
    uint8_t hi = 0, lo = 0, col = 0;
    for (int b = 0; b < 8; ++b) {
        hi |= uint8_t(lp[8 + b] << b);
        lo |= uint8_t(lp[b] << b);
    }
    for (int b = 0; b < 6; ++b) col |= uint8_t(cp[b] << (b + 2));
    return {uint8_t(~hi), uint8_t(~lo), uint8_t(~col)};
}

// Each half of the unit with its bytes swapped in pairs.
std::array<uint8_t, 6> NaiveAtmel(const uint8_t* unit) {
    std::array<uint8_t, 6> e{};
    for (int h = 0; h < 2; ++h) {
        uint8_t half[256];
        for (int i = 0; i < 256; ++i) half[i] = unit[256 * h + (i ^ 1)];
        const auto c = NaiveCode256(half);
        std::copy(c.begin(), c.end(), e.begin() + 3 * h);
    }
    return e;
}

TEST(MonahansAtmelECC, ReferenceCodeMeetsTheWorkedVectors) {
    uint8_t data[512] = {};
    EXPECT_EQ(NaiveAtmel(data), (std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    data[0] = 0x01;
    EXPECT_EQ(NaiveAtmel(data), (std::array<uint8_t, 6>{0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}));
    data[0] = 0;
    data[256] = 0x01;
    EXPECT_EQ(NaiveAtmel(data), (std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xAA, 0xA9, 0xAB}));
    uint8_t one[256] = {};
    one[255] = 0x80;
    EXPECT_EQ(NaiveCode256(one), (std::array<uint8_t, 3>{0x55, 0x55, 0x57}));
}

// Unit j's code in spare bytes 40 + 6j .. 45 + 6j: on x16 paired into bus
// words low byte first unless swapped.
void ExpectAtmelCodes(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image,
                      bool pairwise) {
    for (uint32_t j = 0; j < 4; ++j) {
        const auto e = NaiveAtmel(&raw[512 * j]);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(raw[2048 + 40 + 6 * j + i], e[pairwise ? i ^ 1 : i]) << j << " " << i;
    }
    for (uint32_t i = 2048; i < 2048 + 40; ++i) EXPECT_EQ(raw[i], image[i]) << i;
}

TEST(MonahansAtmelECC, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xC9, "Monahans with AtmelECC", "..\\BBMgr_Monahans_AtmelECC");
}

NRTABLE_FAMILY_TESTS(MonahansAtmelECC, kAtmel)
MONAHANS_TESTS(MonahansAtmelECC, kAtmel)

// On x16 the byte swap feature keeps the codes in byte order; x8 always has
// them in byte order.
TEST(MonahansAtmelECC, CodesTheTablePageInEachOrder) {
    struct Case {
        Geometry g;
        int64_t swap;  // -1: missing
        bool pairwise;
    };
    const Case cases[] = {
        {Geometry::ThisDevice(64), -1, true}, {Geometry::ThisDevice(64), 0, true},
        {Geometry::ThisDevice(64), 1, false}, {Geometry::X8_2K(64), -1, false},
        {Geometry::X8_2K(64), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.g.dev_word_bits) * 10 + int(c.swap));
        SchemeDriver d(c.g);
        d.MakeImage(4);
        d.SetBadBlocks(3, {1, 2});
        d.host().SetFeature("MON: Number of Reserved blocks", 4);
        d.host().SetFeature("Spare area", 1);
        if (c.swap >= 0) d.host().SetFeature("ECC Byte Swap Enable", uint32_t(c.swap));
        d.Construct(0xC9);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const auto& img = d.host().Image();
        const std::vector<uint8_t> image(img.begin() + 63 * 2112, img.begin() + 64 * 2112);
        ExpectAtmelCodes(d.RawPage(3, 0, 63), image, c.pairwise);
    }
}

}  // namespace
