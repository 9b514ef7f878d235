// Aids of the boot-header scheme tests: the header fields read and written
// from their layout, and the i.MX sector Hamming code computed bit by bit.
#pragma once
#include <cstdint>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"

namespace jvhtest {

using namespace skiptest;

// Page offset of header offset x in sectors with `spare` spare bytes.
inline uint32_t HeaderAt(uint32_t x, uint32_t spare) { return x < 512 ? x : x + spare; }
inline uint32_t HeaderGet(const std::vector<uint8_t>& page, uint32_t x, uint32_t spare) {
    return le32(&page[HeaderAt(x, spare)]);
}
inline void HeaderSet(uint8_t* page, uint32_t x, uint32_t spare, uint32_t v) {
    put_le32(page + HeaderAt(x, spare), v);
}
inline uint32_t RecordBlockAt(uint32_t n) { return 72 + 48 * n + 32; }
inline uint32_t RecordTagAt(uint32_t n) { return 72 + 48 * n + 28; }

// The 24-bit complemented code of 512 bytes from its definition: bits 0-15
// NOT LP2 .. NOT LP17, bits 16-21 NOT CP0 .. NOT CP5, 22 NOT LP0, 23 NOT LP1.
inline uint32_t NaiveImxEcc512(const uint8_t* data) {
    int lp[18] = {}, cp[6] = {};
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = data[i] >> c & 1;
            for (int k = 0; k < 9; ++k) lp[2 * k + (i >> k & 1)] ^= bit;
            for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
        }
    uint32_t v = 0;
    for (int b = 0; b < 16; ++b) v |= uint32_t(lp[2 + b]) << b;
    for (int b = 0; b < 6; ++b) v |= uint32_t(cp[b]) << (16 + b);
    v |= uint32_t(lp[0]) << 22 | uint32_t(lp[1]) << 23;
    return ~v & 0xFFFFFF;
}

// The 10-bit complemented code of three bytes.
inline uint32_t NaiveImxEcc3(const uint8_t* d) {
    int lp[4] = {}, cp[6] = {};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = d[i] >> c & 1;
            for (int k = 0; k < 2; ++k) lp[2 * k + (i >> k & 1)] ^= bit;
            for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
        }
    uint32_t v = uint32_t(lp[2]) | uint32_t(lp[3]) << 1;
    for (int b = 0; b < 6; ++b) v |= uint32_t(cp[b]) << (2 + b);
    v |= uint32_t(lp[0]) << 8 | uint32_t(lp[1]) << 9;
    return ~v & 0x3FF;
}

}  // namespace jvhtest
