// Single-error-correcting line/column Hamming codes (the SmartMedia type) that
// schemes store in the spare area of the pages they write themselves.
//
// Terms, for a block of 2^n bytes (byte index i, bit 0..7 within a byte):
//   LP(2k)   parity of all bits of the bytes whose index has bit k clear
//   LP(2k+1) parity of all bits of the bytes whose index has bit k set
//   CP0 bits 0,2,4,6  CP1 bits 1,3,5,7  CP2 bits 0,1,4,5  CP3 bits 2,3,6,7
//   CP4 bits 0-3      CP5 bits 4-7      (of every byte of the block)
//
// All routines are table- or word-driven, allocate nothing and keep no state
// other than the documented `ecc_gen` result.
#pragma once
#include <cstddef>
#include <cstdint>

// The raw parities of a block, from which every packing below is made.
//   column  XOR of all bytes of the block (CPn are parities of its masks)
//   odd     bit k = LP(2k+1): XOR of the indices of the bytes of odd parity
//   even    bit k = LP(2k):   the same for the complemented indices
// Only bits 0 .. n-1 of odd/even are meaningful.
struct HammingParity {
    uint8_t column;
    uint32_t odd;
    uint32_t even;
};

// Parities of `len` bytes (at most 2^16; 2^n for the codes above, though any
// length works). A multiple of 8 takes the word-wide path. The other packings
// of these parities (24-bit sector codes, 256-byte codes, codes of a few
// spare bytes) are built from this.
HammingParity HammingParityOf(const uint8_t* data, size_t len);

// Column parity bits CP0..CP5 in bits 0..5, from the XOR of all bytes.
uint8_t HammingColumnBits(uint8_t column);

// Line parities LP0 .. LP(2n-1) in bits 0 .. 2n-1 (LP(j) in bit j), n index
// bits (n <= 16).
uint32_t HammingLineBits(const HammingParity& p, uint32_t n);

// XOR of the bit addresses 8 * i + c (c = bit 0..7 within byte i) of all set
// bits of the block: bits 0-2 are CP1, CP3, CP5 and bits 3 up the index bits
// of `odd`.
uint32_t HammingBitAddress(const HammingParity& p);

// Result of `EccGen3` and `make_ecc_512`: [0] = LP7..LP0, [1] = LP15..LP8,
// [2] = CP5..CP0 LP17 LP16 (bit 7 first). Copy it before the next call.
extern unsigned char ecc_gen[3];

// Code of 512 bytes into `ecc_gen`; every bit inverted when complement is true
// (the complemented form is the one an erased page carries: FF FF FF).
void EccGen3(const unsigned char* data, bool complement);

// Plain code of 512 bytes into `ecc_gen`, byte i of the block counted as byte
// i XOR 3 (the block read as little-endian 32-bit words on a big-endian CPU).
void make_ecc_512(const unsigned char* data);

// Complemented `EccGen3` code into out[0..2]; `ecc_gen` is left untouched.
void EccGen_S(const unsigned char* data, unsigned char* out);

// De-interleaves 256 16-bit units (512 bytes, in memory order) into two
// 256-byte streams: each unit's first byte P and second byte Q give
//   odd[u]  = bits 1,3,5,7 of P in bits 0-3, bits 1,3,5,7 of Q in bits 4-7
//   even[u] = bits 0,2,4,6 of P in bits 0-3, bits 0,2,4,6 of Q in bits 4-7
// Returns 0.
int stream_split(const unsigned char* units, unsigned char* odd, unsigned char* even);
int stream_split(const unsigned short* words, unsigned char* odd, unsigned char* even);

// 16-byte spare image with the (plain) codes of the two 256-byte blocks a and
// b, interleaved bit by bit (a's bit above b's): bytes 0-7 and 14-15 = 0xFF,
// bytes 8-13 the parities, bits 7-4 of byte 12 = 0.
void yaffs_ECCCalculate(const unsigned char* a, const unsigned char* b, unsigned char* out);

// `stream_split` of a 512-byte page, then `yaffs_ECCCalculate` with the odd
// stream as a and the even stream as b, into out[0..15].
void EccGen_QZR8K(const unsigned short* words, unsigned char* out);
void EccGen_QZR8K(const unsigned char* units, unsigned char* out);

// Verdict of comparing a stored 3-byte `EccGen3` code with the code of the
// data as read (both plain or both complemented).
enum HAMMING_CHECK_E {
    HAMMING_CLEAN = 0,          // codes equal
    HAMMING_DATA_BIT = 1,       // one data bit flipped; *bit = 8 * byte + bit
    HAMMING_CODE_BIT = 2,       // one bit of the stored code itself flipped
    HAMMING_UNCORRECTABLE = 3,  // more than one bit differs
};

// Classifies the syndrome stored XOR computed of a 512-byte `EccGen3` code.
// `bit` (may be null) receives the flipped data bit for HAMMING_DATA_BIT.
HAMMING_CHECK_E EccSyndrome3(const unsigned char* stored, const unsigned char* computed,
                             uint32_t* bit);

// Computes the code of 512 data bytes, compares it with `stored` and, for a
// single flipped data bit, corrects it in place. Returns the verdict.
HAMMING_CHECK_E EccCorrect3(unsigned char* data, const unsigned char* stored, bool complement);
