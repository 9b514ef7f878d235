#include "ecc/HammingEcc.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byteorder.h"

unsigned char ecc_gen[3];

namespace {

inline uint32_t Parity8(uint32_t v) { return uint32_t(std::popcount(uint8_t(v)) & 1); }

// Number of index bits of a block of len bytes (9 for 512).
inline uint32_t IndexBits(size_t len) {
    return len <= 1 ? 0 : uint32_t(32 - std::countl_zero(uint32_t(len - 1)));
}

// Bits 0-15 of x to the even bits 0-30.
inline uint32_t Spread16(uint32_t x) {
    x = (x | x << 8) & 0x00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0Fu;
    x = (x | x << 2) & 0x33333333u;
    return (x | x << 1) & 0x55555555u;
}

inline uint32_t LineBits(const HammingParity& p, uint32_t n) {
    const uint32_t mask = n >= 16 ? 0xFFFFu : (1u << n) - 1u;
    return Spread16(p.even & mask) | Spread16(p.odd & mask) << 1;
}

inline uint8_t ColumnBits(uint8_t x) {
    return uint8_t(Parity8(x & 0x55) | Parity8(x & 0xAA) << 1 | Parity8(x & 0x33) << 2 |
                   Parity8(x & 0xCC) << 3 | Parity8(x & 0x0F) << 4 | Parity8(x & 0xF0) << 5);
}

void Pack512(const HammingParity& p, bool complement, unsigned char* out) {
    uint32_t lp = LineBits(p, 9);
    uint32_t code = lp | uint32_t(ColumnBits(p.column)) << 18;
    if (complement) code = ~code;
    out[0] = uint8_t(code);
    out[1] = uint8_t(code >> 8);
    out[2] = uint8_t(code >> 16);
}

// Eight words folded: the XOR of all of them and the XORs of those whose
// index (0-7) has bit 0, 1 or 2 set.
struct Fold8 {
    uint64_t all, b0, b1, b2;
};
inline Fold8 Fold(const uint64_t* w) {
    const uint64_t x0 = w[0] ^ w[1], x1 = w[2] ^ w[3], x2 = w[4] ^ w[5], x3 = w[6] ^ w[7];
    const uint64_t y0 = x0 ^ x1, y1 = x2 ^ x3;
    return {y0 ^ y1, (w[1] ^ w[3]) ^ (w[5] ^ w[7]), x1 ^ x3, y1};
}

// A run of 8 groups of eight words or fewer, in registers: a fold of each
// group, then a fold of their sums. set[k] is the XOR of the words with
// index bit k set.
inline uint64_t FoldRun(const uint8_t* data, size_t groups, uint64_t set[6]) {
    uint64_t sums[8] = {};
    uint64_t s0 = 0, s1 = 0, s2 = 0;
    for (size_t q = 0; q < groups; ++q) {
        uint64_t w[8];
        std::memcpy(w, data + 64 * q, 64);
        const Fold8 f = Fold(w);
        sums[q] = f.all;
        s0 ^= f.b0;
        s1 ^= f.b1;
        s2 ^= f.b2;
    }
    const Fold8 top = Fold(sums);
    set[0] = s0;
    set[1] = s1;
    set[2] = s2;
    set[3] = top.b0;
    set[4] = top.b1;
    set[5] = top.b2;
    return top.all;
}

}  // namespace

uint32_t HammingLineBits(const HammingParity& p, uint32_t n) { return LineBits(p, n); }

uint32_t HammingBitAddress(const HammingParity& p) {
    return p.odd << 3 | Parity8(p.column & 0xAA) | Parity8(p.column & 0xCC) << 1 |
           Parity8(p.column & 0xF0) << 2;
}

uint8_t HammingColumnBits(uint8_t x) { return ColumnBits(x); }

