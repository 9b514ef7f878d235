// What the SMP scheme tests share: the partition features in pages.
#pragma once
#include <string>
#include <vector>

#include "partition_test_support.h"

namespace smptest {
using namespace parttest;

struct Pages {
    uint32_t start, end, length;  // pages
};

// "SMP Partition Number" and the features of each partition.
inline void SetSmp(SchemeDriver& d, const std::vector<Pages>& parts) {
    d.host().SetFeature("SMP Partition Number", uint32_t(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        d.host().SetFeature(n + " Start", parts[i].start);
        d.host().SetFeature(n + " End", parts[i].end);
        d.host().SetFeature(n + " Length", parts[i].length);
    }
}

// Blocks first .. last of 64 pages, holding length blocks of data.
inline Pages Blocks(uint32_t first, uint32_t last, uint32_t length) {
    return {first * 64, last * 64 + 63, length * 64};
}

}  // namespace smptest
