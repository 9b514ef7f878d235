// Whole-page compares of 16-bit bus words for the FPGA model's bulk paths:
// the OR of the differences, four words at a time (the lanes are ORed
// together, so the host's byte order does not matter).
#pragma once
#include <cstdint>
#include <cstring>

namespace hw {

// The OR of a[i] ^ b[i] over n words.
inline uint16_t OrOfXor(const uint16_t* a, const uint16_t* b, uint32_t n) {
    uint64_t acc = 0;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        acc |= x ^ y;
    }
    uint16_t any = uint16_t(acc | acc >> 16 | acc >> 32 | acc >> 48);
    for (; i < n; ++i) any = uint16_t(any | (a[i] ^ b[i]));
    return any;
}

// The OR of a[i] ^ e over n words.
inline uint16_t OrOfXor(const uint16_t* a, uint16_t e, uint32_t n) {
    const uint64_t e4 = e * 0x0001000100010001ull;
    uint64_t acc = 0;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        std::memcpy(&x, a + i, 8);
        acc |= x ^ e4;
    }
    uint16_t any = uint16_t(acc | acc >> 16 | acc >> 32 | acc >> 48);
    for (; i < n; ++i) any = uint16_t(any | (a[i] ^ e));
    return any;
}

}  // namespace hw
