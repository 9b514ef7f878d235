// Arithmetic in GF(2^m), m = 2..16, for the Reed-Solomon and BCH codes.
//
// Elements are the integers 0 .. 2^m - 1 (bit j = coefficient of x^j); the
// primitive element alpha is 2 (the element x). The tables follow the layout
// the table-page codes rely on:
//   power table  entry i = alpha^i for i = 0 .. size-2, entry size-1 = 1
//   log table    entry alpha^i = i for i = 1 .. size-1, so entry 1 holds
//                size-1 (which is 0 modulo size-1); entry 0 has no meaning
//   element table entry i = i
// The object is an ordinary copyable value; its tables (3 * 2^m 16-bit
// entries, 6 KB for m = 10) live on the heap and are built once by the
// constructor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class BinaryGaloisField {
  public:
    // Field of degree m with the primitive polynomial of PrimitivePolynomial(m).
    // A degree outside 2..16 gives an empty field (Size() 0), on which every
    // operation answers 0.
    explicit BinaryGaloisField(uint32_t m = 10);

    // Primitive polynomial used for degree m (0x409 for m = 10); 0 for a
    // degree without one (0, 1 and above 16).
    static uint32_t PrimitivePolynomial(uint32_t m);

    // Index of the highest set bit of x; 0 for x = 0 and for x = 1.
    static int Order(uint32_t x);

    // Carry-less product of the low 16 bits of a with b, reduced by the field
    // polynomial bit by bit (needs no table). Below Size() for operands below
    // Size().
    uint32_t Multiply(uint32_t a, uint32_t b) const;

    // alpha^i for any i, negative ones included (alpha^-1 = alpha^(size-2)).
    uint32_t AlphaFromIndex(int i) const;

    // Table-driven product; equal to Multiply for field elements.
    uint32_t Mul(uint32_t a, uint32_t b) const {
        if (a == 0 || b == 0) return 0;
        return m_power[(uint32_t(m_log[a]) + m_log[b]) % (m_size - 1)];
    }
    // a * alpha^e for a field element a and 0 <= e.
    uint32_t MulAlpha(uint32_t a, uint32_t e) const {
        if (a == 0) return 0;
        return m_power[(m_log[a] + e) % (m_size - 1)];
    }
    // Logarithm of a nonzero element, in 0 .. size-2.
    uint32_t Log(uint32_t x) const { return m_log[x] % (m_size - 1); }

    // Value at x of the polynomial c[0] * x^(count-1) + ... + c[count-1]
    // (highest degree first), by Horner's rule.
    uint32_t Evaluate(const uint16_t* c, size_t count, uint32_t x) const;

    uint32_t Polynomial() const { return m_polynomial; }
    uint32_t PrimitiveElement() const { return m_primitive; }
    uint32_t Size() const { return m_size; }
    uint32_t Degree() const { return uint32_t(Order(m_size)); }
    const uint16_t* ElementTable() const { return m_element.data(); }
    const uint16_t* PowerTable() const { return m_power.data(); }
    const uint16_t* LogTable() const { return m_log.data(); }

  private:
    uint32_t m_polynomial;
    uint32_t m_primitive;
    uint32_t m_size;
    std::vector<uint16_t> m_element;
    std::vector<uint16_t> m_power;
    std::vector<uint16_t> m_log;
};

// Table-driven Reed-Solomon encoder (systematic division by a monic generator
// of NROOTS roots) over a BinaryGaloisField: one row of NROOTS products per
// feedback value, built once, so a symbol costs NROOTS lookups and XORs.
template <unsigned NROOTS>
class ReedSolomonEncoder {
  public:
    // g[0 .. NROOTS-1]: the generator's coefficients of x^0 .. x^(NROOTS-1);
    // the coefficient of x^NROOTS is 1.
    ReedSolomonEncoder(const BinaryGaloisField& field, const uint32_t* g)
        : m_rows(size_t(field.Size()) * NROOTS) {
        for (uint32_t f = 0; f < field.Size(); ++f)
            for (unsigned j = 0; j < NROOTS; ++j)
                m_rows[f * NROOTS + j] = uint16_t(field.Mul(f, g[j]));
    }

    // Shifts one message symbol (highest degree first) through the division
    // register r[0 .. NROOTS-1], r[j] the remainder's coefficient of x^j. A
    // register that starts at 0 ends with the remainder of M(x) * x^NROOTS.
    void Feed(uint16_t* r, uint32_t symbol) const {
        const uint16_t* row = &m_rows[size_t(symbol ^ r[NROOTS - 1]) * NROOTS];
        for (unsigned j = NROOTS - 1; j > 0; --j) r[j] = uint16_t(r[j - 1] ^ row[j]);
        r[0] = row[0];
    }

  private:
    std::vector<uint16_t> m_rows;
};
