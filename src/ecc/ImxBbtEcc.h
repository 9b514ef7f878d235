// The 8-byte BCH code of the i.MX51 flash bad-block table pages (binary BCH,
// t = 4 over GF(2^13), x^13 + x^4 + x^3 + x + 1): over the first 520 bytes of
// a table page (table, pattern and version).
#pragma once
#include <cstdint>

// The t = 4 generator, degree 52, as the scheme stores it: character k is g_k.
extern const char kBch13T4Generator[];

// Eight code bytes of 520 data bytes:
//   message: 260 words w_i = data[2i] + 256 * data[2i+1], each from bit 15
//            down to bit 0, every bit complemented (4160 bits)
//   parity:  R(x) = m(x) * x^52 mod g(x), the first message bit the highest
//            power
//   packing: P_0..P_11 = 1, P_(12+k) = NOT R_k, V = sum P_j 2^j;
//            out = V bits 48-55, 56-63, 32-39, 40-47, 16-23, 24-31, 0-7, 8-15
// 520 bytes of 0xFF give FF x 8. Returns 0; -1 for a null pointer.
int ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out);
