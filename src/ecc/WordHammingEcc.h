// Word-wise 24-bit Hamming code of one 512-byte sector read as 256 16-bit
// words, as the Brevant table pages carry it: 8 column parities over the 16
// bit positions of a word and 16 line parities over the 256 word indices,
// not complemented (all 0x00 and all 0xFF both give 00 00 00).
#pragma once
#include <cstdint>

// type 1 (8-bit bus): word w = data[2w+1] * 256 + data[2w]; type 2 (16-bit
// bus): word w = data[2w] * 256 + data[2w+1]. With X the XOR of all words and
// p[w] the parity of word w, for n = 0..3: CPn / CPn' = parity of the bits k
// of X with bit n of k set / clear; for n = 0..7: LPn / LPn' = XOR of p[w]
// over the w with bit n set / clear. Output, bit 7 first:
//   out[0] = LP3' LP2' LP1' LP0' CP3' CP2' CP1' CP0'
//   out[1] = LP3  LP2  LP1  LP0  CP3  CP2  CP1  CP0
//   out[2] = LP7  LP6  LP5  LP4  LP7' LP6' LP5' LP4'
// Returns 0. Another type, or a null pointer, is refused: -1, nothing written.
int ECC_Hamming_3BYTE(const unsigned char* data, unsigned char* out, unsigned char type);