namespace {

inline uint64_t Word(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Parity of a 64-bit word: its bytes folded into one, then that byte's.
inline uint32_t Parity64(uint64_t x) {
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return Parity8(uint32_t(x));
}

// A 512-byte block, all in registers: 64 words in eight groups of eight,
// each group folded as it is loaded (see Fold), then the group sums folded.
HammingParity Parity512(const uint8_t* data) {
    uint64_t s0 = 0, s1 = 0, s2 = 0, g[8];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
        const uint8_t* p = data + 64 * q;
        const uint64_t w0 = Word(p), w1 = Word(p + 8), w2 = Word(p + 16), w3 = Word(p + 24);
        const uint64_t w4 = Word(p + 32), w5 = Word(p + 40), w6 = Word(p + 48), w7 = Word(p + 56);
        const uint64_t x0 = w0 ^ w1, x1 = w2 ^ w3, x2 = w4 ^ w5, x3 = w6 ^ w7;
        const uint64_t y1 = x2 ^ x3;
        g[q] = (x0 ^ x1) ^ y1;
        s0 ^= (w1 ^ w3) ^ (w5 ^ w7);
        s1 ^= x1 ^ x3;
        s2 ^= y1;
    }
    const uint64_t x0 = g[0] ^ g[1], x1 = g[2] ^ g[3], x2 = g[4] ^ g[5], x3 = g[6] ^ g[7];
    const uint64_t y1 = x2 ^ x3;
    const uint64_t all = (x0 ^ x1) ^ y1;
    const uint64_t s3 = (g[1] ^ g[3]) ^ (g[5] ^ g[7]), s4 = x1 ^ x3, s5 = y1;
    uint32_t odd = Parity64(s0) << 3 | Parity64(s1) << 4 | Parity64(s2) << 5 |
                   Parity64(s3) << 6 | Parity64(s4) << 7 | Parity64(s5) << 8;
    // Byte q of the block's 8-byte lanes at bits 8q-8q+7, on either host.
    uint64_t lanes = all;
    if constexpr (std::endian::native == std::endian::big) {
        uint8_t b[8];
        std::memcpy(b, &all, 8);
        lanes = 0;
        for (int q = 7; q >= 0; --q) lanes = lanes << 8 | b[q];
    }
    uint64_t c = lanes ^ lanes >> 32;
    c ^= c >> 16;
    c ^= c >> 8;
    const uint8_t column = uint8_t(c);
    // Each lane's parity at its bit 0, then index bits 0-2: the parity of
    // the odd lanes among those with that bit set (a byte sum, at most 8).
    uint64_t y = lanes ^ lanes >> 4;
    y ^= y >> 2;
    y ^= y >> 1;
    y &= 0x0101010101010101ull;
    const auto sum_parity = [](uint64_t v) {
        return uint32_t((v * 0x0101010101010101ull) >> 56) & 1;
    };
    odd |= sum_parity(y & 0x0100010001000100ull) | sum_parity(y & 0x0101000001010000ull) << 1 |
           sum_parity(y & 0x0101010100000000ull) << 2;
    const uint32_t even = odd ^ (0x1FFu & (0u - Parity8(column)));
    return HammingParity{column, odd, even};
}

}  // namespace

HammingParity HammingParityOf(const uint8_t* data, size_t len) {
    if (len == 512) return Parity512(data);
    uint32_t odd = 0;
    uint8_t column = 0;
    if (len % 8 == 0) {
        // Eight bytes at a time. Index bit k + 3 of `odd` is the parity of the
        // XOR of the words whose word index has bit k set. Within a run of up
        // to 64 words those XORs come from halving the run level by level (the
        // odd members of level k are the words with bit k set), so a word
        // costs a few XORs and a run six parities; the folded word keeps each
        // byte lane apart for index bits 0-2 and the column parities. memcpy
        // keeps it independent of the host's byte order.
        constexpr size_t kRun = 64;
        const size_t words = len / 8;
        uint64_t acc = 0;
        for (size_t c = 0; c * kRun < words; ++c) {
            const size_t n = std::min(kRun, words - c * kRun);
            if (n % 8 == 0) {
                uint64_t set[6];
                const uint64_t all = FoldRun(data + 8 * kRun * c, n / 8, set);
                for (uint32_t level = 0; level < 6; ++level)
                    odd ^= uint32_t(std::popcount(set[level]) & 1) << (3 + level);
                acc ^= all;
                odd ^= uint32_t(c << 9) & (0u - uint32_t(std::popcount(all) & 1));
                continue;
            }
            uint64_t v[kRun];
            std::memcpy(v, data + 8 * kRun * c, 8 * n);
            size_t m = std::bit_ceil(n);
            for (size_t i = n; i < m; ++i) v[i] = 0;
            for (uint32_t level = 0; m > 1; ++level, m /= 2) {
                uint64_t set = 0;
                for (size_t i = 0; i < m / 2; ++i) {
                    set ^= v[2 * i + 1];
                    v[i] = v[2 * i] ^ v[2 * i + 1];
                }
                odd ^= uint32_t(std::popcount(set) & 1) << (3 + level);
            }
            acc ^= v[0];
            odd ^= uint32_t(c << 9) & (0u - uint32_t(std::popcount(v[0]) & 1));
        }
        uint8_t lane[8];
        std::memcpy(lane, &acc, 8);
        for (uint32_t q = 0; q < 8; ++q) {
            column ^= lane[q];
            odd ^= q & (0u - Parity8(lane[q]));
        }
    } else {
        for (size_t i = 0; i < len; ++i) {
            column ^= data[i];
            odd ^= uint32_t(i) & (0u - Parity8(data[i]));
        }
    }
    // The bytes with index bit k clear hold all odd-parity bytes not counted
    // in LP(2k+1), so LP(2k) = LP(2k+1) XOR the parity of the whole block.
    uint32_t mask = (1u << IndexBits(len)) - 1u;
    uint32_t even = odd ^ (mask & (0u - Parity8(column)));
    return HammingParity{column, odd, even};
}

