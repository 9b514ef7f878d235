// Aids shared by the partition-scheme tests, on top of the skip-scheme aids.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../skip/skip_test_support.h"
#include "support/engine_fixture.h"

namespace parttest {

using namespace skiptest;

// Sets every feature of the map on the driver's host.
inline void SetFeatures(schemetest::SchemeDriver& d, const std::map<std::string, uint32_t>& f) {
    for (const auto& [name, value] : f) d.host().SetFeature(name, value);
}

// The committed program list over blocks [0, n): the deselected ones.
inline std::vector<uint32_t> Deselected(schemetest::SchemeDriver& d, uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < n; ++b)
        if (!d.host().Committed(SECTOR_LIST_PROGRAM, b)) out.push_back(b);
    return out;
}

// The three block-numbered features of partition n (1-based).
inline void SetQmpPartition(sim::SimHost& host, int n, uint32_t start, uint32_t end,
                            uint32_t length) {
    const std::string p = "QMP Partition " + std::to_string(n) + " ";
    host.SetFeature(p + "Start", start);
    host.SetFeature(p + "End", end);
    host.SetFeature(p + "Length", length);
}

// The driver's pattern image page of a block, main and spare.
inline std::vector<uint8_t> ImagePageOf(schemetest::SchemeDriver& d, uint32_t block,
                                        uint32_t page) {
    const uint32_t n = d.geometry().PageBytes();
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = schemetest::SchemeDriver::ImageByte(
            (uint64_t(block) * d.geometry().pages_per_blk + page) * n + i);
    return v;
}

// Host memory running out at the n-th allocation stops the set-up with the
// given error, and whatever the scheme held goes back; set up whole, the
// scheme holds `live` allocations and gives them all back when destroyed,
// with its destructor's debug line.
inline void ExpectHostMemoryHandled(const std::function<void(schemetest::SchemeDriver&)>& setup,
                                    uint32_t id,
                                    const std::vector<std::pair<uint64_t, uint32_t>>& failures,
                                    size_t live, const char* dtor_line) {
    for (auto [from, code] : failures) {
        SCOPED_TRACE(from);
        schemetest::SchemeDriver d(schemetest::Geometry::ThisDevice(256));
        setup(d);
        d.host().FailMemAllocFrom(from);
        EXPECT_EQ(skiptest::Raised([&] { d.Construct(id); }).code, code);
        d.Destroy();
        EXPECT_EQ(d.host().LiveAllocations(), 0u);
    }
    schemetest::SchemeDriver d(schemetest::Geometry::ThisDevice(256));
    setup(d);
    d.Construct(id);
    EXPECT_EQ(d.host().LiveAllocations(), live);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(skiptest::DebugHas(dtor_line));
}

}  // namespace parttest
