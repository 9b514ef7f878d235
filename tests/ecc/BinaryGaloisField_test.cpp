/*
 * Checks GF(2^m) arithmetic and a Reed-Solomon encoder against slow reference computations that
 * need no tables. The field tests pin known table entries, then compare the product routines with
 * a bitwise product, and check that exponents wrap modulo 2^m - 1. The encoder test feeds a
 * message symbol by symbol and compares its register with a long division built on the same
 * bitwise product.
 */
#include "ecc/BinaryGaloisField.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Shift-and-add product reduced by the polynomial, one bit at a time.
uint32_t NaiveMul(uint32_t a, uint32_t b, uint32_t poly, int m) {
    // Both operands must lie below 2^m: a then gains at most one bit per shift, and a single XOR
    // with poly brings it back. With m = 10 and poly 0x409, 512 * 2 shifts a to 0x400, which
    // reduces to 9.
    uint32_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a >> m) a ^= poly;
    }
    return r;
}

// The polynomial 0x409 is x^10 + x^3 + 1, so alpha^10 reduces to x^3 + 1 = 9. That is where the
// expected powers stop being plain doublings.
TEST(BinaryGaloisField, TablesOfGf1024) {
    BinaryGaloisField f(10);
    EXPECT_EQ(f.Polynomial(), 0x409u);
    EXPECT_EQ(f.PrimitiveElement(), 2u);
    EXPECT_EQ(f.Size(), 1024u);
    EXPECT_EQ(f.Degree(), 10u);
    const uint16_t* p = f.PowerTable();
    const uint16_t expected_start[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 9, 18, 36};
    for (size_t i = 0; i < std::size(expected_start); ++i) EXPECT_EQ(p[i], expected_start[i]) << i;
    EXPECT_EQ(p[1023], 1);
    // alpha^0 and alpha^1023 are both 1; the log table keeps 1023 for it, not 0.
    EXPECT_EQ(f.LogTable()[1], 1023);
    EXPECT_EQ(f.LogTable()[2], 1);
    EXPECT_EQ(f.LogTable()[9], 10);
    for (uint32_t i = 0; i < 1024; ++i) EXPECT_EQ(f.ElementTable()[i], i);
}

TEST(BinaryGaloisField, EveryTabledPolynomialIsPrimitive) {
    for (uint32_t m = 2; m <= 16; ++m) {
        BinaryGaloisField f(m);
        ASSERT_EQ(f.Size(), 1u << m) << m;
        // The set drops duplicates, so it reaches 2^m - 1 entries only if the powers alpha^0 to
        // alpha^(2^m - 2) are all distinct.
        std::set<uint32_t> seen(f.PowerTable(), f.PowerTable() + f.Size() - 1);
        EXPECT_EQ(seen.size(), f.Size() - 1) << "alpha generates every nonzero element, m " << m;
        EXPECT_EQ(seen.count(0), 0u) << m;
    }
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(9), 0x211u);
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(13), 0x201Bu);
    // An unsupported degree yields a field of size 0 whose operations return 0.
    for (uint32_t m : {0u, 1u, 17u}) {
        BinaryGaloisField f(m);
        EXPECT_EQ(f.Size(), 0u) << m;
        EXPECT_EQ(f.Multiply(3, 5), 0u);
        EXPECT_EQ(f.AlphaFromIndex(4), 0u);
    }
}

// Order is the index of the highest set bit, as 0x409 gives 10. Zero has no set bit but also
// returns 0, so the result cannot tell 0 from 1.
TEST(BinaryGaloisField, Order) {
    struct Case {
        uint32_t x;
        int order;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x409, 10}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (auto c : cases) EXPECT_EQ(BinaryGaloisField::Order(c.x), c.order) << c.x;
}

