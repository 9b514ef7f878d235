#include "ecc/ImxHammingEcc.h"

#include "ecc/HammingEcc.h"

uint32_t make_ecc_512byte(const unsigned char* data) {
    if (!data) return kImxEccRefused;
    HammingParity p = HammingParityOf(data, 512);
    uint32_t lp = HammingLineBits(p, 9);
    uint32_t v = (lp >> 2 & 0xFFFF) | uint32_t(HammingColumnBits(p.column)) << 16 | (lp & 3) << 22;
    return ~v & 0xFFFFFF;
}

uint32_t make_ecc_256word(const unsigned short* words) {
    if (!words) return kImxEccRefused;
    unsigned char bytes[512];
    for (int m = 0; m < 256; ++m) {
        bytes[2 * m] = uint8_t(words[m]);
        bytes[2 * m + 1] = uint8_t(words[m] >> 8);
    }
    return make_ecc_512byte(bytes);
}

uint32_t make_ecc_3byte(const unsigned char* data) {
    if (!data) return kImxEccRefused;
    HammingParity p = HammingParityOf(data, 3);
    uint32_t lp = HammingLineBits(p, 2);
    uint32_t v = (lp >> 2 & 3) | uint32_t(HammingColumnBits(p.column)) << 2 | (lp & 3) << 8;
    return ~v & 0x3FF;
}

int parity_code(unsigned char byte, uint32_t* bits) {
    if (!bits) return -1;
    uint32_t x = 0;
    for (int k = 0; k < 8; ++k) {
        bits[k] = (byte >> k) & 1u;
        x ^= bits[k];
    }
    bits[8] = x;
    return 0;
}
