// Codes made of the bit addresses of the set bits of a block: bit address
// a = 8 * byte index + bit index (bit 0 = least significant). O is the XOR of
// the addresses of all set bits (bit i of O = parity of the set bits whose
// address has bit i set); E is the same over the complemented addresses (bit i
// clear). One flipped bit changes O by its own address and E by the
// complement of it. Neither code is complemented: all 0x00 and all 0xFF blocks
// give 0. Pure functions, no state.
#pragma once
#include <cstdint>

// ---- 22-bit code of 256-byte chunks (the KVQ table pages) ----------------

// O and E of a 256-byte chunk (11 address bits) as four bytes:
// out = O low, O high, E low, E high (bits 11-15 of both are 0).
// Returns 0; -1 for a null pointer (nothing written).
int BitAddressCode22(const unsigned char* chunk, unsigned char* out);

// The codes of the eight 256-byte chunks of main[0..2047] into the spare area:
// chunk j at spare offset 8 + 16 * (j / 2) + 4 * (j % 2), i.e. bytes 8-15 of
// each of the first four 16-byte spare sections; every other spare byte is
// left alone. Returns 0; -1 for a null pointer or a spare area of fewer than
// 64 bytes (nothing written).
int BitAddressCode22Spare(const unsigned char* main, unsigned char* spare, uint32_t spare_bytes);

// ---- 32-bit code of 512-byte sectors (the Vandrel relocation table) --------

// P' * 65536 + P over 512 bytes (12 address bits): P = O, P' = E. A single
// set bit at address a gives (a XOR 0xFFF) * 65536 + a. A null pointer
// gives 0xFFFFFFFF (bits 12-15 of a code are always 0).
uint32_t BitAddressCode32(const unsigned char* data);

// The CRC byte and the 32-bit code of a relocation-table sector, both over a
// copy of the 512 sector bytes with the bytes of every 4-byte group reversed
// (copy byte 4j + i = sector byte 4j + 3 - i):
//   crc  = low byte of CRC-16/MCRF4XX of the copy
//   code = `BitAddressCode32` of the copy
// Returns 0; -1 for a null pointer (nothing written).
int GenerateECCandCRC_512(const unsigned char* sector, uint8_t* crc, uint32_t* code);

// The 16-byte spare section of a coded sector: byte 0 = 0x00, bytes 1-3 =
// the CRC byte three times, bytes 4-15 = the 32-bit code three times, each
// low byte first. Returns 0; -1 for a null pointer (nothing written).
int GenerateECCandCRC_512Section(const unsigned char* sector, unsigned char* section);
