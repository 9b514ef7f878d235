#include "ecc/ImxBbtEcc.h"

#include "ecc/BchEcc.h"

const char kBch13T4Generator[] = "11010101011000011101010111000010000011000100101000101";

int ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out) {
    if (!data || !out) return -1;
    static const Bch13Ecc code(kBch13T4Generator);
    Bch13Ecc::Register reg;
    for (int i = 0; i < 260; ++i) {
        const uint8_t word[2] = {uint8_t(~data[2 * i + 1]), uint8_t(~data[2 * i])};
        code.Update(reg, word, 2);
    }
    uint64_t v = 0xFFF;
    for (uint32_t k = 0; k < 52; ++k)
        if (!code.RemainderBit(reg, k)) v |= uint64_t(1) << (12 + k);
    static const int kShift[8] = {48, 56, 32, 40, 16, 24, 0, 8};
    for (int j = 0; j < 8; ++j) out[j] = uint8_t(v >> kShift[j]);
    return 0;
}
