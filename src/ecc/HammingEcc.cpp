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

void Pack512(const HammingParity& p, bool complement, unsigned char* out) {
    uint32_t lp = HammingLineBits(p, 9);
    uint32_t code = lp | uint32_t(HammingColumnBits(p.column)) << 18;
    if (complement) code = ~code;
    out[0] = uint8_t(code);
    out[1] = uint8_t(code >> 8);
    out[2] = uint8_t(code >> 16);
}

}  // namespace

uint32_t HammingLineBits(const HammingParity& p, uint32_t n) {
    uint32_t lp = 0;
    for (uint32_t k = 0; k < n && k < 16; ++k) {
        lp |= ((p.even >> k) & 1u) << (2 * k);
        lp |= ((p.odd >> k) & 1u) << (2 * k + 1);
    }
    return lp;
}

uint32_t HammingBitAddress(const HammingParity& p) {
    return p.odd << 3 | Parity8(p.column & 0xAA) | Parity8(p.column & 0xCC) << 1 |
           Parity8(p.column & 0xF0) << 2;
}

uint8_t HammingColumnBits(uint8_t x) {
    return uint8_t(Parity8(x & 0x55) | Parity8(x & 0xAA) << 1 | Parity8(x & 0x33) << 2 |
                   Parity8(x & 0xCC) << 3 | Parity8(x & 0x0F) << 4 | Parity8(x & 0xF0) << 5);
}

HammingParity HammingParityOf(const uint8_t* data, size_t len) {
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

// Four units at a time: each byte's even bits go to its low nibble and its
// odd bits to its high nibble (two swaps of bit pairs), then the nibbles of
// each unit's two bytes are joined and the units' results packed side by
// side. The eight bytes are assembled explicitly, so lane k is byte k on any
// host.
int stream_split(const unsigned char* units, unsigned char* odd, unsigned char* even) {
    constexpr uint64_t kNib = 0x0F0F0F0F0F0F0F0Full;
    // Built apart, so no store can be taken for a change to the units.
    uint8_t ev[256], od[256];
    for (int u = 0; u < 256; u += 4) {
        const uint64_t x = uint64_t(le32(units + 2 * u)) | uint64_t(le32(units + 2 * u + 4)) << 32;
        uint64_t t = (x ^ (x >> 1)) & 0x2222222222222222ull;
        uint64_t y = x ^ t ^ (t << 1);
        t = (y ^ (y >> 2)) & 0x0C0C0C0C0C0C0C0Cull;
        y ^= t ^ (t << 2);
        const auto pack = [](uint64_t lo) {
            uint64_t v = (lo | lo >> 4) & 0x00FF00FF00FF00FFull;
            v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
            return uint32_t(v | v >> 16);
        };
        put_le32(ev + u, pack(y & kNib));
        put_le32(od + u, pack(y >> 4 & kNib));
    }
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

void yaffs_ECCCalculate(const unsigned char* a, const unsigned char* b, unsigned char* out) {
    uint32_t pa = Bits256(a);
    uint32_t pb = Bits256(b);
    std::memset(out, 0xFF, 16);
    for (int byte = 0; byte < 6; ++byte) {
        uint32_t v = 0;
        for (int pair = 0; pair < 4; ++pair) {
            int src = kYaffsLayout[byte][pair];
            if (src == kZ) continue;
            uint32_t bits = ((pa >> src) & 1u) << 1 | ((pb >> src) & 1u);
            v |= bits << (6 - 2 * pair);
        }
        out[8 + byte] = uint8_t(v);
    }
}

void EccGen_QZR8K(const unsigned char* units, unsigned char* out) {
    unsigned char split[512];
    stream_split(units, split, split + 256);
    yaffs_ECCCalculate(split, split + 256, out);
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