void EccGen3(const unsigned char* data, bool complement) {
    Pack512(HammingParityOf(data, 512), complement, ecc_gen);
}

void make_ecc_512(const unsigned char* data) {
    HammingParity p = HammingParityOf(data, 512);
    // Counting byte i as i XOR 3 flips index bits 0 and 1 of every
    // odd-parity byte, i.e. of the line parities when their number is odd.
    uint32_t flip = 3u & (0u - Parity8(p.column));
    p.odd ^= flip;
    p.even ^= flip;
    Pack512(p, false, ecc_gen);
}

void EccGen_S(const unsigned char* data, unsigned char* out) {
    Pack512(HammingParityOf(data, 512), true, out);
}

namespace {

// Eight bytes as a little-endian word and four back: one load or store on
// either host, the byte swap chosen at compile time (the PowerPC build
// takes the other branch).
inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        v = (v >> 56) | (v >> 40 & 0xFF00) | (v >> 24 & 0xFF0000) | (v >> 8 & 0xFF000000) |
            (v << 8 & 0xFF00000000ull) | (v << 24 & 0xFF0000000000ull) |
            (v << 40 & 0xFF000000000000ull) | (v << 56);
    }
    return v;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | (v << 24);
    std::memcpy(p, &v, 4);
}

}  // namespace

namespace {

// Four units at a time: each byte's even bits go to its low nibble and its
// odd bits to its high nibble (two swaps of bit pairs), then the nibbles of
// each unit's two bytes are joined and the units' results packed side by
// side. Lane k is byte k on either host.
inline void Split(const uint8_t* units, uint8_t* odd, uint8_t* even) {
    constexpr uint64_t kNib = 0x0F0F0F0F0F0F0F0Full;
    for (int u = 0; u < 256; u += 4) {
        const uint64_t x = LoadLe64(units + 2 * u);
        uint64_t t = (x ^ (x >> 1)) & 0x2222222222222222ull;
        uint64_t y = x ^ t ^ (t << 1);
        t = (y ^ (y >> 2)) & 0x0C0C0C0C0C0C0C0Cull;
        y ^= t ^ (t << 2);
        const auto pack = [](uint64_t lo) {
            uint64_t v = (lo | lo >> 4) & 0x00FF00FF00FF00FFull;
            v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
            return uint32_t(v | v >> 16);
        };
        StoreLe32(even + u, pack(y & kNib));
        StoreLe32(odd + u, pack(y >> 4 & kNib));
    }
}

}  // namespace

int stream_split(const unsigned char* units, unsigned char* odd, unsigned char* even) {
    // Built apart, so no store can be taken for a change to the units.
    uint8_t ev[256], od[256];
    Split(units, od, ev);
    std::memcpy(even, ev, sizeof ev);
    std::memcpy(odd, od, sizeof od);
    return 0;
}

int stream_split(const unsigned short* words, unsigned char* odd, unsigned char* even) {
    return stream_split(reinterpret_cast<const unsigned char*>(words), odd, even);
}

namespace {

// Parity bits of a 256-byte block: LP0..LP15 at 0..15, CP0..CP5 at 16..21.
uint32_t Bits256(const unsigned char* block) {
    HammingParity p = HammingParityOf(block, 256);
    return HammingLineBits(p, 8) | uint32_t(HammingColumnBits(p.column)) << 16;
}

constexpr int kZ = -1;
constexpr int LP(int j) { return j; }
constexpr int CP(int j) { return 16 + j; }

// Bytes 8..13, each from its bit pair 7-6 down to 1-0.
constexpr int kYaffsLayout[6][4] = {
    {LP(8), LP(6), LP(4), LP(2)},    {LP(0), CP(4), CP(2), CP(0)}, {LP(3), LP(1), CP(5), CP(3)},
    {CP(1), LP(14), LP(12), LP(10)}, {kZ, kZ, LP(15), LP(13)},     {LP(11), LP(9), LP(7), LP(5)},
};

}  // namespace

