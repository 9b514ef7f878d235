#include "ecc/MtkSpareEcc.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/code_blocks.h"
#include "ecc/hamming_oracle.h"

namespace {

using codetest::Block;
using codetest::Bytes;
using codetest::Random;

// Packed positions (out[0] bits 0-7, out[1] 8-15, ...) of LPj and CPj.
int GetLp(int j) { return j % 2 == 0 ? 3 + j / 2 : 16 + 3 + j / 2; }
int GetCp(int j) { return j % 2 == 0 ? j / 2 : 16 + j / 2; }
int E256Lp(int j) {
    if (j == 0) return 15;
    if (j % 2 == 0) return j / 2 - 1;  // LP2..LP14 at bits 0-6
    if (j >= 11) return 8 + (j - 11) / 2;
    return 16 + 3 + (j - 1) / 2;  // LP1..LP9 at bits 19-23
}
int E256Cp(int j) { return j % 2 == 0 ? 12 + j / 2 : 16 + j / 2; }
int E8Lp(int j) { return j % 2 == 0 ? 3 + j / 2 : 8 + 3 + j / 2; }
int E8Cp(int j) { return j % 2 == 0 ? j / 2 : 8 + j / 2; }

uint64_t Pack(const Bytes& out) {
    uint64_t v = 0;
    for (size_t i = 0; i < out.size(); ++i) v |= uint64_t(out[i]) << (8 * i);
    return v;
}

// A packed code from the naive parities: `complement` inverts the parity bits
// (`fixed` are the constant bits, already in place).
Bytes Model(const Bytes& d, int index_bits, int (*lp)(int), int (*cp)(int), bool complement,
            size_t out_len, int p_pos, uint64_t fixed) {
    auto p = hamoracle::Naive(hamoracle::Rows(d.data(), d.size()), 8, index_bits);
    uint64_t v = 0, mask = 0;
    for (int j = 0; j < 2 * index_bits; ++j) {
        v |= uint64_t(p.lp[j]) << lp(j);
        mask |= 1ull << lp(j);
    }
    for (int j = 0; j < 6; ++j) {
        v |= uint64_t(p.cp[j]) << cp(j);
        mask |= 1ull << cp(j);
    }
    if (p_pos >= 0) {
        v |= uint64_t(p.whole) << p_pos;
        mask |= 1ull << p_pos;
    }
    if (complement) v ^= mask;
    v |= fixed;
    Bytes out(out_len);
    for (size_t i = 0; i < out_len; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

Bytes Get(const Bytes& d) {
    Bytes o(4);
    EXPECT_EQ(GetECCVal(d.data(), o.data()), 0);
    return o;
}
Bytes E256(const Bytes& d) {
    Bytes o(3);
    EXPECT_EQ(make_ecc_256_ECC2(o.data(), d.data()), 0);
    return o;
}
Bytes E8(const Bytes& d) {
    Bytes o(2);
    EXPECT_EQ(make_ecc_8_ECC2(o.data(), d.data()), 0);
    return o;
}

TEST(MtkSpareEcc, KnownVectors) {
    struct Case {
        const char* name;
        Bytes got, want;
    } cases[] = {
        {"GetECCVal of 512 x FF", Get(Block(512, 0xFF)), {0, 0, 0, 0}},
        {"GetECCVal, byte 1 = 01", Get(Block(512, 0, {{1, 0x01}})), {0xF7, 0x0F, 0x08, 0x00}},
        {"make_ecc_256_ECC2 of 256 x FF", E256(Block(256, 0xFF)), {0x7F, 0xF7, 0xFF}},
        {"make_ecc_256_ECC2, byte 0 = 01", E256(Block(256, 0, {{0, 0x01}})), {0x00, 0x07, 0xFF}},
        {"make_ecc_8_ECC2 of 8 x FF", E8(Block(8, 0xFF)), {0x7F, 0x7F}},
        {"make_ecc_8_ECC2, byte 0 = 01", E8(Block(8, 0, {{0, 0x01}})), {0x00, 0x7F}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(MtkSpareEcc, CodesEqualTheParityModelOnRandomBlocks) {
    std::mt19937 rng(6120);
    for (int n = 0; n < 40; ++n) {
        Bytes a = Random(rng, 512), b = Random(rng, 256), c = Random(rng, 8);
        EXPECT_EQ(Get(a), Model(a, 9, GetLp, GetCp, false, 4, -1, 0)) << n;
        EXPECT_EQ(E256(b), Model(b, 8, E256Lp, E256Cp, true, 3, -1, 0)) << n;
        EXPECT_EQ(E8(c), Model(c, 3, E8Lp, E8Cp, true, 2, 6, 1ull << 14)) << n;
    }
}

TEST(MtkSpareEcc, CodesLocateEverySingleFlippedBitAndSeeDoubleFlips) {
    auto self = [](uint32_t bit) { return int64_t(bit); };
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        512, [](const Bytes& d) { return Pack(Get(d)); },
        hamoracle::PairDecoder(hamoracle::BytePairs(9, GetLp, GetCp)), self, 1);
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        256, [](const Bytes& d) { return Pack(E256(d)); },
        hamoracle::PairDecoder(hamoracle::BytePairs(8, E256Lp, E256Cp)), self, 2);
    // The 8-byte code also carries the block parity, which one flip toggles.
    auto pairs8 = hamoracle::BytePairs(3, E8Lp, E8Cp);
    hamoracle::ExpectSingleFlipsLocatedDoubleFlipsDetected(
        8, [](const Bytes& d) { return Pack(E8(d)); },
        [pairs8](uint64_t s) -> int64_t {
            if (!((s >> 6) & 1)) return -1;
            return hamoracle::DecodeSingle(s & ~(1ull << 6), pairs8);
        },
        self, 3);
}

// Sum of the little-endian words of the spare, all but the last, by hand.
uint16_t NaiveChecksum(const Bytes& spare) {
    unsigned sum = 0;
    for (size_t w = 0; w + 1 < spare.size() / 2; ++w) sum += spare[2 * w] + 256u * spare[2 * w + 1];
    return uint16_t(sum % 65536);
}

MtkSpareGeometry Geometry(uint32_t main, uint32_t spare, uint32_t words, bool large,
                          uint32_t header_sectors = 4, bool header_value = true) {
    return MtkSpareGeometry{main, spare, words, large, header_sectors, header_value};
}

struct Page {
    Bytes main, spare;
};

Page RandomPage(std::mt19937& rng, size_t main, size_t spare) {
    return Page{Random(rng, main), Random(rng, spare)};
}

// Expected spare: the old bytes with the given (offset, bytes) fields.
void ExpectSpare(const Bytes& before, const Bytes& after,
                 const std::vector<std::pair<size_t, Bytes>>& fields, const char* name) {
    Bytes want = before;
    for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), want.begin() + at);
    EXPECT_EQ(after, want) << name;
}

Bytes Le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The spare with its checksum stored little-endian at byte `at`.
Bytes WithChecksum(Bytes spare, size_t at) {
    uint16_t sum = NaiveChecksum(spare);
    spare[at] = uint8_t(sum);
    spare[at + 1] = uint8_t(sum >> 8);
    return spare;
}

Bytes Sector(const Page& p, int i) {
    return Bytes(p.main.begin() + 512 * i, p.main.begin() + 512 * (i + 1));
}

TEST(SetSpareAreaValues, EveryPageKindGetsItsSlotsValueAndChecksum) {
    std::mt19937 rng(3263);
    const int value = 0x12345678;
    {  // large page, not header: four codes from 44, then the checksum
        Page p = RandomPage(rng, 2048, 64);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues(Geometry(2048, 64, 64, true), p.main.data(), p.spare.data(),
                                     false, value),
                  0);
        Bytes want = before;
        for (int i = 0; i < 4; ++i) {
            Bytes c = Get(Sector(p, i));
            std::copy(c.begin(), c.end(), want.begin() + 44 + 4 * i);
        }
        EXPECT_EQ(p.spare, WithChecksum(want, 62));
    }
    {  // large header page, two sectors, value at 4
        Page p = RandomPage(rng, 2048, 64);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues(Geometry(2048, 64, 64, true, 2), p.main.data(), p.spare.data(),
                                     true, value),
                  0);
        ExpectSpare(before, p.spare,
                    {{4, Le(uint32_t(value), 4)}, {8, Get(Sector(p, 0))}, {24, Get(Sector(p, 1))}},
                    "large header");
    }
    {  // large header page of a class whose FMD 5 pages carry no value
        Page p = RandomPage(rng, 2048, 64);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues(Geometry(2048, 64, 64, true, 4, false), p.main.data(),
                                     p.spare.data(), true, value),
                  0);
        ExpectSpare(before, p.spare,
                    {{8, Get(Sector(p, 0))},
                     {24, Get(Sector(p, 1))},
                     {40, Get(Sector(p, 2))},
                     {56, Get(Sector(p, 3))}},
                    "large header without value");
    }
    {  // small header page: code at 0, value at 12
        Page p = RandomPage(rng, 512, 16);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues(Geometry(512, 16, 16, false), p.main.data(), p.spare.data(),
                                     true, value),
                  0);
        ExpectSpare(before, p.spare, {{0, Get(Sector(p, 0))}, {12, Le(uint32_t(value), 4)}},
                    "small header");
    }
    {  // a 16-bit bus with 1024-word pages counts as small for some classes:
       // one code at 8, the checksum at byte S - 2 = 30 (inside the summed words)
        Page p = RandomPage(rng, 2048, 64);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues(Geometry(2048, 64, 32, false), p.main.data(), p.spare.data(),
                                     false, value),
                  0);
        Bytes want = before;
        Bytes c = Get(Sector(p, 0));
        std::copy(c.begin(), c.end(), want.begin() + 8);
        EXPECT_EQ(p.spare, WithChecksum(want, 30));
    }
}

