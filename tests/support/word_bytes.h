// Pages on this device's 16-bit bus: a reader written from a byte layout
// sees each bus word's two bytes the other way round from the raw page
// bytes, so the readers exchange them back first.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace test {

inline std::vector<uint8_t> SwapBytePairs(std::vector<uint8_t> v) {
    for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

}  // namespace test
