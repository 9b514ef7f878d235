// The blank-page rule (BlankPageRule) as the schemes that use it share it:
// while the host programs, a page blank in the image gets no data.
#pragma once
#include <functional>

#include "skip_test_support.h"

namespace skiptest {

// Logical block `logical` of an image of image_blocks blocks on a device of
// dev_blocks: its page 1 blank, page 2 blank but for one spare byte, page 3
// blank but for the page's last byte. setup sets the scheme's features and
// bad blocks; DUT index dut is the socket looked at.
inline void ExpectBlankPagesLeftOutWhileProgramming(
    uint32_t id, uint32_t dev_blocks, uint32_t image_blocks, uint32_t logical, int dut,
    const std::function<void(SchemeDriver&)>& setup = {}) {
    struct Case {
        const char* name;
        HOST_OP_E op;
        bool skips;
    } cases[] = {
        {"program", HOST_OP_PROGRAM, true},
        {"program and verify", HOST_OP_PROGRAM_VERIFY, false},
        {"read and verify", HOST_OP_READ_VERIFY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(dev_blocks));
        d.MakeImage(image_blocks);
        std::vector<uint8_t> image = d.host().Image();
        const uint32_t pb = d.geometry().PageBytes();
        const size_t at = size_t(logical) * d.geometry().BlockBytes();
        for (uint32_t p = 1; p <= 3; ++p) std::fill_n(image.begin() + long(at + p * pb), pb, 0xFF);
        image[at + 2 * pb + d.geometry().page_size * 2 + 5] = 0xFE;
        image[at + 4 * pb - 1] = 0xFE;
        d.SetImage(image);
        d.host().SetHostOp(c.op);
        if (setup) setup(d);
        d.Construct(id);
        ASSERT_EQ(d.PowerUp(), 0);
        ose::clear_debug();
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const auto kind = [&](uint32_t page) {
            return d.placement().pages.at({logical, page})[dut].kind;
        };
        EXPECT_EQ(kind(0), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(1), c.skips ? schemetest::PageSource::NONE : schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(2), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(3), schemetest::PageSource::IMAGE);
        const std::string line = "Page Skip on Blk = " + std::to_string(logical) + ", Page = 1\n";
        EXPECT_EQ(DebugCount(line), c.skips ? 1u : 0u);
        EXPECT_TRUE(d.Verify().empty());  // a blank page reads back blank
    }
}

}  // namespace skiptest
