/*
 * Computes 30 parity bytes over 2080 data bytes with a binary BCH code over GF(2^15). The BCH
 * class holds field elements as exponents of alpha, with kZero standing for zero, and multiplies
 * out the generator from its roots. That generator is handed once to a table-driven BchEncoder,
 * which does the division for CalBootRomEcc. The field, roots, BCH object and encoder are
 * function-local statics, so each is built on first use, after whatever it depends on.
 */
#include "ecc/BootRomBch.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ecc/BchEcc.h"
#include "ecc/BinaryGaloisField.h"

namespace {

constexpr int kOrder = 32767;  // multiplicative order of alpha

const BinaryGaloisField& Gf15() {
    static const BinaryGaloisField field(15);
    return field;
}

// The exponents of the cyclotomic cosets of 1, 3, ..., 31, ascending.
const std::array<int, BCH::kRoots>& Roots() {
    static const std::array<int, BCH::kRoots> roots = [] {
        std::vector<int> r;
        // Doubling an exponent squares the element, and a coset closes when it returns to its
        // start: 1, 2, 4, ..., 16384, then 32768 % 32767 = 1. Each of the 16 cosets has 15
        // members, 240 exponents in total.
        for (int i = 1; i < 32; i += 2) {
            int e = i;
            do {
                r.push_back(e);
                e = int(2 * e % kOrder);
            } while (e != i);
        }
        std::sort(r.begin(), r.end());
        std::array<int, BCH::kRoots> a{};
        std::copy(r.begin(), r.end(), a.begin());
        return a;
    }();
    return roots;
}

inline bool InField(int e) { return e >= 0 && e <= BCH::kZero; }

}  // namespace

int BCH::exp2IntConversion(int e) {
    if (!InField(e)) return -1;
    return e == kZero ? 0 : Gf15().PowerTable()[e];
}

int BCH::log(int x) const {
    if (!InField(x)) return -1;
    return x == 0 ? kZero : int(m_field.Log(uint32_t(x)));
}

int BCH::root(int i) { return i >= 0 && i < kRoots ? Roots()[size_t(i)] : -1; }

int BCH::multiply(int a, int b) const {
    if (!InField(a) || !InField(b)) return -1;
    // kZero is a marker, not a power of alpha, so it must be caught before exponents are added.
    if (a == kZero || b == kZero) return kZero;
    return (a + b) % kOrder;
}

// Exponents can't be summed directly: both go back to bit form, are XORed, and the result is
// logged again. Equal operands cancel to 0, which log turns into kZero.
int BCH::add(int a, int b) const {
    if (!InField(a) || !InField(b)) return -1;
    return log(exp2IntConversion(a) ^ exp2IntConversion(b));
}

int BCH::polyMult(const int* a, int degA, const int* b, int degB, int* product) const {
    if (!a || !b || !product || degA < 0 || degB < 0) return -1;
    if (!std::all_of(a, a + degA + 1, InField) || !std::all_of(b, b + degB + 1, InField)) return -1;
    // The product is collected in a temporary, so `product` may be the same array as `a`; the
    // constructor relies on this.
    std::vector<int> p(size_t(degA + degB + 1), kZero);
    for (int i = 0; i <= degA; ++i)
        for (int k = 0; k <= degB; ++k)
            p[size_t(i + k)] = add(p[size_t(i + k)], multiply(a[i], b[k]));
    std::copy(p.begin(), p.end(), product);
    return 0;
}

// Coefficients are 0 or 1, lowest power first, and the divisor's leading coefficient is taken as 1
// without being read.
int BCH::findRemainderGF2(const int* dividend, int degDividend, const int* divisor, int degDivisor,
                          int* remainder) {
    if (!dividend || !divisor || !remainder || degDivisor < 1 || degDividend < 0 || divisor[0] != 1)
        return -1;
    const int n = degDividend, r = degDivisor;
    std::fill(remainder, remainder + r, 0);
    if (n < r) {
        std::copy(dividend, dividend + n + 1, remainder);
        return 0;
    }
    // Starts with the top r coefficients, already below degree r, then brings in one lower
    // coefficient per step. For x^2 mod x^2 + x + 1 the register goes from {0, 1} to {1, 1}, which
    // is x + 1.
    for (int i = 0; i < r; ++i) remainder[i] = dividend[n - r + 1 + i];
    for (int k = n - r; k >= 0; --k) {
        int f = remainder[r - 1];
        for (int i = r - 1; i >= 1; --i) remainder[i] = remainder[i - 1] ^ (f & divisor[i]);
        remainder[0] = f ^ dividend[k];
    }
    return 0;
}

int BCH::encode(const int* message, int* parity) const {
    if (!message || !parity) return -1;
    std::fill(parity, parity + kParityBits, 0);
    return findRemainderGF2(message, kMessageBits - 1, m_gen, kParityBits, parity);
}

BCH::BCH() : m_field(Gf15()), m_gen{} {
    // g(x) = product of (x + alpha^r) over the roots, in exponent form.
    std::vector<int> g(kParityBits + 1, kZero);
    // Exponent 0 is alpha^0, so g starts as the constant polynomial 1.
    g[0] = 0;
    for (int i = 0; i < kRoots; ++i) {
        const int factor[2] = {root(i), 0};
        polyMult(g.data(), i, factor, 1, g.data());
    }
    // The roots form whole cosets, so every coefficient ends up as 0 or 1: exponent 0 means 1 and
    // kZero means 0.
    for (int i = 0; i <= kParityBits; ++i) m_gen[i] = g[size_t(i)] == 0 ? 1 : 0;
}

const BCH& BCH::Shared() {
    static const BCH bch;
    return bch;
}

namespace {

const BchEncoder& BootRomEncoder() {
    static const BchEncoder encoder{[] {
        std::vector<uint8_t> g(BCH::kParityBits + 1);
        const int* gen = BCH::Shared().Generator();
        for (size_t k = 0; k < g.size(); ++k) g[k] = uint8_t(gen[k]);
        return g;
    }()};
    return encoder;
}

}  // namespace

int CalBootRomEcc(const unsigned char* data, unsigned char* ecc) {
    if (!data || !ecc) return -1;
    // Byte j's bit 0 is the highest power of its eight: feed it reversed.
    uint8_t msg[2080];
    for (int j = 0; j < 2080; ++j) msg[j] = BitReversed(data[j]);
    const BchEncoder& enc = BootRomEncoder();
    BchEncoder::Register reg;
    enc.Update(reg, msg, sizeof msg);
    uint8_t r[30];
    enc.RemainderBytes(reg, r);
    // RemainderBytes puts the lowest power in bit 0; after the reversal, bit 7 of ecc[J] is the
    // coefficient of x^(8J).
    for (int J = 0; J < 30; ++J) ecc[J] = BitReversed(r[J]);
    return 0;
}
