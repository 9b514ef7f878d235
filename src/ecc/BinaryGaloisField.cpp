/*
 * Each field is built by repeated table-free multiplication by alpha, which fills the power and
 * log tables that the later lookups read. Multiply needs only the polynomial and a nonzero size,
 * so the constructor can call it while those tables are still incomplete.
 */
#include "ecc/BinaryGaloisField.h"

namespace {

constexpr uint32_t kPrimitive[17] = {
    0x0,   0x0,   0x7,   0xB,    0x13,   0x25,   0x43,   0x89,    0x11D,
    0x211, 0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B,
};

}  // namespace

uint32_t BinaryGaloisField::PrimitivePolynomial(uint32_t m) { return m <= 16 ? kPrimitive[m] : 0; }

int BinaryGaloisField::Order(uint32_t x) {
    int order = 0;
    while (x >>= 1) ++order;
    return order;
}

BinaryGaloisField::BinaryGaloisField(uint32_t m)
    : m_polynomial(PrimitivePolynomial(m)), m_primitive(2), m_size(0) {
    if (m_polynomial == 0) return;
    m_size = 1u << m;
    m_element.resize(m_size);
    m_power.resize(m_size);
    m_log.resize(m_size);
    for (uint32_t i = 0; i < m_size; ++i) m_element[i] = uint16_t(i);
    m_power[0] = 1;
    m_log[0] = 0;
    // The last step, i = size-1, comes back round to 1, so m_log[1] changes from 0 to size-1.
    for (uint32_t i = 1; i < m_size; ++i) {
        m_power[i] = uint16_t(Multiply(m_power[i - 1], m_primitive));
        m_log[m_power[i]] = uint16_t(i);
    }
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
    if (m_size == 0) return 0;
    uint32_t product = 0;
    a &= 0xFFFF;
    for (int j = 0; a >> j; ++j)
        if ((a >> j) & 1) product ^= b << j;
    int p = Order(m_polynomial);
    // Clears the excess bits from the top down; each XOR touches only bit j and lower ones. With m
    // = 4, 8 * 2 = 16 becomes 16 ^ 0x13 = 3.
    for (int j = Order(product); j >= p; --j)
        if ((product >> j) & 1) product ^= m_polynomial << (j - p);
    return product;
}

uint32_t BinaryGaloisField::AlphaFromIndex(int i) const {
    if (m_size == 0) return 0;
    int n = int(m_size - 1);
    int r = i % n;
    // The C++ remainder keeps the sign of i: for m = 4, i = -1 gives -1, then 14.
    if (r < 0) r += n;
    return m_power[r];
}

uint32_t BinaryGaloisField::Evaluate(const uint16_t* c, size_t count, uint32_t x) const {
    if (m_size == 0) return 0;
    uint32_t v = 0;
    // Zero has no logarithm, so it can't go through the loop below; only the constant term is
    // left.
    if (x == 0) return count ? c[count - 1] : 0;
    uint32_t e = Log(x);
    for (size_t i = 0; i < count; ++i) v = MulAlpha(v, e) ^ c[i];
    return v;
}
