// Aids shared by the partition-scheme tests, on top of the skip tests' aids.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "schemes/skip/skip_test_support.h"

namespace parttest {

using namespace skiptest;

// Sets every feature of the map on the driver's host.
inline void SetFeatures(SchemeDriver& d, const std::map<std::string, uint32_t>& f) {
    for (const auto& [name, value] : f) d.host().SetFeature(name, value);
}

// The committed program list over blocks [0, n): the deselected ones.
inline std::vector<uint32_t> Deselected(SchemeDriver& d, uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < n; ++b)
        if (!d.host().Committed(SECTOR_LIST_PROGRAM, b)) out.push_back(b);
    return out;
}

}  // namespace parttest
