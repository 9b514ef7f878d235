// Cases shared by the MLC page-skip schemes with a fixed set of withheld pages.
#pragma once
#include <set>

#include "skip_test_support.h"

namespace skiptest {

// On a 128-page geometry: the set's pages of logical block 0 get no data on
// any socket; every other page comes from the image, logical block 1 included.
inline void ExpectWithheldPages(uint32_t id, const std::set<uint32_t>& withheld) {
    SchemeDriver d(Geometry::X8_4K(8));
    d.MakeImage(2);
    d.SetBadBlocks(2, {0});  // the rule follows the logical block, not the physical one
    d.Construct(id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    const uint32_t page_bytes = d.geometry().PageBytes();
    for (uint32_t logical = 0; logical < 2; ++logical)
        for (uint32_t page = 0; page < 128; ++page) {
            const auto& src = d.placement().pages.at({logical, page});
            const bool none = logical == 0 && withheld.count(page);
            for (int n = 0; n < 4; ++n) {
                if (n == 2) continue;  // failed at power up (block 0 bad), out of the job
                SCOPED_TRACE(testing::Message() << "logical " << logical << " page " << page);
                if (none) {
                    EXPECT_EQ(src[n].kind, schemetest::PageSource::NONE);
                } else {
                    ASSERT_EQ(src[n].kind, schemetest::PageSource::IMAGE);
                    EXPECT_EQ(src[n].image_offset, (uint64_t(logical) * 128 + page) * page_bytes);
                }
            }
        }
    // A read still gets the image window for a withheld page.
    ImagePageInfo info = d.host().Window(0, 2 * d.geometry().BlockBytes(), 0, 2);
    uint8_t* data = nullptr;
    d.scheme()->PageDataGetRead(0, *withheld.begin(), data, info);
    EXPECT_EQ(data, info.buf_start + uint64_t(*withheld.begin()) * page_bytes);
}

// Placement and counts of the plain skip scheme, and its range error.
inline void ExpectPlainSkip(uint32_t id, const char* file, int line) {
    {
        SchemeDriver d(Geometry::ThisDevice());
        d.params().image_blocks = 2048;
        d.Construct(id);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 2008u);
    }
    SchemeDriver d(Geometry::ThisDevice(16));
    d.SetBadBlocks(1, {2, 3});
    d.SetBadBlocks(3, {15});
    d.Construct(id);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2), (Phys{2, 4, 2, 2}));
    EXPECT_EQ(Translate(d, 1), (Phys{1, 1, 1, 1}));
    d.SetActiveMask(0x7);
    ExpectError(Raised([&] { Translate(d, 15); }), 40, file, nullptr, line);
}

}  // namespace skiptest
