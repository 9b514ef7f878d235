#include <gtest/gtest.h>

#include "mlc_cases.h"

namespace {
using namespace skiptest;

// An image of two blocks whose page 1 of block 0 is blank, page 2 blank but
// for one spare byte, page 3 blank but for the page's last byte.
std::vector<uint8_t> ImageWithBlankPages(SchemeDriver& d) {
    std::vector<uint8_t> image = d.host().Image();
    const uint32_t pb = d.geometry().PageBytes();
    for (uint32_t p = 1; p <= 3; ++p) std::fill_n(image.begin() + p * pb, pb, 0xFF);
    image[2 * pb + d.geometry().page_size * 2 + 5] = 0xFE;
    image[4 * pb - 1] = 0xFE;
    return image;
}

TEST(SkipMLC3, LeavesBlankPagesUnprogrammedWhileTheHostPrograms) {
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
        SchemeDriver d(Geometry::ThisDevice(8));
        d.MakeImage(2);
        d.SetImage(ImageWithBlankPages(d));
        d.host().SetHostOp(c.op);
        d.Construct(0x8B);
        ASSERT_EQ(d.PowerUp(), 0);
        ose::clear_debug();
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const auto kind = [&](uint32_t page) { return d.placement().pages.at({0, page})[0].kind; };
        EXPECT_EQ(kind(1), c.skips ? schemetest::PageSource::NONE : schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(2), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(3), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(0), schemetest::PageSource::IMAGE);
        EXPECT_EQ(DebugCount("Page Skip on Blk = 0, Page = 1\n"), c.skips ? 1u : 0u);
        EXPECT_TRUE(d.Verify().empty());  // a blank page reads back blank
    }
}

TEST(SkipMLC3, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0x8B, "..\\BBMgr_Skip_MLC3", 256); }

TEST(SkipMLC3, ReleasesItsBlankPage) {
    {
        SchemeDriver d(Geometry::ThisDevice(8));
        d.Construct(0x8B);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC3: dtor\n"));
}

}  // namespace

namespace {
TEST(SkipMLC3, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x8B, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3");
}
}  // namespace
