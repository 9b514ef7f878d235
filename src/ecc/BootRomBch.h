// The 16-error-correcting binary BCH code of the Boot ROM table page: GF(2^15)
// on x^15 + x + 1 (alpha = x), generator of degree 240 (the product of the
// minimal polynomials of alpha, alpha^3, ..., alpha^31), shortened to 2080
// data bytes and 30 parity bytes.
//
// `CalBootRomEcc` is the code the scheme stores; `BCH` is the arithmetic it is
// defined by (exponent-form field operations, polynomial product and the
// bit-serial GF(2) division), kept for checking and for readers of the
// table. The field and the generator are built once, on first use, in
// ordinary static storage (never in the scheme pool, never in a scheme
// object); everything here is then read-only and re-entrant.
#pragma once
#include <cstdint>

class BinaryGaloisField;

class BCH {
  public:
    // Exponent form: e stands for alpha^e (0 <= e <= 32766), kZero for 0.
    static constexpr int kZero = 32767;
    static constexpr int kParityBits = 240;
    static constexpr int kMessageBits = 16880;  // 16640 data bits + 240 zero bits
    static constexpr int kRoots = 240;

    // The shared instance (field tables and generator built on first use).
    static const BCH& Shared();

    // alpha^e as a 15-bit integer for e = 0..32766, 0 for e = kZero;
    // -1 for an e outside 0..32767.
    static int exp2IntConversion(int e);
    // Exponent form of an integer element (0 -> kZero); -1 outside 0..32767.
    int log(int x) const;
    // Exponent i of the roots of the generator (cyclotomic cosets of 1, 3,
    // ..., 31 in ascending order: 1, 2, 3, ..., 31744), i = 0..239; -1 for an
    // index past the table.
    static int root(int i);

    // Exponent-form product: kZero when a or b is kZero, else (a + b) mod 32767.
    // -1 when an argument lies outside 0..32767.
    int multiply(int a, int b) const;
    // Exponent-form sum; -1 when an argument lies outside 0..32767.
    int add(int a, int b) const;
    // product[0 .. degA + degB] = a(x) * b(x), coefficients in exponent form
    // (index = power). product may be a or b (the product is formed aside).
    // Returns 0; -1 for a negative degree, a null pointer or a coefficient
    // outside 0..32767 (product untouched).
    int polyMult(const int* a, int degA, const int* b, int degB, int* product) const;
    // remainder[0 .. degDivisor-1] = dividend(x) mod divisor(x) over GF(2)
    // (coefficients 0/1, index = power; divisor[degDivisor] is taken as 1 and
    // divisor[0] must be 1). Returns 0; -1 for degDivisor < 1, a negative
    // degDividend, a null pointer or divisor[0] != 1.
    static int findRemainderGF2(const int* dividend, int degDividend, const int* divisor,
                                int degDivisor, int* remainder);
    // parity[0..239] = message(x) mod g(x), message[0 .. 16879] (bits, index =
    // power). The bit-serial form of the code. Returns 0; -1 for a null pointer.
    int encode(const int* message, int* parity) const;

    // g(x): entry i = coefficient of x^i (0 or 1), i = 0..240.
    const int* Generator() const { return m_gen; }

  private:
    BCH();
    const BinaryGaloisField& m_field;
    int m_gen[kParityBits + 1];
};

// Parity of a table page: reads data[0..2079], writes ecc[0..29].
//   message: byte j bit k (bit 0 first) is the coefficient of x^(16879-8j-k)
//   parity:  message(x) mod g(x) (the data polynomial times x^240)
//   ecc[J] = sum over t = 0..7 of parity[8J + t] * 2^(7-t)
// (the lowest power in the most significant bit of each byte), not
// complemented. Table-driven; gives the bytes of the bit-serial `encode`.
// Returns 0; -1 for a null pointer (nothing written).
int CalBootRomEcc(const unsigned char* data, unsigned char* ecc);
