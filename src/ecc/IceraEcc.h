// The two codes of the ICERA header blocks: the header checksum of page 0 and
// the per-fragment code of every 528-byte fragment of pages 0 and 1. Pure
// functions, no state.
#pragma once
#include <cstdint>

// Checksum of `len` header bytes (56 in the scheme): over the len / 4 whole
// groups b0 b1 b2 b3, sum += (b1 << 16) | (b0 << 8) | b2 modulo 2^32 (b3 is
// not used); then while sum >= 0x10000, sum = (sum & 0xFFFF) | (sum >> 16)
// (an OR, as the target computes it); result ~sum. A null pointer or a
// negative len counts as no group: 0xFFFFFFFF.
uint32_t CalculateChecksumI4(const unsigned char* data, int32_t len);

// Code of the len / 4 * 4 bytes of a fragment (528 in the scheme):
//   P = XOR of the indices of the bytes with an odd number of 1 bits
//   X = XOR of all bytes, bits x0..x7
//   c0 = x0^x1^x5^x6^x7, c1 = x1^x3^x4^x7, c2 = x0^x1^x2^x4^x6,
//   c3 = x0^x2^x3^x5
//   result = P << 4 | c3 << 3 | c2 << 2 | c1 << 1 | c0
// A single 1 bit in bit k of byte j gives (j << 4) | C_k with C = D 7 C A 6 9
// 5 3. A null pointer or a len above 65536 is refused: 0xFFFFFFFF (a code
// never exceeds 20 bits).
uint32_t mphalnand_ECCCalculate(const unsigned char* data, uint32_t len);

constexpr uint32_t kIceraFragmentBytes = 528;

// Location of the code of fragment s on a page of `main_bytes` main bytes:
// main_bytes + 8 + 16 s (low byte there, high byte after it).
inline uint32_t IceraFragmentCodeOffset(uint32_t main_bytes, uint32_t s) {
    return main_bytes + 8 + 16 * s;
}

// Writes the code of every whole fragment s = 0 .. page_bytes / 528 - 1 of a
// page in byte order, in ascending s: its two code bytes are first set to 0,
// then the code of the fragment is stored there (so a location inside a later
// fragment is covered by that fragment's code with its final value).
// Returns 0; -1 for a null page or a code location that does not lie inside
// the page (nothing written).
int IceraFragmentCodesWrite(unsigned char* page, uint32_t page_bytes, uint32_t main_bytes);

// Checks a page read back: in ascending s, the stored code is compared with
// the code of the fragment taken with its own location as zero. Returns the
// number of the first fragment that does not match, -1 when all match, or -2
// for a null page or a code location outside the page. The page is left as it
// was.
int IceraFragmentCodesCheck(unsigned char* page, uint32_t page_bytes, uint32_t main_bytes);
