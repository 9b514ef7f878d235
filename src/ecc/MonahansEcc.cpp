#include "ecc/MonahansEcc.h"

#include <cstring>

#include "ecc/HammingEcc.h"

namespace {

// The 22 parities of one lane of 256 rows in the order P0..P21: the
// even-numbered ones (CP0 CP2 CP4 LP0 LP2 .. LP14), then the odd-numbered.
uint32_t LaneBits(const uint8_t* rows) {
    HammingParity p = HammingParityOf(rows, 256);
    uint32_t cp = HammingColumnBits(p.column);
    uint32_t even = (cp & 1) | (cp >> 2 & 1) << 1 | (cp >> 4 & 1) << 2 | (p.even & 0xFF) << 3;
    uint32_t odd = (cp >> 1 & 1) | (cp >> 3 & 1) << 1 | (cp >> 5 & 1) << 2 | (p.odd & 0xFF) << 3;
    return even | odd << 11;
}

}  // namespace

int ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char type) {
    if (!data || !ecc || (type != 1 && type != 2)) return -1;
    // Put each word's low byte first, so that stream_split gathers the even
    // and odd bits of word m into the rows e[m] and o[m].
    uint8_t units[512];
    if (type == 1) {
        std::memcpy(units, data, 512);
    } else {
        for (int m = 0; m < 256; ++m) {
            units[2 * m] = data[2 * m + 1];
            units[2 * m + 1] = data[2 * m];
        }
    }
    uint8_t odd[256], even[256];
    stream_split(units, odd, even);
    uint64_t e = LaneBits(even);
    uint64_t o = LaneBits(odd);
    uint64_t v = 0;
    for (int p = 0; p < 22; ++p) v |= (e >> p & 1) << (2 * p) | (o >> p & 1) << (2 * p + 1);
    for (int i = 0; i < 6; ++i) ecc[i] = uint8_t(v >> (8 * i));
    return 0;
}

int Compute256(const unsigned char* data, unsigned char* ecc) {
    if (!data || !ecc) return -1;
    HammingParity p = HammingParityOf(data, 256);
    uint32_t lp = HammingLineBits(p, 8);
    ecc[0] = uint8_t(~(lp >> 8));
    ecc[1] = uint8_t(~lp);
    ecc[2] = uint8_t(~(uint32_t(HammingColumnBits(p.column)) << 2));
    return 0;
}

int Byte256Swap(unsigned char* buf) {
    if (!buf) return -1;
    for (int k = 0; k < 128; ++k) {
        unsigned char t = buf[2 * k];
        buf[2 * k] = buf[2 * k + 1];
        buf[2 * k + 1] = t;
    }
    return 0;
}

int ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
    if (!data || !ecc) return -1;
    for (int h = 0; h < 2; ++h) {
        unsigned char half[256];
        std::memcpy(half, data + 256 * h, 256);
        Byte256Swap(half);
        Compute256(half, ecc + 3 * h);
    }
    return 0;
}
