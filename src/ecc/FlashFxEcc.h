// The software ECC of the FlashFX block-map pages: the complemented line and
// column parities of a block of bytes. Pure, no state.
#pragma once
#include <cstdint>

// Code of `count` bytes (1 .. 8192; 512 in every caller):
//   bits 0-5       NOT CP0 .. NOT CP5
//   bit 6 + 2k     NOT LP(2k)      k = 0..12
//   bit 7 + 2k     NOT LP(2k+1)
// For 512 bytes the code proper is bits 0-23; bits 25, 27, 29, 31 are then 1
// and bits 24, 26, 28, 30 the complement of the parity of the whole block.
// A null pointer, a count of 0 or one above 8192 gives 0 (no code of up to
// 4096 bytes is 0: its bit 31, NOT LP25, is always 1).
uint32_t DclEccGenerate(const unsigned char* data, unsigned int count);

// The three bytes a block-map page stores for a 512-byte unit's code e:
// (e >> 14) & 0xFF, (e >> 6) & 0xFF, ((e << 2) | 3) & 0xFF, i.e. NOT LP8..15,
// NOT LP0..7, NOT CP5..CP0 1 1 (NOT LP16, LP17 are not kept).
void DclEccStoreBytes(uint32_t e, unsigned char* out);
