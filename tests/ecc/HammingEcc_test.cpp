/*
 * Checks the three-byte code of 512-byte blocks, its use for finding and repairing a flipped bit,
 * and the 16-byte layout that codes two 256-byte streams together. Expected values come from a
 * model that visits each bit and toggles its parities, which is then packed into the byte layout
 * under test. EccGen3 and make_ecc_512 leave their result in the shared array ecc_gen, so a test
 * has to copy it before the next call overwrites it. For the 16-byte code a page is first split
 * into odd and even bits, and the two streams then take the places of the two blocks.
 */
#include "ecc/HammingEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ecc/code_blocks.h"

namespace {

using codetest::Block;
using codetest::Bytes;
using codetest::Random;

std::array<uint8_t, 3> Gen3(const Bytes& d, bool complement) {
    // The result is copied out at once, so that two codes can be held and compared although both
    // pass through ecc_gen.
    EccGen3(d.data(), complement);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

// Naive bit-by-bit model of the line/column parities: every set bit of the
// block toggles one parity of each pair, as in the SmartMedia definition.
struct NaiveParity {
    int lp[32] = {};  // LP0..LP31 (only 2 * index bits are used)
    int cp[6] = {};
};

NaiveParity Naive(const uint8_t* d, size_t len, int index_bits) {
    NaiveParity p;
    // Bit k of the byte index picks LP(2k) or LP(2k+1), and the bit number picks the column
    // parities the same way. With three index bits, bit 0 of byte 5 (binary 101) toggles LP1, LP2
    // and LP5, and CP0, CP2 and CP4.
    for (size_t i = 0; i < len; ++i) {
        for (int j = 0; j < 8; ++j) {
            if (!((d[i] >> j) & 1)) continue;
            for (int k = 0; k < index_bits; ++k) p.lp[2 * k + ((i >> k) & 1)] ^= 1;
            for (int k = 0; k < 3; ++k) p.cp[2 * k + ((j >> k) & 1)] ^= 1;
        }
    }
    return p;
}

// The three bytes of the Linux MTD software Hamming code, 512-byte step,
// SmartMedia order: rp7..rp0, rp15..rp8, cp5..cp0 rp17 rp16, all inverted.
std::array<uint8_t, 3> MtdSmartMedia512(const uint8_t* d) {
    NaiveParity p = Naive(d, 512, 9);
    uint8_t c0 = 0, c1 = 0, c2 = 0;
    for (int b = 0; b < 8; ++b) {
        c0 |= uint8_t(p.lp[b] << b);
        c1 |= uint8_t(p.lp[8 + b] << b);
    }
    // Nine index bits give 18 line parities, two more than fit in the first two bytes, so LP16 and
    // LP17 take bits 0 and 1 here and the column parities move up by two.
    c2 = uint8_t(p.lp[16] | p.lp[17] << 1);
    for (int k = 0; k < 6; ++k) c2 |= uint8_t(p.cp[k] << (2 + k));
    return {uint8_t(~c0), uint8_t(~c1), uint8_t(~c2)};
}

TEST(EccGen3, KnownVectors) {
    Bytes digits(512);
    for (size_t i = 0; i < 512; ++i) digits[i] = uint8_t('0' + i % 10);
    // Byte 256 differs from byte 0 in index bit 8 alone, so LP17 is set in place of LP16 and the
    // last byte turns from 0x55 into 0x56. A block of all FF gives zero because each parity covers
    // an even number of set bits.
    struct Case {
        const char* name;
        Bytes data;
        bool complement;
        std::array<uint8_t, 3> code;
    } cases[] = {
        {"zeros plain", Block(512, 0x00), false, {0x00, 0x00, 0x00}},
        {"zeros complemented (erased page)", Block(512, 0x00), true, {0xFF, 0xFF, 0xFF}},
        {"all FF plain", Block(512, 0xFF), false, {0x00, 0x00, 0x00}},
        {"byte 0 = 01", Block(512, 0, {{0, 0x01}}), false, {0x55, 0x55, 0x55}},
        {"byte 256 = 01", Block(512, 0, {{256, 0x01}}), false, {0x55, 0x55, 0x56}},
        {"byte 1 = 01", Block(512, 0, {{1, 0x01}}), false, {0x56, 0x55, 0x55}},
        {"byte 511 = 80", Block(512, 0, {{511, 0x80}}), false, {0xAA, 0xAA, 0xAA}},
        {"digits plain", digits, false, {0x03, 0x00, 0x00}},
        {"digits complemented", digits, true, {0xFC, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gen3(c.data, c.complement), c.code) << c.name;
    }
}

TEST(EccGen3, ComplementedEqualsBitSerialSmartMediaModelOnRandomBlocks) {
    std::mt19937 rng(106);
    for (int n = 0; n < 200; ++n) {
        Bytes d = Random(rng, 512);
        EXPECT_EQ(Gen3(d, true), MtdSmartMedia512(d.data())) << "block " << n;
    }
}

TEST(make_ecc_512, CountsByteIAsIXor3) {
    Bytes one = Block(512, 0, {{0, 0x01}});
    // Byte 0 counts as byte 3, so index bits 0 and 1 are set: LP1, LP3, LP4 and LP6 give 0x5A in
    // the first byte.
    make_ecc_512(one.data());
    EXPECT_EQ((std::array<uint8_t, 3>{ecc_gen[0], ecc_gen[1], ecc_gen[2]}),
              (std::array<uint8_t, 3>{0x5A, 0x55, 0x55}));

    std::mt19937 rng(512);
    for (int n = 0; n < 50; ++n) {
        Bytes d = Random(rng, 512);
        Bytes swapped(512);
        // XOR with 3 reverses every group of four bytes and is its own inverse, so the model sees
        // the bytes in the order make_ecc_512 counts them.
        for (size_t i = 0; i < 512; ++i) swapped[i] = d[i ^ 3];
        make_ecc_512(d.data());
        std::array<uint8_t, 3> got{ecc_gen[0], ecc_gen[1], ecc_gen[2]};
        auto model = MtdSmartMedia512(swapped.data());
        // The model is inverted but make_ecc_512 delivers plain parities, so the inversion is
        // undone.
        for (auto& v : model) v = uint8_t(~v);
        EXPECT_EQ(got, model) << "block " << n;
    }
}

TEST(EccGen_S, ComplementedCodeIntoCallerBufferLeavesEccGenAlone) {
    std::mt19937 rng(3);
    Bytes d = Random(rng, 512);
    // Marker values show whether the call touches ecc_gen, and the fourth byte of out shows a
    // write past the three code bytes. The markers must be checked before the Gen3 call below,
    // which overwrites ecc_gen.
    ecc_gen[0] = 0x12;
    ecc_gen[1] = 0x34;
    ecc_gen[2] = 0x56;
    uint8_t out[4] = {0, 0, 0, 0xEE};
    EccGen_S(d.data(), out);
    EXPECT_EQ(ecc_gen[0], 0x12);
    EXPECT_EQ(ecc_gen[1], 0x34);
    EXPECT_EQ(ecc_gen[2], 0x56);
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_EQ((std::array<uint8_t, 3>{out[0], out[1], out[2]}), Gen3(d, true));
}

TEST(EccSyndrome3, LocatesEverySingleFlippedBitOfARandomBlock) {
    std::mt19937 rng(17);
    Bytes d = Random(rng, 512);
    auto stored = Gen3(d, true);
    for (uint32_t bit = 0; bit < 512 * 8; ++bit) {
        Bytes bad = d;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        auto read = Gen3(bad, true);
        // The start value lies outside 0 to 4095, so a position that was not written cannot pass
        // for a correct one.
        uint32_t where = ~0u;
        ASSERT_EQ(EccSyndrome3(stored.data(), read.data(), &where), HAMMING_DATA_BIT) << bit;
        ASSERT_EQ(where, bit);
    }
}

TEST(EccCorrect3, VerdictsAndInPlaceCorrection) {
    std::mt19937 rng(5);
    Bytes d = Random(rng, 512);
    // The code is made without complement, so the calls to EccCorrect3 below pass false as well;
    // both sides have to use the same form.
    auto stored = Gen3(d, false);

    Bytes copy = d;
    EXPECT_EQ(EccCorrect3(copy.data(), stored.data(), false), HAMMING_CLEAN);

    copy[300] ^= 0x20;
    EXPECT_EQ(EccCorrect3(copy.data(), stored.data(), false), HAMMING_DATA_BIT);
    EXPECT_EQ(copy, d);

    auto bad_code = stored;
    // A flipped data bit changes one parity in each of the 12 pairs, whereas this changes a single
    // code bit. That difference tells damage in the code from damage in the data, and the data
    // must stay as it is.
    bad_code[2] ^= 0x08;
    EXPECT_EQ(EccCorrect3(copy.data(), bad_code.data(), false), HAMMING_CODE_BIT);
    EXPECT_EQ(copy, d);

    // Bytes 10 and 11 differ only in index bit 0, so the two flips cancel everywhere except in LP0
    // and LP1. Both members of one pair changing fits neither a data bit nor a single code bit.
    copy[10] ^= 0x01;
    copy[11] ^= 0x01;
    Bytes two = copy;
    EXPECT_EQ(EccCorrect3(copy.data(), stored.data(), false), HAMMING_UNCORRECTABLE);
    EXPECT_EQ(copy, two);  // nothing is "corrected" on a double error
}

TEST(stream_split, UnitsSplitIntoOddAndEvenBitStreams) {
    struct Case {
        const char* name;
        uint8_t p, q, odd, even;
    } cases[] = {
        {"01 00", 0x01, 0x00, 0x00, 0x01},
        {"00 02", 0x00, 0x02, 0x10, 0x00},
        {"AA 55", 0xAA, 0x55, 0x0F, 0xF0},
        {"80 01", 0x80, 0x01, 0x08, 0x10},
    };
    for (const auto& c : cases) {
        uint8_t units[512] = {};
        // Unit 7 has neighbours on both sides, so output written to a wrong index shows up in
        // entry 6 or 8. In the row 00 02 the set bit is bit 9 of the unit, which is bit 4 of the
        // odd stream, 0x10.
        units[2 * 7] = c.p;
        units[2 * 7 + 1] = c.q;
        uint8_t odd[256], even[256];
        EXPECT_EQ(stream_split(units, odd, even), 0);
        EXPECT_EQ(odd[7], c.odd) << c.name;
        EXPECT_EQ(even[7], c.even) << c.name;
        EXPECT_EQ(odd[6] | even[6] | odd[8] | even[8], 0) << c.name;
    }
}

TEST(stream_split, WordOverloadReadsTheUnitsInMemoryOrder) {
    std::mt19937 rng(9);
    Bytes bytes = Random(rng, 512);
    unsigned short words[256];
    // Copying the bytes keeps their memory order whatever the byte order of the machine, so both
    // overloads read the same data.
    std::memcpy(words, bytes.data(), 512);
    uint8_t o1[256], e1[256], o2[256], e2[256];
    stream_split(bytes.data(), o1, e1);
    stream_split(words, o2, e2);
    EXPECT_EQ(0, std::memcmp(o1, o2, 256));
    EXPECT_EQ(0, std::memcmp(e1, e2, 256));
}

// The 16-byte layout typed from the table, over parities from the naive model.
std::array<uint8_t, 16> YaffsModel(const uint8_t* a, const uint8_t* b) {
    NaiveParity A = Naive(a, 256, 8), B = Naive(b, 256, 8);
    // The parities of the two blocks are interleaved: block a supplies the upper bit of each
    // two-bit pair and block b the lower.
    auto pr = [&](int va, int vb) { return uint8_t(va << 1 | vb); };
    auto L = [&](int j) { return pr(A.lp[j], B.lp[j]); };
    auto C = [&](int j) { return pr(A.cp[j], B.cp[j]); };
    auto byte = [](uint8_t p3, uint8_t p2, uint8_t p1, uint8_t p0) {
        return uint8_t(p3 << 6 | p2 << 4 | p1 << 2 | p0);
    };
    std::array<uint8_t, 16> out;
    // Only bytes 8 to 13 carry code. They have room for 24 pairs, but 16 line and 6 column
    // parities make 22, which leaves the top two pairs of byte 12 at zero.
    out.fill(0xFF);
    out[8] = byte(L(8), L(6), L(4), L(2));
    out[9] = byte(L(0), C(4), C(2), C(0));
    out[10] = byte(L(3), L(1), C(5), C(3));
    out[11] = byte(C(1), L(14), L(12), L(10));
    out[12] = byte(0, 0, L(15), L(13));
    out[13] = byte(L(11), L(9), L(7), L(5));
    return out;
}

TEST(yaffs_ECCCalculate, ZerosAndRandomPairsMatchTheLayoutModel) {
    Bytes z(256, 0);
    std::array<uint8_t, 16> out;
    yaffs_ECCCalculate(z.data(), z.data(), out.data());
    std::array<uint8_t, 16> zeros;
    zeros.fill(0xFF);
    for (int i = 8; i < 14; ++i) zeros[i] = 0;
    EXPECT_EQ(out, zeros);

    std::mt19937 rng(256);
    for (int n = 0; n < 50; ++n) {
        Bytes a = Random(rng, 256), b = Random(rng, 256);
        yaffs_ECCCalculate(a.data(), b.data(), out.data());
        EXPECT_EQ(out, YaffsModel(a.data(), b.data())) << "pair " << n;
    }
}

TEST(EccGen_QZR8K, CodesTheOddStreamAsAAndTheEvenStreamAsB) {
    std::mt19937 rng(8);
    for (int n = 0; n < 20; ++n) {
        Bytes page = Random(rng, 512);
        // De-interleave bit by bit, independently of stream_split.
        uint8_t odd[256] = {}, even[256] = {};
        for (int u = 0; u < 256; ++u) {
            unsigned v = page[2 * u] | page[2 * u + 1] << 8;  // unit as little-endian
            for (int k = 0; k < 8; ++k) {
                odd[u] |= uint8_t(((v >> (2 * k + 1)) & 1) << k);
                even[u] |= uint8_t(((v >> (2 * k)) & 1) << k);
            }
        }
        std::array<uint8_t, 16> out;
        EccGen_QZR8K(page.data(), out.data());
        EXPECT_EQ(out, YaffsModel(odd, even)) << "page " << n;

        unsigned short words[256];
        std::memcpy(words, page.data(), 512);
        std::array<uint8_t, 16> out_w;
        EccGen_QZR8K(words, out_w.data());
        EXPECT_EQ(out_w, out);
    }
}

TEST(HammingParityOf, WordPathAndBytePathAgreeWithTheNaiveModel) {
    std::mt19937 rng(2);
    for (size_t len : {size_t(3), size_t(4), size_t(8), size_t(24), size_t(100), size_t(128),
                       size_t(256), size_t(2048)}) {
        // Finds the number of index bits needed for the length, rounding up: 3 bytes need 2 and
        // 100 bytes need 7.
        int n = 0;
        while ((size_t(1) << n) < len) ++n;
        Bytes d = Random(rng, len);
        HammingParity p = HammingParityOf(d.data(), len);
        NaiveParity m = Naive(d.data(), len, n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(int((p.even >> k) & 1), m.lp[2 * k]) << len << " k " << k;
            EXPECT_EQ(int((p.odd >> k) & 1), m.lp[2 * k + 1]) << len << " k " << k;
        }
        uint8_t cp = HammingColumnBits(p.column);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(int((cp >> k) & 1), m.cp[k]) << len;
    }
}

}  // namespace
