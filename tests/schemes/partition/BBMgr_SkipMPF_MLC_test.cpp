#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kMlc = {0x99, "..\\BBMgr_SkipMPF_MLC",
                        "Not enough blocks in partition %d on DUT%d \n"};

TEST(SkipMPF_MLC, SharesTheQmpMap) { ExpectTheQmpMap(kMlc, 0x99); }

TEST(SkipMPF_MLC, KeepsSixtyFourMarkEntries) {
    EXPECT_EQ(MarkTable(0x99, Geometry::ThisDevice(64)), Table(64, {{0, 1}}));
}

// Image block 3 (partition [2, 9], on block 4 of DUT index 1 where block 3
// is bad): page 1 blank, page 2 blank but for one spare byte, page 3 blank
// but for its last byte.
TEST(SkipMPF_MLC, LeavesBlankPagesUnprogrammedWhileTheHostPrograms) {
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
        SchemeDriver d(Geometry::ThisDevice(16));
        d.MakeImage(8);
        std::vector<uint8_t> image = d.host().Image();
        const uint32_t pb = d.geometry().PageBytes();
        const size_t block3 = 3 * size_t(d.geometry().BlockBytes());
        for (uint32_t p = 1; p <= 3; ++p)
            std::fill_n(image.begin() + long(block3 + p * pb), pb, 0xFF);
        image[block3 + 2 * pb + 2048 + 5] = 0xFE;
        image[block3 + 4 * pb - 1] = 0xFE;
        d.SetImage(image);
        d.host().SetHostOp(c.op);
        parttest::SetPartitions(d.host(), {{2, 9, 5}});
        d.SetBadBlocks(1, {3});
        d.Construct(0x99);
        ASSERT_EQ(d.PowerUp(), 0);
        ose::clear_debug();
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const auto kind = [&](uint32_t page) { return d.placement().pages.at({3, page})[1].kind; };
        EXPECT_EQ(kind(0), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(1), c.skips ? schemetest::PageSource::NONE : schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(2), schemetest::PageSource::IMAGE);
        EXPECT_EQ(kind(3), schemetest::PageSource::IMAGE);
        EXPECT_EQ(d.placement().blocks.at(3)[1], 4u);
        EXPECT_EQ(DebugCount("Page Skip on Blk = 3, Page = 1\n"), c.skips ? 1u : 0u);
        EXPECT_TRUE(d.Verify().empty());
    }
}

TEST(SkipMPF_MLC, ReturnsItsHostMemoryWhenDestroyed) {
    ExpectDestroyed(0x99, "BBMgr_SkipMPF_MLC: dtor\n");
}

TEST(SkipMPF_MLC, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x99, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC");
}

}  // namespace
