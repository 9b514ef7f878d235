#include "ecc/LineColumnParity.h"

#include <bit>

#include "ecc/HammingEcc.h"

uint32_t tools_calculate_ecc(const unsigned char* data, unsigned char len) {
    uint8_t column = 0;
    uint32_t odd = 0;
    for (uint32_t i = 0; i < len; ++i) {
        column ^= data[i];
        odd ^= i & (0u - uint32_t(std::popcount(data[i]) & 1));
    }
    const uint32_t index_bits = len > 4 ? 7 : 2;
    const uint32_t whole = uint32_t(std::popcount(column) & 1);
    uint32_t v = 0;
    for (uint32_t k = 0; k < index_bits; ++k) {
        uint32_t set = (odd >> k) & 1;
        v |= (set ^ whole) << (2 * k) | set << (2 * k + 1);
    }
    return v | uint32_t(HammingColumnBits(column)) << 16;
}
