/*
 * Checks a BCH encoder that turns a 2080-byte page into 30 parity bytes, starting from its field
 * tables and generator and ending at the packed output. The generator is compared with an
 * independently built model, and complete code words must divide by that model. The page encoder
 * is also compared with the slower encoder that takes one int per bit. Polynomials here are arrays
 * indexed by power of x, but the code word handed to the division oracle runs from the highest
 * power down, so the order matters when moving bits between them.
 */
#include "ecc/BootRomBch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "ecc/bch_oracle.h"
#include "ecc/code_blocks.h"

namespace {

using codetest::Bytes;
using Ecc = std::array<uint8_t, 30>;

// A failed call is reported here, but the test continues with whatever the array holds, which
// starts as zeros.
Ecc BootRom(const Bytes& d) {
    Ecc e{};
    EXPECT_EQ(CalBootRomEcc(d.data(), e.data()), 0);
    return e;
}

Bytes Page(uint8_t fill, std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
    return codetest::Block(2080, fill, set);
}

Bytes RandomPage(std::mt19937& rng) { return codetest::Random(rng, 2080); }

// The generator as a hexadecimal number, coefficient of x^i in bit i.
std::string Hex(const std::vector<int>& g) {
    std::string out;
    // Rounds up to whole digits. The 241 coefficients need 61 digits, and the first of them holds
    // just the x^240 bit.
    int digits = int((g.size() + 3) / 4);
    for (int d = digits - 1; d >= 0; --d) {
        int v = 0;
        for (int b = 0; b < 4; ++b) {
            size_t i = size_t(4 * d + b);
            // The bound matters for the top digit, where three of the four bit positions lie
            // beyond the last coefficient.
            if (i < g.size()) v |= g[i] << b;
        }
        out += "0123456789ABCDEF"[v];
    }
    return out;
}

std::vector<int> GeneratorOfTheCode() {
    // Generator returns a bare pointer without a length; the 241 entries are the coefficients of
    // x^0 to x^240.
    const int* g = BCH::Shared().Generator();
    return std::vector<int>(g, g + 241);
}

// The degree 240 is 16 * 15. Each odd power from alpha to alpha^31 adds a minimal polynomial of
// degree 15, and the even powers are conjugates that share those polynomials.
TEST(BCH, GeneratorIsTheProductOfTheMinimalPolynomialsOfAlphaToAlpha31) {
    auto model = bchoracle::BchGeneratorModel(0x8003, 15, 16);
    ASSERT_EQ(model.size(), 241u);
    EXPECT_EQ(GeneratorOfTheCode(), model);
    EXPECT_EQ(std::count(model.begin(), model.end(), 1), 139);
    EXPECT_EQ(Hex(GeneratorOfTheCode()),
              "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741");
}

// The field is built on x^15 + x + 1, so alpha^15 is 3. alpha^32766 is the inverse of alpha:
// 0x4001 doubled is 0x8002, and reducing by 0x8003 leaves 1. Zero is no power of alpha and needs
// the marker kZero, while -1 reports an argument out of range.
TEST(BCH, FieldTablesAndRoots) {
    struct Case {
        const char* name;
        int got, want;
    } cases[] = {
        {"alpha^0", BCH::exp2IntConversion(0), 1},
        {"alpha^1", BCH::exp2IntConversion(1), 2},
        {"alpha^14", BCH::exp2IntConversion(14), 16384},
        {"alpha^15 = x + 1", BCH::exp2IntConversion(15), 3},
        {"alpha^32766", BCH::exp2IntConversion(32766), 0x4001},
        {"zero", BCH::exp2IntConversion(BCH::kZero), 0},
        {"exponent past the table", BCH::exp2IntConversion(32768), -1},
        {"negative exponent", BCH::exp2IntConversion(-1), -1},
        {"log of 0", BCH::Shared().log(0), BCH::kZero},
        {"log of 1", BCH::Shared().log(1), 0},
        {"log of 3", BCH::Shared().log(3), 15},
        {"log past the field", BCH::Shared().log(32768), -1},
        {"root 0", BCH::root(0), 1},
        {"root 1", BCH::root(1), 2},
        {"root 2", BCH::root(2), 3},
        {"root 238", BCH::root(238), 30721},
        {"root 239", BCH::root(239), 31744},
        {"root past the table", BCH::root(240), -1},
        {"negative root index", BCH::root(-1), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // The root table holds exponents in strictly rising order, which also rules out duplicates.
    for (int i = 1; i < BCH::kRoots; ++i) ASSERT_LT(BCH::root(i - 1), BCH::root(i)) << i;
}

// Elements are given by their exponents, so 0 stands for the value 1 and kZero for the value 0.
// Multiplying adds exponents, while adding has to go through the bit form: 1 + alpha is 1 ^ 2 = 3,
// which is alpha^15.
TEST(BCH, ExponentFormArithmetic) {
    const BCH& b = BCH::Shared();
    const int Z = BCH::kZero;
    struct Case {
        const char* name;
        int got, want;
    } cases[] = {
        {"zero times anything", b.multiply(Z, 5), Z},
        {"anything times zero", b.multiply(7, Z), Z},
        {"exponents add modulo 32767", b.multiply(32766, 1), 0},
        {"alpha + alpha", b.add(1, 1), Z},
        {"1 + alpha = alpha^15", b.add(0, 1), 15},
        {"x + 0", b.add(9, Z), 9},
        {"multiply refuses a bad operand", b.multiply(40000, 1), -1},
        {"add refuses a bad operand", b.add(-3, 1), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

    // (x + alpha)(x + alpha^2) = x^2 + (alpha + alpha^2) x + alpha^3, in place.
    int p[3] = {1, 0, Z};
    // The entries are exponents indexed by power of x, so {2, 0} is x + alpha^2. The product
    // overwrites p, whose third slot is there for the x^2 term.
    const int f[2] = {2, 0};
    ASSERT_EQ(b.polyMult(p, 1, f, 1, p), 0);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], b.add(1, 2));
    // Exponent 0 means the leading coefficient is 1.
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(b.polyMult(p, -1, f, 1, p), -1);
    EXPECT_EQ(b.polyMult(nullptr, 1, f, 1, p), -1);
}

// Long division of 0/1 polynomials (index = power), by the book.
std::vector<int> LongDivisionRemainder(std::vector<int> a, const std::vector<int>& d) {
    // The divisor's top coefficient must be 1, so that XORing d shifted by i - r clears a[i].
    // Dividing x^2 + 1 by x^2 + x + 1 leaves {0, 1}, which is x.
    int r = int(d.size()) - 1;
    for (int i = int(a.size()) - 1; i >= r; --i)
        if (a[size_t(i)])
            for (int k = 0; k <= r; ++k) a[size_t(i - r + k)] ^= d[size_t(k)];
    // Keeps the r low coefficients and pads with zeros when the dividend is shorter than that.
    a.resize(size_t(r), 0);
    return a;
}

TEST(BCH, RemainderOverGf2EqualsLongDivision) {
    std::mt19937 rng(493);
    for (int n = 0; n < 50; ++n) {
        // The dividend may have a lower degree than the divisor, and then it is its own remainder.
        int degd = 1 + int(rng() % 20), dega = int(rng() % 60);
        std::vector<int> d(size_t(degd + 1)), a(size_t(dega + 1));
        for (auto& v : d) v = int(rng() & 1);
        // Both end coefficients are forced to 1: the top one fixes the degree, and
        // findRemainderGF2 refuses a divisor whose x^0 coefficient is 0.
        d[0] = d[size_t(degd)] = 1;
        for (auto& v : a) v = int(rng() & 1);
        // The fill of 7 is no valid coefficient, so an entry left unwritten is noticed.
        std::vector<int> rem(size_t(degd), 7);
        ASSERT_EQ(BCH::findRemainderGF2(a.data(), dega, d.data(), degd, rem.data()), 0);
        EXPECT_EQ(rem, LongDivisionRemainder(a, d)) << n;
    }
    int a[3] = {1, 0, 1}, d[3] = {0, 1, 1}, rem[2];
    EXPECT_EQ(BCH::findRemainderGF2(a, 2, d, 2, rem), -1);  // divisor without x^0
    // Makes the divisor acceptable again, so that each later refusal comes from its own bad
    // argument.
    d[0] = 1;
    EXPECT_EQ(BCH::findRemainderGF2(a, 2, d, 0, rem), -1);
    EXPECT_EQ(BCH::findRemainderGF2(a, -1, d, 2, rem), -1);
    EXPECT_EQ(BCH::findRemainderGF2(a, 2, d, 2, nullptr), -1);
}

// The last data bit is x^240, whose remainder is the generator without its top term. Its low byte
// 0x41 appears as 0x82 in ecc[0], because parity bits are packed with the lowest power in bit 7.
TEST(CalBootRomEcc, KnownVectors) {
    struct Case {
        const char* name;
        Bytes data;
        Ecc ecc;
    } cases[] = {
        {"2080 x 00", Page(0x00), {}},
        {"only data[2079] = 80 (x^240 alone: g(x) - x^240)",
         Page(0, {{2079, 0x80}}),
         {0x82, 0xEE, 0x77, 0x97, 0xCF, 0x6D, 0xC8, 0x54, 0x4C, 0x7D,
          0x37, 0xCF, 0xD4, 0x0F, 0x47, 0x56, 0xFC, 0xE6, 0xFD, 0x5F,
          0x88, 0xD7, 0x6F, 0xF6, 0xDA, 0xC2, 0x11, 0xFA, 0x52, 0x62}},
        {"2080 x FF", Page(0xFF), {0xFC, 0x87, 0x5C, 0x7F, 0x5D, 0xA4, 0xED, 0x53, 0x9F, 0x01,
                                   0x99, 0xE8, 0x14, 0x12, 0xE8, 0xCF, 0xD7, 0x1B, 0x5D, 0x58,
                                   0x12, 0x3E, 0xF8, 0xC1, 0x6F, 0x6C, 0xBE, 0x08, 0xC4, 0xED}},
        {"only data[0] = 01 (x^16879)",
         Page(0, {{0, 0x01}}),
         {0x00, 0x55, 0x0B, 0xAE, 0x78, 0x36, 0xA7, 0x5C, 0x39, 0xF8,
          0xC5, 0xA7, 0x94, 0x29, 0xB7, 0xFD, 0x80, 0xE0, 0x1D, 0x57,
          0x27, 0xED, 0xD6, 0xAE, 0x04, 0x31, 0xE1, 0xED, 0xE9, 0xF3}},
    };
    for (const auto& c : cases) EXPECT_EQ(BootRom(c.data), c.ecc) << c.name;
}

// The code word highest power first: byte j bit k is x^(16879 - 8j - k), then
// the parity x^239 .. x^0 (parity bit i in bit 7 - i % 8 of ecc[i / 8]).
std::vector<int> CodeWord(const Bytes& d, const Ecc& e) {
    std::vector<int> w;
    for (uint8_t v : d)
        for (int k = 0; k < 8; ++k) w.push_back((v >> k) & 1);
    // Parity is read backwards to continue the falling powers: x^239 is bit 0 of e[29] and x^0 is
    // bit 7 of e[0].
    for (int i = 239; i >= 0; --i) w.push_back((e[size_t(i / 8)] >> (7 - i % 8)) & 1);
    return w;
}

TEST(CalBootRomEcc, CodeWordsAreMultiplesOfTheGeneratorAndTheCodeIsLinear) {
    auto g = bchoracle::BchGeneratorModel(0x8003, 15, 16);
    std::mt19937 rng(104);
    for (int n = 0; n < 3; ++n) {
        Bytes a = RandomPage(rng), b = RandomPage(rng), x(2080);
        Ecc ea = BootRom(a), eb = BootRom(b);
        ASSERT_TRUE(bchoracle::DividesBitSerially(CodeWord(a, ea), g)) << n;
        // Encoding is a remainder over GF(2), so the parity of the XOR of two pages must be the
        // XOR of their parities.
        for (size_t i = 0; i < x.size(); ++i) x[i] = a[i] ^ b[i];
        Ecc ex = BootRom(x);
        for (size_t i = 0; i < 30; ++i) EXPECT_EQ(ex[i], ea[i] ^ eb[i]) << n << " " << i;

        Ecc bad = ea;
        // One flipped parity bit adds a single power of x. The generator has a nonzero constant
        // term and further terms, so it cannot divide that power and the word must fail.
        bad[rng() % 30] ^= uint8_t(1u << (rng() % 8));
        EXPECT_FALSE(bchoracle::DividesBitSerially(CodeWord(a, bad), g)) << n;
    }
}

TEST(CalBootRomEcc, EqualsTheBitSerialEncodeOfTheMessageBits) {
    std::mt19937 rng(16880);
    // One int holds one bit, and the index is the power of x. Data bits fill 240 to 16879; the 240
    // places below belong to the parity and stay zero.
    std::vector<int> message(BCH::kMessageBits), parity(BCH::kParityBits);
    for (int n = 0; n < 3; ++n) {
        Bytes d = RandomPage(rng);
        std::fill(message.begin(), message.end(), 0);
        for (int j = 0; j < 2080; ++j)
            for (int k = 0; k < 8; ++k)
                message[size_t(16879 - 8 * j - k)] = (d[size_t(j)] >> k) & 1;
        ASSERT_EQ(BCH::Shared().encode(message.data(), parity.data()), 0);
        // Packs the parity as the page encoder does: bit 10 goes to byte 1, bit 5.
        Ecc want{};
        for (int i = 0; i < 240; ++i)
            want[size_t(i / 8)] |= uint8_t(parity[size_t(i)] << (7 - i % 8));
        EXPECT_EQ(BootRom(d), want) << n;
    }
}

TEST(CalBootRomEcc, RefusesNullBuffers) {
    Bytes d(2080, 0);
    Ecc e;
    e.fill(0xEE);
    EXPECT_EQ(CalBootRomEcc(nullptr, e.data()), -1);
    EXPECT_EQ(CalBootRomEcc(d.data(), nullptr), -1);
    // A refused call must leave the output as it was, so the fill has to survive.
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](uint8_t v) { return v == 0xEE; }));
    EXPECT_EQ(BCH::Shared().encode(nullptr, nullptr), -1);
}

}  // namespace
