#include <gtest/gtest.h>

#include "smp_cases.h"

namespace {
using namespace smptest;

const char* const kFile = "..\\BBMgr_SkipMPF_No_OMAP";

TEST(SkipMPF_No_OMAP, KeepsTheHostsSelectionOutsideThePartitions) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(32);
    d.params().blk_bad_max = 4;
    SetSmp(d, {Blocks(0, 9, 6), Blocks(10, 19, 8)});
    d.SetBadBlocks(3, {2});
    d.Construct(0x95);
    ASSERT_EQ(d.PowerUp(), 0);
    // Only partition 2's blocks after its data leave the list.
    EXPECT_EQ(Deselected(d, 32), (std::vector<uint32_t>{18, 19}));
    d.Program(0, 32);  // the image's blocks
    EXPECT_TRUE(d.flags().clean());
    // Partition 1's tail is programmed where good blocks remain; blocks in
    // no partition have no block and get no data.
    EXPECT_EQ(d.placement().blocks.at(8), (Phys{8, 8, 8, 9}));
    EXPECT_EQ(d.placement().blocks.at(9)[3], 0xFFFFFFFFu);
    EXPECT_EQ(d.placement().pages.at({9, 0})[3].kind, schemetest::PageSource::NONE);
    EXPECT_EQ(d.placement().pages.at({9, 0})[0].kind, schemetest::PageSource::IMAGE);
    EXPECT_EQ(d.placement().pages.at({25, 0})[0].kind, schemetest::PageSource::NONE);
    EXPECT_EQ(d.placement().pages.at({3, 0})[0].kind, schemetest::PageSource::IMAGE);
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
}

TEST(SkipMPF_No_OMAP, SixteenPartitionsAtMost) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetSmp(d, std::vector<Pages>(17, Pages{0, 63, 64}));
    ExpectError(Raised([&] { d.Construct(0x95); }), 553, kFile,
                "Parameter out of range: SMP Partition Number");
}

TEST(SkipMPF_No_OMAP, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x95, "Skip with Partition style", kFile);
}

}  // namespace
