/*
 * Checks a header checksum, a code for 528-byte page fragments, and the functions that write and
 * check four such codes in the spare area of a page. The fragment code joins the XOR of the
 * indexes of odd-parity bytes with four bits taken from the XOR of all bytes, so the difference of
 * two codes names a flipped bit. The page tests build on it: a fourth fragment holds the spare
 * area and with it all four codes. Its own code is therefore computed last, with its own place
 * taken as zero.
 */
#include "ecc/IceraEcc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The checksum straight from its definition, one byte at a time.
uint32_t NaiveChecksum(const Bytes& d) {
    uint64_t sum = 0;
    for (size_t g = 0; g + 4 <= d.size(); g += 4) {
        sum += uint64_t(d[g + 1]) * 65536 + uint64_t(d[g]) * 256 + d[g + 2];
        // The modulus makes the sum wrap like a 32-bit register.
        sum %= 0x100000000ull;
    }
    uint32_t s = uint32_t(sum);
    while (s >= 0x10000) s = (s & 0xFFFF) | (s >> 16);
    // The folded sum fits in 16 bits, so its 32-bit complement has 0xFFFF in the upper half.
    return ~s;
}

// The fragment code bit by bit: P from the parity of each byte, c0..c3 from
// the bits of the XOR of all bytes.
uint32_t NaiveFragment(const Bytes& d) {
    uint32_t p = 0, x = 0;
    // Rounding down to a multiple of four leaves out up to three trailing bytes.
    for (size_t j = 0; j < d.size() / 4 * 4; ++j) {
        int ones = 0;
        for (int k = 0; k < 8; ++k) ones += (d[j] >> k) & 1;
        if (ones % 2) p ^= uint32_t(j);
        x ^= d[j];
    }
    auto b = [x](int i) { return (x >> i) & 1; };
    uint32_t c0 = b(0) ^ b(1) ^ b(5) ^ b(6) ^ b(7), c1 = b(1) ^ b(3) ^ b(4) ^ b(7);
    uint32_t c2 = b(0) ^ b(1) ^ b(2) ^ b(4) ^ b(6), c3 = b(0) ^ b(2) ^ b(3) ^ b(5);
    // For a lone 0x01 in byte 5, p is 5 and c3, c2 and c0 are set, which gives 0x5D.
    return p << 4 | c3 << 3 | c2 << 2 | c1 << 1 | c0;
}

TEST(CalculateChecksumI4, KnownVectors) {
    const Bytes abcd = {0x61, 0x62, 0x63, 0x64};
    struct Case {
        const char* name;
        Bytes data;
        uint32_t want;
    } cases[] = {
        {"56 x 00", Bytes(56, 0x00), 0xFFFFFFFF},
        {"56 x FF", Bytes(56, 0xFF), 0xFFFF0000},
        {"61 62 63 64", abcd, 0xFFFF9E9C},
        {"a trailing partial group is not summed",
         {0x61, 0x62, 0x63, 0x64, 0x99, 0x99},
         0xFFFF9E9C},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalculateChecksumI4(c.data.data(), int32_t(c.data.size())), c.want) << c.name;
    // A null buffer and a negative length both give the complement of an empty sum.
    EXPECT_EQ(CalculateChecksumI4(nullptr, 56), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(abcd.data(), -4), 0xFFFFFFFFu);
}

TEST(CalculateChecksumI4, EqualsTheNaiveSumOnRandomHeaders) {
    std::mt19937 rng(5165);
    for (int n = 0; n < 200; ++n) {
        Bytes d(4 * (1 + rng() % 64));
        for (auto& v : d) v = uint8_t(rng());
        EXPECT_EQ(CalculateChecksumI4(d.data(), int32_t(d.size())), NaiveChecksum(d)) << n;
    }
}

TEST(mphalnand_ECCCalculate, KnownVectorsAndTheNaiveModel) {
    Bytes five(528, 0);
    five[5] = 0x01;
    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0x00).data(), 528), 0u);
    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0xFF).data(), 528), 0u);
    EXPECT_EQ(mphalnand_ECCCalculate(five.data(), 528), 0x5Du);
    std::mt19937 rng(528);
    for (int n = 0; n < 50; ++n) {
        // Lengths 528 to 531 cover every remainder modulo four.
        Bytes d(528 + rng() % 4);
        for (auto& v : d) v = uint8_t(rng());
        EXPECT_EQ(mphalnand_ECCCalculate(d.data(), uint32_t(d.size())), NaiveFragment(d)) << n;
    }
    EXPECT_EQ(mphalnand_ECCCalculate(nullptr, 528), 0xFFFFFFFFu);
    Bytes big(65540, 0);
    EXPECT_EQ(mphalnand_ECCCalculate(big.data(), 65540), 0xFFFFFFFFu);
}

