// Blocks of test data for the code tests: a fill with a few bytes set, and
// random bytes from a seeded generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace codetest {

using Bytes = std::vector<uint8_t>;

inline Bytes Block(size_t len, uint8_t fill,
                   std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
    Bytes b(len, fill);
    for (auto [i, v] : set) b[i] = v;
    return b;
}

inline Bytes Random(std::mt19937& rng, size_t len) {
    Bytes b(len);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

}  // namespace codetest
