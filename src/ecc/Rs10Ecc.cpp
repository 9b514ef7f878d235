#include "ecc/Rs10Ecc.h"

#include <cstring>

namespace {

// g(x) = (x + alpha^1) ... (x + alpha^8), low degree first, worked out on a
// copy of the field with the bit-serial product.
std::array<uint32_t, 9> BuildGenerator(const BinaryGaloisField& field) {
    std::array<uint32_t, 9> g{};
    g[0] = 1;
    for (int i = 1; i <= 8; ++i) {
        g[i] = 1;
        uint32_t root = field.AlphaFromIndex(i);
        for (int j = i - 1; j >= 1; --j) g[j] = field.Multiply(root, g[j]) ^ g[j - 1];
        g[0] = field.AlphaFromIndex(i * (i + 1) / 2);
    }
    return g;
}

}  // namespace

Rs10Ecc::Rs10Ecc()
    : m_n(520),
      m_k(512),
      m_t(4),
      m_g(BuildGenerator(BinaryGaloisField(10))),
      m_field(10),
      m_encoder(m_field, m_g.data()) {}

void Rs10Ecc::PackParity(const uint16_t* p, unsigned char* out) {
    for (int h = 0; h < 2; ++h) {
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint64_t(p[4 * h + i] & 0x3FF) << (10 * i);
        for (int b = 0; b < 5; ++b) out[5 * h + b] = uint8_t(v >> (8 * b));
    }
}

void Rs10Ecc::UnpackParity(const unsigned char* in, uint16_t* p) {
    for (int h = 0; h < 2; ++h) {
        uint64_t v = 0;
        for (int b = 0; b < 5; ++b) v |= uint64_t(in[5 * h + b]) << (8 * b);
        for (int i = 0; i < 4; ++i) p[4 * h + i] = uint16_t((v >> (10 * i)) & 0x3FF);
    }
}

void Rs10Ecc::Encode(const unsigned char* data, unsigned char* parity) const {
    uint16_t r[8] = {};
    for (int i = 0; i < kDataBytes; ++i) m_encoder.Feed(r, data[i]);
    PackParity(r, parity);
}

bool Rs10Ecc::Check(const unsigned char* data, const unsigned char* parity) const {
    unsigned char computed[kParityBytes];
    Encode(data, computed);
    return std::memcmp(computed, parity, kParityBytes) == 0;
}

void Rs10Ecc::Syndromes(const unsigned char* data, const unsigned char* parity, uint16_t* s) const {
    uint16_t p[8];
    UnpackParity(parity, p);
    uint32_t acc[8] = {};
    auto horner = [&](uint32_t c) {
        for (uint32_t i = 0; i < 8; ++i) acc[i] = m_field.MulAlpha(acc[i], i + 1) ^ c;
    };
    for (int i = 0; i < kDataBytes; ++i) horner(data[i]);
    for (int i = 7; i >= 0; --i) horner(p[i]);
    for (int i = 0; i < 8; ++i) s[i] = uint16_t(acc[i]);
}
