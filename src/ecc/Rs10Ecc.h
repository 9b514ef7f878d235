// Reed-Solomon code RS(520, 512) over GF(2^10) of the mixed-style bad-block
// map pages: each 512-byte data part of a 528-byte chunk is one code word
// whose eight 10-bit parity symbols are stored as 10 bytes (spare bytes 6-15).
//
// Code: field polynomial x^10 + x^3 + 1 (0x409), alpha = 2, generator
// g(x) = (x + alpha)(x + alpha^2) ... (x + alpha^8); t = 4.
//
// Bit and byte order:
//   - Data byte D[0] is the coefficient of x^519, D[511] that of x^8 (data
//     symbols are the byte values 0..255).
//   - P[0..7] = D(x) * x^8 mod g(x), P[i] the coefficient of x^i.
//   - The 80 bits P[0] (stream bits 0-9), P[1] (10-19), ..., P[7] (70-79),
//     each symbol least significant bit first, are cut into 10 bytes, byte b
//     = stream bits 8b .. 8b+7 with bit 8b as its bit 0. Not complemented.
//
// An Rs10Ecc object is set up once (the scheme holds it as a member) and then
// used read-only; it is copyable.
#pragma once
#include <array>
#include <cstdint>

#include "ecc/BinaryGaloisField.h"

class Rs10Ecc {
  public:
    static constexpr int kDataBytes = 512;
    static constexpr int kParityBytes = 10;

    Rs10Ecc();

    // Ten parity bytes of 512 data bytes.
    void Encode(const unsigned char* data, unsigned char* parity) const;

    // The read-back check: encodes the data again and compares with the ten
    // stored bytes. True when they are equal.
    bool Check(const unsigned char* data, const unsigned char* parity) const;

    // The syndromes s[i-1] = c(alpha^i), i = 1..8, of the code word formed by
    // the data and the ten parity bytes; all 0 for a valid code word.
    void Syndromes(const unsigned char* data, const unsigned char* parity, uint16_t* s) const;

    uint32_t CodeLength() const { return m_n; }          // n = 520
    uint32_t DataLength() const { return m_k; }          // k = 512
    uint32_t CorrectableSymbols() const { return m_t; }  // t = 4
    // Generator coefficient of x^i, i = 0..8 (g[8] = 1).
    uint32_t Generator(int i) const { return m_g[i]; }
    const BinaryGaloisField& Field() const { return m_field; }

    // Packs P[0..7] into ten bytes, and back.
    static void PackParity(const uint16_t* p, unsigned char* out);
    static void UnpackParity(const unsigned char* in, uint16_t* p);

  private:
    uint32_t m_n;
    uint32_t m_k;
    uint32_t m_t;
    std::array<uint32_t, 9> m_g;
    BinaryGaloisField m_field;
    ReedSolomonEncoder<8> m_encoder;
};