TEST(BinaryGaloisField, MultiplyAndTableProductMatchTheNaiveProduct) {
    std::mt19937 rng(10);
    for (uint32_t m : {9u, 10u, 13u}) {
        BinaryGaloisField f(m);
        for (int n = 0; n < 5000; ++n) {
            // The remainder keeps operands inside the field and lets 0 occur, which has no
            // logarithm.
            uint32_t a = rng() % f.Size(), b = rng() % f.Size();
            uint32_t want = NaiveMul(a, b, f.Polynomial(), int(m));
            ASSERT_EQ(f.Multiply(a, b), want) << m << " " << a << "*" << b;
            ASSERT_EQ(f.Mul(a, b), want) << m << " " << a << "*" << b;
        }
    }
}

// Indices count modulo 1023, the period of alpha: 1024 becomes 1 and -1 becomes 1022.
TEST(BinaryGaloisField, AlphaFromIndexWrapsBothWays) {
    BinaryGaloisField f(10);
    EXPECT_EQ(f.AlphaFromIndex(0), 1u);
    EXPECT_EQ(f.AlphaFromIndex(1023), 1u);
    EXPECT_EQ(f.AlphaFromIndex(1024), 2u);
    EXPECT_EQ(f.AlphaFromIndex(10), 9u);
    // alpha^-1 times alpha is 1: a negative index must not read before the table.
    EXPECT_EQ(f.AlphaFromIndex(-1), f.PowerTable()[1022]);
    EXPECT_EQ(f.Multiply(f.AlphaFromIndex(-1), 2), 1u);
    EXPECT_EQ(f.AlphaFromIndex(-1023), 1u);
}

TEST(BinaryGaloisField, CopyHasTheSameTables) {
    BinaryGaloisField a(10);
    BinaryGaloisField b(a);
    EXPECT_EQ(b.Polynomial(), a.Polynomial());
    // The copy must own separate storage, so equal contents alone are not enough.
    EXPECT_NE(b.PowerTable(), a.PowerTable());
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(b.PowerTable()[i], a.PowerTable()[i]);
        ASSERT_EQ(b.LogTable()[i], a.LogTable()[i]);
    }
}

TEST(BinaryGaloisField, EvaluateIsHornerHighestDegreeFirst) {
    BinaryGaloisField f(10);
    // 3x^2 + 5x + 7 at x = alpha^4
    const uint16_t c[] = {3, 5, 7};
    uint32_t x = 16;
    // Here x^2 is alpha^8 = 256, so the terms are 768, 80 and 7, and their XOR is 855.
    uint32_t want =
        NaiveMul(3, NaiveMul(x, x, 0x409, 10), 0x409, 10) ^ NaiveMul(5, x, 0x409, 10) ^ 7;
    EXPECT_EQ(f.Evaluate(c, 3, x), want);
    // At x = 0 the constant term, last in the array, is what remains.
    EXPECT_EQ(f.Evaluate(c, 3, 0), 7u);
}

TEST(ReedSolomonEncoder, RegisterHoldsTheRemainderOfTheNaiveDivision) {
    BinaryGaloisField f(10);
    // Index j holds the coefficient of x^j. The leading 1 of x^4 is implied and not stored.
    const uint32_t g[4] = {7, 100, 1000, 3};  // x^4 + 3x^3 + 1000x^2 + 100x + 7
    ReedSolomonEncoder<4> enc(f, g);
    std::mt19937 rng(4);
    std::vector<uint32_t> msg(30);
    for (auto& s : msg) s = rng() % 1024;
    uint16_t r[4] = {};
    for (uint32_t s : msg) enc.Feed(r, s);
    // Long division of msg(x) * x^4 by g(x), highest degree first.
    std::vector<uint32_t> w(msg);
    // Four zero symbols at the end multiply the message by x^4 and make room for the remainder.
    w.resize(msg.size() + 4, 0);
    for (size_t i = 0; i < msg.size(); ++i) {
        uint32_t q = w[i];
        w[i] = 0;
        // Subtracting q * g(x) is an XOR in this field. The x^4 term cancels w[i] itself, which is
        // why that entry was simply cleared.
        for (int j = 0; j < 4; ++j) w[i + 4 - j] ^= NaiveMul(q, g[j], 0x409, 10);
    }
    // The register keeps the x^j coefficient at r[j], while w runs from the highest degree down,
    // so the two are read in opposite directions.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r[j], w[msg.size() + 3 - j]) << j;
}

}  // namespace
