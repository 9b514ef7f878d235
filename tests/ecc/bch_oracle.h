// Deliberately naive models for the BCH tests: field products by shift and
// add, generators as products of minimal polynomials, bit-serial division.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

namespace bchoracle {

// Product in GF(2^m) with the field polynomial `poly` (bit m set), by shift
// and add.
inline uint32_t GfMul(uint32_t a, uint32_t b, uint32_t poly, int m) {
    uint32_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if ((a >> m) & 1) a ^= poly;
    }
    return r;
}

inline uint32_t GfPow(uint32_t e, uint32_t poly, int m) {
    uint32_t r = 1, x = 2;
    while (e) {
        if (e & 1) r = GfMul(r, x, poly, m);
        x = GfMul(x, x, poly, m);
        e >>= 1;
    }
    return r;
}

// Binary generator of the narrow-sense BCH code correcting t errors: the
// product over the distinct cyclotomic cosets of 1, 3, ..., 2t-1 of the
// minimal polynomial (x + alpha^k over the coset). g[i] = coefficient of x^i.
inline std::vector<int> BchGeneratorModel(uint32_t poly, int m, int t) {
    const uint32_t n = (1u << m) - 1;
    std::vector<int> g{1};
    std::set<uint32_t> seen;
    for (int i = 1; i < 2 * t; i += 2) {
        if (seen.count(uint32_t(i))) continue;
        std::vector<uint32_t> mp{1};
        uint32_t k = uint32_t(i);
        do {
            seen.insert(k);
            uint32_t root = GfPow(k, poly, m);
            std::vector<uint32_t> next(mp.size() + 1, 0);
            for (size_t j = 0; j < mp.size(); ++j) {
                next[j + 1] ^= mp[j];
                next[j] ^= GfMul(mp[j], root, poly, m);
            }
            mp = next;
            k = uint32_t(uint64_t(k) * 2 % n);
        } while (k != uint32_t(i));
        std::vector<int> prod(g.size() + mp.size() - 1, 0);
        for (size_t a = 0; a < g.size(); ++a)
            for (size_t b = 0; b < mp.size(); ++b) prod[a + b] ^= g[a] & int(mp[b] & 1);
        g = prod;
    }
    return g;
}

// Remainder bits R_0 .. R_(r-1) of M(x) x^r mod g(x), message bits highest
// power first, one bit a step.
inline std::vector<int> BitSerialRemainder(const std::vector<int>& msg, const std::vector<int>& g) {
    size_t r = g.size() - 1;
    std::vector<int> R(r, 0);
    for (int bit : msg) {
        int f = bit ^ R[r - 1];
        for (size_t k = r - 1; k >= 1; --k) R[k] = R[k - 1] ^ (f & g[k]);
        R[0] = f;
    }
    return R;
}

// True when the code word (coefficients highest power first) is a multiple
// of g(x): long division bit by bit leaves nothing.
inline bool DividesBitSerially(const std::vector<int>& word, const std::vector<int>& g) {
    size_t r = g.size() - 1;
    std::vector<int> rem(r, 0);  // rem[k] = coefficient of x^k
    for (int bit : word) {
        int top = rem[r - 1];
        for (size_t k = r - 1; k >= 1; --k) rem[k] = rem[k - 1] ^ (top & g[k]);
        rem[0] = bit ^ top;
    }
    for (int v : rem)
        if (v) return false;
    return true;
}

}  // namespace bchoracle
