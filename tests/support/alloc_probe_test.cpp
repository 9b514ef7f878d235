/*
 * Checks that an armed probe refuses and counts an oversized request, and that its limit ends with
 * its scope.
 */
#include "support/alloc_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace {

TEST(AllocProbe, RefusesARequestAboveItsLimitAndMeasuresTheOthers) {
    if (!test::AllocProbe::Available()) GTEST_SKIP() << "the sanitizer's operator new is in place";
    test::AllocProbe probe(4096);
    auto small = std::make_unique<char[]>(3000);
    // 5000 exceeds 4096, so the request throws, yet it still becomes the largest.
    EXPECT_THROW(std::vector<char>(5000), std::bad_alloc);
    EXPECT_EQ(probe.Largest(), 5000u);
    EXPECT_EQ(probe.Refused(), 1u);
}

TEST(AllocProbe, ADisarmedProbeLimitsNothing) {
    { test::AllocProbe probe(16); }
    std::vector<char> v(1 << 20);
    EXPECT_EQ(v.size(), size_t(1) << 20);
}

}  // namespace