namespace {

void YaffsPack(uint32_t pa, uint32_t pb, unsigned char* out) {
    std::memset(out, 0xFF, 16);
#pragma GCC unroll 6
    for (int byte = 0; byte < 6; ++byte) {
        uint32_t v = 0;
#pragma GCC unroll 4
        for (int pair = 0; pair < 4; ++pair) {
            int src = kYaffsLayout[byte][pair];
            if (src == kZ) continue;
            uint32_t bits = ((pa >> src) & 1u) << 1 | ((pb >> src) & 1u);
            v |= bits << (6 - 2 * pair);
        }
        out[8 + byte] = uint8_t(v);
    }
}


// Bits 0, 2, 4 and 6 of v into bits 0-3.
inline uint32_t Gather4(uint32_t v) {
    v &= 0x55;
    v = (v | v >> 1) & 0x33;
    return (v | v >> 2) & 0x0F;
}

}  // namespace

void yaffs_ECCCalculate(const unsigned char* a, const unsigned char* b, unsigned char* out) {
    YaffsPack(Bits256(a), Bits256(b), out);
}

// The two streams are never built. A stream byte holds the odd (or even)
// bits of one unit, so its parity is that of the unit's bytes under the
// mask 0xAA (0x55), and the parities the code wants come from one fold of
// the page as it is: unit index bits 2-7 are the index bits of its 8-byte
// words, bits 0 and 1 pick the unit within a word (bytes 2-3 and 6-7, bytes
// 4-7). The columns are the XOR of all first bytes and of all second bytes,
// their odd or even bits gathered.
void EccGen_QZR8K(const unsigned char* units, unsigned char* out) {
    uint64_t set[6];
    const uint64_t all = FoldRun(units, 8, set);
    static constexpr uint8_t kUnitBit0[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    static constexpr uint8_t kUnitBit1[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    uint64_t bit0, bit1;
    std::memcpy(&bit0, kUnitBit0, 8);
    std::memcpy(&bit1, kUnitBit1, 8);
    uint8_t lane[8];
    std::memcpy(lane, &all, 8);
    const uint32_t first = lane[0] ^ lane[2] ^ lane[4] ^ lane[6];
    const uint32_t second = lane[1] ^ lane[3] ^ lane[5] ^ lane[7];
    uint32_t bits[2];  // the odd stream's, the even stream's
    for (int s = 0; s < 2; ++s) {
        const uint64_t m = s == 0 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
        uint32_t odd = Parity64(all & bit0 & m) | Parity64(all & bit1 & m) << 1;
        for (uint32_t k = 0; k < 6; ++k) odd |= Parity64(set[k] & m) << (k + 2);
        const uint32_t shift = s == 0 ? 1 : 0;
        const uint8_t column = uint8_t(Gather4(first >> shift) | Gather4(second >> shift) << 4);
        const uint32_t even = odd ^ (0xFFu & (0u - Parity8(column)));
        const HammingParity p{column, odd, even};
        bits[s] = HammingLineBits(p, 8) | uint32_t(HammingColumnBits(column)) << 16;
    }
    YaffsPack(bits[0], bits[1], out);
}

void EccGen_QZR8K(const unsigned short* words, unsigned char* out) {
    EccGen_QZR8K(reinterpret_cast<const unsigned char*>(words), out);
}

HAMMING_CHECK_E EccSyndrome3(const unsigned char* stored, const unsigned char* computed,
                             uint32_t* bit) {
    uint32_t s = uint32_t(stored[0] ^ computed[0]) | uint32_t(stored[1] ^ computed[1]) << 8 |
                 uint32_t(stored[2] ^ computed[2]) << 16;
    if (s == 0) return HAMMING_CLEAN;
    // A flipped data bit inverts exactly one parity of every pair; the odd
    // member of each pair then spells its byte index and bit position.
    if (((s ^ (s >> 1)) & 0x555555u) == 0x555555u) {
        uint32_t pos = 0;
        for (uint32_t k = 0; k < 12; ++k) pos |= ((s >> (2 * k + 1)) & 1u) << k;
        if (bit) *bit = (pos & 0x1FFu) * 8 + (pos >> 9);
        return HAMMING_DATA_BIT;
    }
    return std::popcount(s) == 1 ? HAMMING_CODE_BIT : HAMMING_UNCORRECTABLE;
}

HAMMING_CHECK_E EccCorrect3(unsigned char* data, const unsigned char* stored, bool complement) {
    unsigned char computed[3];
    Pack512(HammingParityOf(data, 512), complement, computed);
    uint32_t bit = 0;
    HAMMING_CHECK_E r = EccSyndrome3(stored, computed, &bit);
    if (r == HAMMING_DATA_BIT) data[bit / 8] ^= uint8_t(1u << (bit % 8));
    return r;
}
