// A second, bit-by-bit form of the six-byte code of a 512-byte unit, to
// judge the spare bytes of the schemes that store it.
#pragma once
#include <array>
#include <cstdint>

// The six-byte code of 512 bytes bit by bit: the 256 words' even and odd bit
// positions as two lanes of 8-bit rows, 22 line and column parities a lane
// (the even-numbered ones first), the lanes interleaved, low byte first.
inline std::array<uint8_t, 6> NaiveSixByte(const uint8_t* data, int type) {
    uint64_t v = 0;
    for (int lane = 0; lane < 2; ++lane) {
        int lp[16] = {}, cp[6] = {};
        for (int m = 0; m < 256; ++m) {
            const unsigned w =
                type == 1 ? data[2 * m] | data[2 * m + 1] << 8 : data[2 * m] << 8 | data[2 * m + 1];
            for (int c = 0; c < 8; ++c) {
                const int bit = w >> (2 * c + lane) & 1;
                for (int k = 0; k < 8; ++k) lp[2 * k + (m >> k & 1)] ^= bit;
                for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
            }
        }
        const int order[22] = {cp[0],  cp[2],  cp[4],  lp[0],  lp[2],  lp[4], lp[6], lp[8],
                               lp[10], lp[12], lp[14], cp[1],  cp[3],  cp[5], lp[1], lp[3],
                               lp[5],  lp[7],  lp[9],  lp[11], lp[13], lp[15]};
        for (int p = 0; p < 22; ++p) v |= uint64_t(order[p]) << (2 * p + lane);
    }
    std::array<uint8_t, 6> e{};
    for (int i = 0; i < 6; ++i) e[i] = uint8_t(v >> (8 * i));
    return e;
}
