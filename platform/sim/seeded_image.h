// The generated image of the default job and of the tests' jobs: random
// bytes from a seed, pages of 2112 bytes (1024 + 32 words, upper byte first),
// with spare word 0 of pages 0 and 1 of every block (the bad-block mark
// position) left 0xFFFF, as an image for this device must keep it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "nand/nand_device.h"

namespace sim {

inline std::vector<uint8_t> SeededImage(uint32_t blocks, uint32_t seed) {
    constexpr size_t kPage = nand::kPageBytes;
    constexpr size_t kBlock = nand::kPagesPerBlock * kPage;
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(blocks * kBlock);
    for (auto& b : img) b = uint8_t(rng());
    for (uint32_t blk = 0; blk < blocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) {
            const size_t at = blk * kBlock + p * kPage + 2 * nand::kMainWords;
            img[at] = img[at + 1] = 0xFF;
        }
    return img;
}

}  // namespace sim
