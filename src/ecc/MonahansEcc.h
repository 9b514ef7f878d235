// The two six-byte codes of a 512-byte unit that the Monahans relocation
// table page and the FlashFX block map with MarvelECC carry in their spare
// area. Pure functions: they read the unit, write six bytes, keep no state
// and never change their input (they work on copies).
#pragma once
#include <cstdint>

// Hamming-type code of 512 bytes read as 256 16-bit words, the even and the
// odd bit positions of the words coded as two lanes of 22 parities each,
// interleaved into 44 bits, not complemented:
//   type 1 (8-bit bus):  word m = data[2m] + 256 * data[2m+1]
//   type 2 (16-bit bus): word m = 256 * data[2m] + data[2m+1]
//   lane parities P0..P21 = CP0 CP2 CP4 LP0 LP2 .. LP14 CP1 CP3 CP5 LP1 .. LP15
//   V = sum of even-lane P_p * 2^(2p) + odd-lane P_p * 2^(2p+1)
//   ecc[i] = bits 8i .. 8i+7 of V, i = 0..5 (bits 44-47 are 0)
// Returns 0. A type other than 1 or 2, or a null pointer, is refused: -1 and
// nothing written.
int ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char type);

// Complemented Hamming code of 256 bytes into ecc[0..2]:
//   ecc[0] = NOT LP15..LP8, ecc[1] = NOT LP7..LP0, ecc[2] = NOT CP5..CP0 0 0
// (bit 7 first), so the two low bits of ecc[2] are always 1.
// Returns 0; -1 for a null pointer (nothing written).
int Compute256(const unsigned char* data, unsigned char* ecc);

// Exchanges bytes 2k and 2k+1 of a 256-byte buffer in place, k = 0..127.
// Returns 0; -1 for a null pointer.
int Byte256Swap(unsigned char* buf);

// Two `Compute256` codes, of the two 256-byte halves of the unit, each half
// taken with its bytes swapped in pairs (whatever the bus width):
// ecc[0..2] of bytes 0-255, ecc[3..5] of bytes 256-511.
// Returns 0; -1 for a null pointer (nothing written).
int ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);
