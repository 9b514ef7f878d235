#include "ecc/WordHammingEcc.h"

#include "ecc/HammingEcc.h"

int ECC_Hamming_3BYTE(const unsigned char* data, unsigned char* out, unsigned char type) {
    if (!data || !out || (type != 1 && type != 2)) return -1;
    // Everything follows from the byte parities: a word's bit positions 0-7
    // are the bit positions of its two bytes, bit 3 of a position says which
    // byte it is in, and word index bit n is byte index bit n + 1.
    HammingParity p = HammingParityOf(data, 512);
    uint32_t lp = HammingLineBits(p, 9);
    uint32_t cp = HammingColumnBits(p.column);
    uint32_t even_bytes = lp & 1, odd_bytes = lp >> 1 & 1;
    // The high byte of a word is the odd-indexed byte on an 8-bit bus, the
    // even-indexed one on a 16-bit bus.
    uint32_t hi = type == 1 ? odd_bytes : even_bytes;
    uint32_t lo = type == 1 ? even_bytes : odd_bytes;
    uint32_t cps = (cp >> 1 & 1) | (cp >> 3 & 1) << 1 | (cp >> 5 & 1) << 2 | hi << 3;
    uint32_t cpc = (cp & 1) | (cp >> 2 & 1) << 1 | (cp >> 4 & 1) << 2 | lo << 3;
    uint32_t lps = 0, lpc = 0;
    for (uint32_t n = 0; n < 8; ++n) {
        lps |= (lp >> (2 * n + 3) & 1) << n;
        lpc |= (lp >> (2 * n + 2) & 1) << n;
    }
    out[0] = uint8_t((lpc & 0xF) << 4 | cpc);
    out[1] = uint8_t((lps & 0xF) << 4 | cps);
    out[2] = uint8_t((lps >> 4) << 4 | lpc >> 4);
    return 0;
}
