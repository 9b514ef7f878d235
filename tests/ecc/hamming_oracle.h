// Deliberately naive models for the Hamming tests: line and column parities
// bit by bit from their definitions, and a syndrome decoder that knows only
// where each pair of parities sits in a packed code.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace hamoracle {

// LP(2k)/LP(2k+1): parity of the bits of the rows whose index has bit k
// clear/set; CP(2k)/CP(2k+1): the same over the bit position within a row.
struct Parities {
    std::array<int, 40> lp{};
    std::array<int, 8> cp{};
    int whole = 0;
};

// Rows of `row_bits` bits (8 for bytes, 16 for words); index_bits of LP pairs.
inline Parities Naive(const std::vector<uint32_t>& rows, int row_bits, int index_bits) {
    Parities p;
    int col_bits = row_bits == 16 ? 4 : 3;
    for (size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < row_bits; ++j) {
            if (!((rows[i] >> j) & 1)) continue;
            p.whole ^= 1;
            for (int k = 0; k < index_bits; ++k) p.lp[2 * k + ((i >> k) & 1)] ^= 1;
            for (int k = 0; k < col_bits; ++k) p.cp[2 * k + ((j >> k) & 1)] ^= 1;
        }
    return p;
}

inline std::vector<uint32_t> Rows(const uint8_t* d, size_t n) { return {d, d + n}; }

// The line/column parity word of byte rows as stored: LP0-13 in bits 0-13,
// CP0-5 in bits 16-21 (the stored bytes 0, CP, LP8-13, LP0-7); LP pairs over
// 7 index bits, 2 for a 4-byte block address.
inline uint32_t LineColumnWord(const uint8_t* d, size_t len) {
    const Parities p = Naive(Rows(d, len), 8, len > 4 ? 7 : 2);
    uint32_t v = 0;
    for (int k = 0; k < 14; ++k) v |= uint32_t(p.lp[size_t(k)]) << k;
    for (int k = 0; k < 6; ++k) v |= uint32_t(p.cp[size_t(k)]) << (16 + k);
    return v;
}

// Position in a packed code of the two members of an address-bit pair: [0]
// toggles when a flipped bit has that address bit clear, [1] when set.
using Pair = std::array<int, 2>;

// The address a syndrome spells, pair b giving address bit b, or -1 when the
// syndrome is not that of one flipped bit (a pair with none or both members
// toggled, or a toggled bit outside the pairs).
inline int64_t DecodeSingle(uint64_t syndrome, const std::vector<Pair>& pairs) {
    int64_t a = 0;
    uint64_t used = 0;
    for (size_t b = 0; b < pairs.size(); ++b) {
        int lo = (syndrome >> pairs[b][0]) & 1, hi = (syndrome >> pairs[b][1]) & 1;
        if (lo == hi) return -1;
        a |= int64_t(hi) << b;
        used |= 1ull << pairs[b][0] | 1ull << pairs[b][1];
    }
    return (syndrome & ~used) ? -1 : a;
}

// Pairs of a byte-row code: address = 8 * index + bit, so CP pairs first, then
// the LP pairs; lp(j)/cp(j) give the packed position of LPj/CPj.
inline std::vector<Pair> BytePairs(int index_bits, const std::function<int(int)>& lp,
                                   const std::function<int(int)>& cp) {
    std::vector<Pair> v;
    for (int k = 0; k < 3; ++k) v.push_back({cp(2 * k), cp(2 * k + 1)});
    for (int k = 0; k < index_bits; ++k) v.push_back({lp(2 * k), lp(2 * k + 1)});
    return v;
}

using Decoder = std::function<int64_t(uint64_t)>;

inline Decoder PairDecoder(std::vector<Pair> pairs) {
    return [pairs](uint64_t s) { return DecodeSingle(s, pairs); };
}

// Flips every single bit of a random block and a run of random bit pairs:
// each single flip must decode to address_of(bit), each double flip to none.
inline void ExpectSingleFlipsLocatedDoubleFlipsDetected(
    size_t len, const std::function<uint64_t(const std::vector<uint8_t>&)>& code,
    const Decoder& decode, const std::function<int64_t(uint32_t)>& address_of, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(len);
    for (auto& v : d) v = uint8_t(rng());
    const uint64_t good = code(d);
    for (uint32_t bit = 0; bit < len * 8; ++bit) {
        d[bit / 8] ^= uint8_t(1u << (bit % 8));
        ASSERT_EQ(decode(good ^ code(d)), address_of(bit)) << "bit " << bit;
        d[bit / 8] ^= uint8_t(1u << (bit % 8));
    }
    for (int n = 0; n < 500; ++n) {
        uint32_t a = uint32_t(rng() % (len * 8)), b = uint32_t(rng() % (len * 8));
        if (a == b) continue;
        d[a / 8] ^= uint8_t(1u << (a % 8));
        d[b / 8] ^= uint8_t(1u << (b % 8));
        ASSERT_EQ(decode(good ^ code(d)), -1) << "bits " << a << ", " << b;
        d[a / 8] ^= uint8_t(1u << (a % 8));
        d[b / 8] ^= uint8_t(1u << (b % 8));
    }
}

}  // namespace hamoracle
