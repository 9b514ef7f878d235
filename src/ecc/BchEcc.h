// Binary BCH codes: a generic systematic encoder (division of a message bit
// stream by a binary generator polynomial, byte at a time through a table
// built once), the generator of a t-error-correcting BCH code over a
// BinaryGaloisField, and the 13-byte code of the partition table pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ecc/BinaryGaloisField.h"

// Remainder of M(x) * x^r modulo g(x) for a binary generator g of degree r
// (8 <= r <= 256, g_0 = g_r = 1). The first message bit is the highest power
// of M(x); read in the same direction, the parity continues the message as
// R_(r-1), R_(r-2), ..., R_0.
class BchEncoder {
  public:
    // Generator as the text the schemes store: r + 1 characters '0'/'1',
    // character k being g_k (lowest power first).
    explicit BchEncoder(const std::string& generator_text);
    // Generator as coefficients g[0 .. r], each 0 or 1.
    explicit BchEncoder(const std::vector<uint8_t>& generator);

    uint32_t Degree() const { return m_r; }

    // Division register, left-aligned: bit (32 * words - 1) of the register is
    // the coefficient of x^(r-1).
    struct Register {
        uint32_t w[8] = {};
    };

    // Shifts whole bytes into the register, each from its bit 7 (the higher
    // power) down to bit 0. The register starts as Register{}.
    void Update(Register& reg, const uint8_t* bytes, size_t n) const;
    // Shifts the low `count` bits of `bits` in, bit count-1 first.
    void UpdateBits(Register& reg, uint32_t bits, int count) const;

    // Remainder bit k (coefficient of x^k), k = 0 .. r-1.
    int RemainderBit(const Register& reg, uint32_t k) const;
    // Remainder packed coefficient-first: byte j bit i = coefficient of
    // x^(8j + i), (r + 7) / 8 bytes.
    void RemainderBytes(const Register& reg, uint8_t* out) const;
    bool IsZero(const Register& reg) const;

    // S bytes at a time over a register of some width; returns the bytes
    // taken (a multiple of S).
    using SlicedFn = size_t (*)(const uint64_t* table, uint32_t* reg, const uint8_t* bytes,
                                size_t n);

  private:
    uint32_t m_r;
    uint32_t m_words;
    SlicedFn m_sliced = nullptr;
    uint32_t m_gen[8];              // g(x) - x^r, left-aligned
    std::vector<uint32_t> m_table;  // 256 rows of m_words words
    // Degree 32 and up: four tables (eight from degree 64) of 256 rows of
    // (m_words + 1) / 2 64-bit halves.
    std::vector<uint64_t> m_sliced_table;

    void Init(const std::vector<uint8_t>& generator);
    void ShiftBit(Register& reg, uint32_t bit) const;
    void UpdateBytewise(Register& reg, const uint8_t* bytes, size_t n) const;
};

// Byte v with its bits in reverse order (bit 0 <-> bit 7), for feeding bytes
// least significant bit first.
uint8_t BitReversed(uint8_t v);

// The division the i.MX and PocketMory schemes share under this name.
using Bch13Ecc = BchEncoder;

// Generator of the binary BCH code of designed distance 2t + 1 over the field:
// the product of the distinct minimal polynomials of alpha, alpha^3, ...,
// alpha^(2t-1). Coefficients g[0 .. r], each 0 or 1.
std::vector<uint8_t> BchGenerator(const BinaryGaloisField& field, uint32_t t);

// Coefficient text of a binary polynomial, character k = g[k].
std::string BchGeneratorText(const std::vector<uint8_t>& g);

// The t = 8 generator over GF(2^13) (x^13 + x^4 + x^3 + x + 1), degree 104,
// as the schemes store it.
extern const char kBch13T8Generator[];

// 13-byte BCH code (GF(2^13), t = 8) of a 512-byte sector and its 3 free spare
// bytes, len = 515:
//   - working copy: bytes 2i and 2i+1 exchanged for i = 0..255, bytes 512
//     and 514 exchanged (the caller's bytes stay unchanged);
//   - message: the working bytes in order, each from bit 0 to bit 7, the
//     first bit the highest power;
//   - parity r(x) = m(x) * x^104 mod g(x), no initial value, no complement;
//     out[j] bit k = coefficient of x^(8j + k), j = 0..12.
// Any other len returns -1 and writes nothing; 0 otherwise.
int Ecc_13B_BCH(const unsigned char* data, unsigned char* out, int len);

// True when the 515 bytes and the 13 code bytes form a valid code word (the
// code word polynomial is divisible by g(x)).
bool Ecc_13B_BCH_IsCodeword(const unsigned char* data, const unsigned char* code);

// ---- i.MX51 boot-block sectors (t = 8) -------------------------------------------

// 14-byte code of a 524-byte sector (512 data bytes and 12 spare bytes):
//   message: 262 words w_i = data[2i] + 256 * data[2i+1], each from bit 15
//            down to bit 0, every bit complemented (4192 bits)
//   parity:  division by the t = 8 generator (kBch13T8Generator)
//   stream:  NOT R_103, ..., NOT R_0, then eight 1 bits (112 bits)
//   ecc[2j] = W_j & 0xFF, ecc[2j+1] = W_j >> 8, W_j = stream bits 16j ..
//            16j+15 from bit 15 down, j = 0..6 (ecc[12] is always 0xFF)
//   ecc[14] = ecc[15] = 0
// `ecc` must hold 16 bytes; callers keep ecc[0..13] (write into a temporary
// when the code goes straight into a page). 524 bytes of 0xFF give FF x 14.
// Returns 0; -1 for a null pointer (nothing written).
int ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc);

// ---- PocketMory spare data (53-bit parity) ----------------------------------------

// The generator of `enc_reg`: (x + 1) times the t = 4 generator over GF(2^13),
// degree 53; as a number with the coefficient of x^i in bit i.
constexpr uint64_t kPocketMoryGenerator = 0x3CF650C4FC8BFDull;

// Parity of len bytes, each most significant bit first (the first byte's
// bit 7 the highest power): m(x) * x^53 mod g(x), its 53 bits written most
// significant first into out[0..6] (the low 3 bits of out[6] are 0).
// Returns 0; -1 for a negative len or a null pointer (nothing written; data
// may be null when len is 0).
int enc_reg(int len, const unsigned char* data, unsigned char* out);

// The 7-byte remainder of f(x) * x^53 mod g(x) for one byte value f (0..255),
// packed as `enc_reg` packs its parity. Returns 0; -1 for an f above 255 or a
// null pointer.
int enc_mult(uint32_t f, unsigned char* out);