TEST(SetSpareAreaValues_Ver2, SlotsOfTwoHalfCodesAndOnHeaderPagesTheSpareCode) {
    std::mt19937 rng(3306);
    for (bool header : {false, true}) {
        Page p = RandomPage(rng, 2048, 64);
        const Bytes before = p.spare;
        ASSERT_EQ(SetSpareAreaValues_Ver2(Geometry(2048, 64, 64, true, header ? 2 : 4),
                                          p.main.data(), p.spare.data(), header, 7),
                  0);
        Bytes want = before;
        for (int i = 0; i < (header ? 2 : 4); ++i) {
            Bytes s = Sector(p, i);
            Bytes lo = E256(Bytes(s.begin(), s.begin() + 256));
            Bytes hi = E256(Bytes(s.begin() + 256, s.end()));
            std::copy(lo.begin(), lo.end(), want.begin() + 8 + 16 * i);
            std::copy(hi.begin(), hi.end(), want.begin() + 11 + 16 * i);
            if (header) {
                Bytes front(want.begin() + 16 * i, want.begin() + 16 * i + 8);
                Bytes c = E8(front);
                std::copy(c.begin(), c.end(), want.begin() + 14 + 16 * i);
            }
        }
        EXPECT_EQ(p.spare, want) << header;
    }
    Page p = RandomPage(rng, 512, 16);
    const Bytes before = p.spare;
    ASSERT_EQ(SetSpareAreaValues_Ver2(Geometry(512, 16, 16, false), p.main.data(), p.spare.data(),
                                      true, 0),
              0);
    Bytes want = before;
    Bytes lo = E256(Bytes(p.main.begin(), p.main.begin() + 256));
    Bytes hi = E256(Bytes(p.main.begin() + 256, p.main.end()));
    std::copy(lo.begin(), lo.end(), want.begin() + 8);
    std::copy(hi.begin(), hi.end(), want.begin() + 11);
    Bytes c = E8(Bytes(want.begin(), want.begin() + 8));
    std::copy(c.begin(), c.end(), want.begin() + 14);
    EXPECT_EQ(p.spare, want);
}

