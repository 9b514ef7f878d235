// The complemented Hamming codes of the i.MX boot-block and table schemes, for
// 528-byte sectors (512 data bytes, 16 spare bytes): a 24-bit code of the data
// and a 10-bit code of the first three spare bytes. As stored by the callers:
// `make_ecc_512byte` of the data at sector bytes 518 (bits 0-7), 519 (8-15),
// 520 (16-23); `make_ecc_3byte` of sector bytes 512-514 at 521 (bits 0-7) and
// 522 (bits 8-15). Pure functions; no state, input unchanged.
#pragma once
#include <cstdint>

// Value returned for a null pointer: no code has bits above 23 set.
constexpr uint32_t kImxEccRefused = 0xFFFFFFFFu;

// 24-bit code of 512 bytes, every bit complemented:
//   bits 0-15 NOT LP2 .. NOT LP17, bits 16-21 NOT CP0 .. NOT CP5,
//   bit 22 NOT LP0, bit 23 NOT LP1
uint32_t make_ecc_512byte(const unsigned char* data);

// The same 24 bits from 256 16-bit word values, word m holding byte 2m in
// its low half and byte 2m+1 in its high half: equal to `make_ecc_512byte`
// of those bytes.
uint32_t make_ecc_256word(const unsigned short* words);

// 10-bit code of three bytes (bits 10-15 zero), every bit complemented:
//   bit 0 NOT LP2 (data[0], data[1]), bit 1 NOT LP3 (data[2]),
//   bits 2-7 NOT CP0 .. NOT CP5, bit 8 NOT LP0 (data[0], data[2]),
//   bit 9 NOT LP1 (data[1])
uint32_t make_ecc_3byte(const unsigned char* data);

// bits[0..7] = bits 0..7 of the byte, bits[8] = their XOR. Returns 0; -1 for a
// null pointer.
int parity_code(unsigned char byte, uint32_t* bits);