TEST(mphalnand_ECCCalculate, EverySingleFlippedBitIsLocatedByTheCodeDifference) {
    // Entry k holds the four code bits that data bit k reaches. The entries are distinct and
    // nonzero, so two flips in one byte still change the code; flips in two different bytes change
    // the index part.
    const uint32_t column[8] = {0xD, 0x7, 0xC, 0xA, 0x6, 0x9, 0x5, 0x3};
    std::mt19937 rng(163);
    Bytes d(528);
    for (auto& v : d) v = uint8_t(rng());
    const uint32_t good = mphalnand_ECCCalculate(d.data(), 528);
    for (uint32_t j = 0; j < 528; ++j)
        for (int k = 0; k < 8; ++k) {
            d[j] ^= uint8_t(1u << k);
            ASSERT_EQ(good ^ mphalnand_ECCCalculate(d.data(), 528), j << 4 | column[k]) << j << k;
            // Flipping the bit back restores the block, so the next round again differs from the
            // good code by one bit.
            d[j] ^= uint8_t(1u << k);
        }
    // Two flips never cancel.
    for (int n = 0; n < 500; ++n) {
        uint32_t a = rng() % 4224, b = rng() % 4224;
        // Flipping the same bit twice would restore the block and leave the code equal.
        if (a == b) continue;
        d[a / 8] ^= uint8_t(1u << (a % 8));
        d[b / 8] ^= uint8_t(1u << (b % 8));
        ASSERT_NE(good, mphalnand_ECCCalculate(d.data(), 528)) << a << " " << b;
        d[a / 8] ^= uint8_t(1u << (a % 8));
        d[b / 8] ^= uint8_t(1u << (b % 8));
    }
}

// A 2048 + 64 bitmap page as the header block carries it: main 0x00 with the
// bad blocks' bits set, spare 0xFF.
Bytes BitmapPage(std::initializer_list<int> bad) {
    Bytes p(2112, 0x00);
    std::fill(p.begin() + 2048, p.end(), 0xFF);
    // Block b is bit b % 8 of byte b / 8, so block 5 sets byte 0 to 0x20.
    for (int b : bad) p[size_t(b / 8)] |= uint8_t(1u << (b % 8));
    return p;
}

Bytes CodesAt(const Bytes& p) {
    return {p[2056], p[2057], p[2072], p[2073], p[2088], p[2089], p[2104], p[2105]};
}

TEST(IceraFragmentCodes, BitmapPagesCarryTheirCodesAtSpare8_24_40_56) {
    struct Case {
        const char* name;
        Bytes page;
        Bytes codes;
    } cases[] = {
        {"no bad blocks", BitmapPage({}), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"bad block 5", BitmapPage({5}), {0x09, 0, 0, 0, 0, 0, 0x07, 0}},
    };
    for (auto& c : cases) {
        // For bad block 5 the first code is 0x09, from bit 5 of byte 0. That 0x09 is stored inside
        // the fourth fragment: its parity is even, so it adds no index, and its bits 0 and 3 give
        // 0xD ^ 0xA = 0x07 as the last code. The first three codes must thus be in place before
        // the fourth is computed.
        ASSERT_EQ(IceraFragmentCodesWrite(c.page.data(), 2112, 2048), 0) << c.name;
        EXPECT_EQ(CodesAt(c.page), c.codes) << c.name;
        EXPECT_EQ(IceraFragmentCodesCheck(c.page.data(), 2112, 2048), -1) << c.name;
    }
}

TEST(IceraFragmentCodes, ReadBackFindsTheFirstBadFragmentAndLeavesThePage) {
    std::mt19937 rng(2580);
    Bytes page(2112);
    for (auto& v : page) v = uint8_t(rng());
    ASSERT_EQ(IceraFragmentCodesWrite(page.data(), 2112, 2048), 0);
    // Each code against the fragment taken with its own location as zero.
    for (uint32_t s = 0; s < 4; ++s) {
        Bytes frag(page.begin() + 528 * s, page.begin() + 528 * (s + 1));
        uint32_t at = 2056 + 16 * s;
        uint32_t stored = page[at] | uint32_t(page[at + 1]) << 8;
        // The condition holds for the last fragment alone, since all four code places lie between
        // bytes 1584 and 2111.
        if (at / 528 == s) frag[at - 528 * s] = frag[at + 1 - 528 * s] = 0;
        EXPECT_EQ(NaiveFragment(frag), stored) << s;
    }
    const Bytes good = page;
    // Byte 600 lies in fragment 1, which spans bytes 528 to 1055.
    page[600] ^= 0x10;
    EXPECT_EQ(IceraFragmentCodesCheck(page.data(), 2112, 2048), 1);
    page[600] ^= 0x10;
    EXPECT_EQ(page, good);
    // A fragment of all FF has code 0, but the erased spare area reads FFFF, so fragment 0 is
    // already reported.
    Bytes erased(2112, 0xFF);
    EXPECT_EQ(IceraFragmentCodesCheck(erased.data(), 2112, 2048), 0);
    EXPECT_EQ(erased, Bytes(2112, 0xFF));
}

TEST(IceraFragmentCodes, CodeLocationsOutsideThePageAreRefused) {
    Bytes page(2112, 0x5A);
    // With the spare area at 2100 the first code would still fit at 2108, but the later ones would
    // not. The unchanged page shows that nothing is written before the refusal.
    EXPECT_EQ(IceraFragmentCodesWrite(page.data(), 2112, 2100), -1);
    EXPECT_EQ(page, Bytes(2112, 0x5A));
    // Refusal is -2 here because -1 already means that all fragments match.
    EXPECT_EQ(IceraFragmentCodesCheck(page.data(), 2112, 2100), -2);
    EXPECT_EQ(IceraFragmentCodesWrite(nullptr, 2112, 2048), -1);
    EXPECT_EQ(IceraFragmentCodesCheck(nullptr, 2112, 2048), -2);
}

}  // namespace