TEST(MtkSpareWriters, RefuseSlotsOutsideTheBuffersAndWriteNothing) {
    Bytes main(2048, 0x11), spare(64, 0xEE);
    struct Case {
        const char* name;
        MtkSpareGeometry g;
        bool header;
    } cases[] = {
        {"four sectors from a 512-byte main area", Geometry(512, 64, 64, true), false},
        {"large slots in a 16-byte spare", Geometry(2048, 16, 16, true), false},
        {"header value past a 12-byte spare", Geometry(512, 12, 12, false), true},
        {"checksum past the spare", Geometry(512, 16, 40, false), false},
        {"eight header sectors", Geometry(2048, 64, 64, true, 8), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetSpareAreaValues(c.g, main.data(), spare.data(), c.header, 1), -1) << c.name;
        EXPECT_EQ(spare, Bytes(64, 0xEE)) << c.name;
    }
    EXPECT_EQ(
        SetSpareAreaValues_Ver2(Geometry(2048, 16, 16, true), main.data(), spare.data(), false, 0),
        -1);
    EXPECT_EQ(SetSpareAreaValues_Ver2(Geometry(2048, 64, 64, true, 8), main.data(), spare.data(),
                                      true, 0),
              -1);
    EXPECT_EQ(spare, Bytes(64, 0xEE));
    EXPECT_EQ(SetSpareAreaValues(Geometry(2048, 64, 64, true), nullptr, spare.data(), false, 0),
              -1);
    EXPECT_EQ(GetECCVal(nullptr, spare.data()), -1);
    EXPECT_EQ(make_ecc_256_ECC2(nullptr, main.data()), -1);
    EXPECT_EQ(make_ecc_8_ECC2(spare.data(), nullptr), -1);
    EXPECT_EQ(MtkSpareChecksum(nullptr, 64), 0);
}

TEST(MtkSpareChecksum, SumsAllWordsButTheLast) {
    std::mt19937 rng(64);
    for (size_t n : {4u, 16u, 64u, 224u}) {
        Bytes s = Random(rng, n);
        EXPECT_EQ(MtkSpareChecksum(s.data(), uint32_t(n)), NaiveChecksum(s)) << n;
    }
}

}  // namespace
