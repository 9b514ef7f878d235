// Aids shared by the partition-scheme tests, on top of the skip-scheme aids.
#pragma once
#include <cstdint>
#include <string>

#include "../skip/skip_test_support.h"

namespace parttest {

// The three block-numbered features of partition n (1-based).
inline void SetQmpPartition(sim::SimHost& host, int n, uint32_t start, uint32_t end,
                            uint32_t length) {
    const std::string p = "QMP Partition " + std::to_string(n) + " ";
    host.SetFeature(p + "Start", start);
    host.SetFeature(p + "End", end);
    host.SetFeature(p + "Length", length);
}

}  // namespace parttest
