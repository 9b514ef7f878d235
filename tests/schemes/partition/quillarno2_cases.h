// What the Quillarno2 tests share: a reader of the management page written
// from its layout, the line/column parity from the Hamming tests' bit-by-bit
// model (hamoracle::LineColumnWord), and a small-page geometry on which a
// whole-device image stays small.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ecc/hamming_oracle.h"
#include "include/byteorder.h"
#include "partition_test_support.h"

namespace q2test {
using namespace parttest;

// 2048 blocks of 4 pages of 256 + 8 words: a block of 2112 bytes, of which
// 2048 main-area bytes count for the byte addresses.
inline Geometry Small() { return {2048, 4, 256, 8, 16}; }

// The stored code of one 4-byte address, as the target checks it.
inline uint32_t CodeOf(uint32_t address) {
    uint8_t b[4];
    put_be32(b, address);
    return hamoracle::LineColumnWord(b, 4);
}

// A management page as the target reads it.
struct MgmtPage {
    std::vector<uint8_t> bytes;
    uint32_t unit;  // main-area bytes of a block

    std::string Signature() const { return std::string(bytes.begin(), bytes.begin() + 10); }
    uint32_t Word(uint32_t at) const { return be32(bytes.data() + at); }
    // Entry i as a block number (its byte address over the block's main area).
    uint32_t Block(uint32_t i) const {
        const uint32_t at = i < 100   ? 10 + 4 * i
                            : i < 200 ? 128 + 4 * (i - 100)
                                      : 256 + 4 * (i - 200);
        return Word(at) / unit;
    }
    uint32_t Raw(uint32_t i) const {
        const uint32_t at = i < 100   ? 10 + 4 * i
                            : i < 200 ? 128 + 4 * (i - 100)
                                      : 256 + 4 * (i - 200);
        return Word(at);
    }
    // The code of half h (bytes 128h to 128h + 127, its last four read as FF).
    bool ParityValid(int h) const {
        std::vector<uint8_t> half(bytes.begin() + 128 * h, bytes.begin() + 128 * h + 128);
        std::memset(half.data() + 124, 0xFF, 4);
        return Word(124 + 128 * uint32_t(h)) == hamoracle::LineColumnWord(half.data(), 128);
    }
};

}  // namespace q2test
