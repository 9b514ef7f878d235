// Reed-Solomon code of the NAND flash controller's 528-byte sector (512 data
// bytes, 7 free spare bytes, 9 code bytes), as the flash bad-block table
// pages carry it.
//
// Code: GF(2^9), field polynomial x^9 + x^4 + 1 (0x211), alpha = 2;
// generator g(x) = (x + alpha)(x + alpha^2) ... (x + alpha^8); corrects four
// 9-bit symbol errors (this system only encodes and checks).
//
// Bit and byte order:
//   - The 519 message bytes are complemented and read as one bit stream, bit 0
//     of byte 0 first, cut into 9-bit symbols (first stream bit = symbol bit
//     0): 461 full symbols and a 462nd with the last 3 bits in bits 0-2. The
//     first symbol is the highest power.
//   - The remainder r7 x^7 + ... + r0 is packed r7 first, each symbol bit 0
//     first, into 72 bits = 9 bytes (bit 0 of the first byte first), which are
//     complemented and stored at sector bytes 519-527.
//   So an erased sector (528 bytes 0xFF) is a valid code word.
#pragma once
#include <array>
#include <cstdint>

class NfcRsEcc {
  public:
    static constexpr int kSectorBytes = 528;
    static constexpr int kMessageBytes = 519;
    static constexpr int kCodeBytes = 9;

    // dec2gf[i] = alpha^i (i = 0 .. 510), dec2gf[511] = 1;
    // gf2dec[v] = log v (v = 2 .. 511), gf2dec[1] = 511, gf2dec[0] = 0.
    static const std::array<int32_t, 512> dec2gf;
    static const std::array<int32_t, 512> gf2dec;

    // Logarithms of the generator's coefficients g0 .. g7 (g8 = 1).
    static const int kGeneratorLog[8];

    // Code of the first 519 bytes of `in` (512 data bytes and the 7 free spare
    // bytes) into out[7 .. 15]; out[0 .. 6] are not touched, nor is any input
    // byte past the 519th. `out` is typically sector + 512. Returns 0.
    static int calc_ecc(const unsigned char* in, unsigned char* out);

    // Packs the parity symbols symbols[0 .. 7] (symbols[k] = coefficient of
    // x^k, the last one first) into nine bytes and stores them complemented at
    // buffer[519 .. 527] (buffer = the 528-byte sector). Only pack_only = 0
    // and pairs = 4 are supported; other arguments return -1 and write
    // nothing. Returns 0.
    static int calc_spare(char pack_only, int pairs, unsigned int* symbols, unsigned char* buffer);

    // The eight syndromes s[i-1] = c(alpha^i), i = 1..8, of the 528-byte
    // sector read as a code word (message symbols, then r7 .. r0).
    static void Syndromes(const unsigned char* sector, uint16_t* s);

    // True when the 528-byte sector is a valid code word (all syndromes 0).
    static bool IsCodeword(const unsigned char* sector);
};
