// Line/column parity code of a short block (up to 128 bytes, seven index
// bits), packed into 24 bits of a 32-bit value, not complemented:
//   bits 0-13   LP0 .. LP13 (LPn as for the Hamming codes, HammingEcc.h)
//   bits 16-21  CP0 .. CP5
// With len <= 4 only LP0-LP3 are formed; LP4-LP13 stay 0. Callers store the
// value as four bytes, most significant first: 0, CP byte, LP8-13, LP0-7.
// The routine keeps no state and is re-entrant.
#pragma once
#include <cstdint>

uint32_t tools_calculate_ecc(const unsigned char* data, unsigned char len);
