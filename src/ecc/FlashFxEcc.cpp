#include "ecc/FlashFxEcc.h"

#include <bit>

#include "ecc/HammingEcc.h"

uint32_t DclEccGenerate(const unsigned char* data, unsigned int count) {
    if (!data || count == 0 || count > 8192) return 0;
    HammingParity p = HammingParityOf(data, count);
    uint32_t whole = uint32_t(std::popcount(p.column) & 1);
    // Index bits above those of the block have no byte with them set:
    // LP(2k+1) is 0 there and LP(2k) the parity of the whole block.
    uint32_t e = HammingColumnBits(p.column);
    for (uint32_t k = 0; k < 13; ++k) {
        uint32_t set = p.odd >> k & 1;
        e |= (set ^ whole) << (6 + 2 * k) | set << (7 + 2 * k);
    }
    return ~e;
}

void DclEccStoreBytes(uint32_t e, unsigned char* out) {
    if (!out) return;
    out[0] = uint8_t(e >> 14);
    out[1] = uint8_t(e >> 6);
    out[2] = uint8_t(e << 2 | 3);
}
