/*
 * Checks the 32-bit Hamming code of a block and its three-byte stored form. The generated word is
 * compared with a parity model built on the shared oracle and then used to locate flipped bits.
 * The stored form holds fewer parities than the word, so the location test works on the full word.
 */
#include "ecc/FlashFxEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/hamming_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// bits 0-5 NOT CP0..CP5, bit 6 + 2k NOT LP(2k), bit 7 + 2k NOT LP(2k+1).
uint32_t Model(const Bytes& d) {
    // Thirteen index bits address 8192 bytes, the longest block used here. Their 26 line parities
    // and the 6 column parities fill all 32 bits, so the inversion needs no mask.
    auto p = hamoracle::Naive(hamoracle::Rows(d.data(), d.size()), 8, 13);
    uint32_t v = 0;
    for (int j = 0; j < 6; ++j) v |= uint32_t(p.cp[j]) << j;
    for (int j = 0; j < 26; ++j) v |= uint32_t(p.lp[j]) << (6 + j);
    return ~v;
}

std::array<uint8_t, 3> Stored(const Bytes& d) {
    std::array<uint8_t, 3> out{};
    DclEccStoreBytes(DclEccGenerate(d.data(), unsigned(d.size())), out.data());
    return out;
}

TEST(DclEccGenerate, KnownVectors) {
    Bytes one(512, 0);
    one[0] = 0x01;
    // A lone bit 0 in byte 0 sets the even member of each parity pair, 0x55555555, which inverts
    // to 0xAAAAAAAA.
    EXPECT_EQ(DclEccGenerate(one.data(), 512), 0xAAAAAAAAu);
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 3> stored;
    } cases[] = {
        {"all 00", Bytes(512, 0x00), {0xFF, 0xFF, 0xFF}},
        {"all FF", Bytes(512, 0xFF), {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 01", one, {0xAA, 0xAA, 0xAB}},
    };
    for (const auto& c : cases) EXPECT_EQ(Stored(c.data), c.stored) << c.name;
    // All 0xFF has even parity: the bits above the code proper are all 1.
    Bytes ff(512, 0xFF);
    EXPECT_EQ(DclEccGenerate(ff.data(), 512), 0xFFFFFFFFu);
}

TEST(DclEccGenerate, EqualsTheParityModelForEveryBlockLength) {
    std::mt19937 rng(6104);
    for (unsigned count : {1u, 3u, 255u, 256u, 512u, 528u, 2048u, 8192u}) {
        Bytes d(count);
        for (auto& v : d) v = uint8_t(rng());
        EXPECT_EQ(DclEccGenerate(d.data(), count), Model(d)) << count;
    }
}

TEST(DclEccGenerate, LocatesEverySingleFlippedBitAndSeesDoubleFlips) {
    auto pairs = hamoracle::BytePairs(
        13, [](int j) { return 6 + j; }, [](int j) { return j; });
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        512, [](const Bytes& d) { return uint64_t(DclEccGenerate(d.data(), 512)); },
        hamoracle::PairDecoder(pairs), [](uint32_t bit) { return int64_t(bit); }, 41);
}

TEST(DclEccGenerate, StoredBytesDropLp16AndLp17) {
    // A flip in the second 256 bytes changes LP17/LP16, which the three stored
    // bytes do not keep: bytes 0 and 256 differ only there.
    Bytes a(512, 0), b(512, 0);
    a[0] = 0x01;
    b[256] = 0x01;
    EXPECT_NE(DclEccGenerate(a.data(), 512), DclEccGenerate(b.data(), 512));
    EXPECT_EQ(Stored(a), Stored(b));
}

TEST(DclEccGenerate, UndefinedLengthsAndNullBuffersGiveZero) {
    // One byte more than the longest block coded above, in a buffer that really is that long.
    Bytes d(8193, 0x12);
    EXPECT_EQ(DclEccGenerate(nullptr, 512), 0u);
    EXPECT_EQ(DclEccGenerate(d.data(), 0), 0u);
    EXPECT_EQ(DclEccGenerate(d.data(), 8193), 0u);
    // There is no result to compare: the call passes if it returns without writing through the
    // null pointer.
    DclEccStoreBytes(0, nullptr);
}

}  // namespace
