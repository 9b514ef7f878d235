#include <gtest/gtest.h>

#include "smp_cases.h"

namespace {
using namespace smptest;

const char* const kFile = "..\\BBMgr_SkipMPF_OMAP";
constexpr uint32_t kBlockBytes = 64 * 2112;

TEST(SkipMPF_OMAP, TheBootAreaCarriesTheFirstImageBlock) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;   // DUT 0
        std::vector<uint32_t> boot;  // physical blocks of logical 0 .. 8
    } cases[] = {
        {"no bad blocks", {}, Range(0, 9)},
        {"one bad block moves the copies up", {4}, {0, 1, 2, 3, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(20);
        d.params().blk_bad_max = 4;
        d.host().SetWorkspaceSize(kBlockBytes);
        SetSmp(d, {Blocks(0, 9, 10), Blocks(10, 19, 8)});
        d.SetBadBlocks(0, c.bad);
        d.Construct(0x78);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program(0, 20);  // the image's blocks
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(Deselected(d, 20), (std::vector<uint32_t>{9, 18, 19}));
        for (uint32_t l = 0; l < 9; ++l) {
            EXPECT_EQ(d.placement().blocks.at(l)[0], c.boot[l]);
            const auto& src = d.placement().pages.at({l, 5})[0];
            ASSERT_EQ(src.kind, schemetest::PageSource::BUFFER);
            const auto& img = d.host().Image();
            EXPECT_TRUE(std::equal(src.bytes.begin(), src.bytes.end(), img.begin() + 5 * 2112));
        }
        EXPECT_EQ(d.placement().pages.at({12, 0})[0].kind, schemetest::PageSource::IMAGE);
    }
}

TEST(SkipMPF_OMAP, TwoBadBlocksInTheBootAreaFailTheSocket) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(20);
    d.host().SetWorkspaceSize(kBlockBytes);
    SetSmp(d, {Blocks(0, 9, 10)});
    d.SetBadBlocks(1, {3, 4});
    d.Construct(0x78);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.host().EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
}

TEST(SkipMPF_OMAP, WorkSpaceImageAndCount) {
    {
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(2);
        d.host().SetWorkspaceSize(kBlockBytes - 1);
        SetSmp(d, {Blocks(0, 9, 10)});
        EXPECT_EQ(Raised([&] { d.Construct(0x78); }).code, 545u);
    }
    {
        SchemeDriver d(Geometry::ThisDevice(64));
        d.SetImage(std::vector<uint8_t>(kBlockBytes / 2, 0));
        d.host().SetWorkspaceSize(kBlockBytes);
        SetSmp(d, {Blocks(0, 9, 10)});
        EXPECT_EQ(Raised([&] { d.Construct(0x78); }).code, 41u);
    }
    {
        SchemeDriver d(Geometry::ThisDevice(64));
        SetSmp(d, {});
        ExpectError(Raised([&] { d.Construct(0x78); }), 553, kFile,
                    "Parameter out of range: SMP Partition Number");
        SetSmp(d, std::vector<Pages>(17, Pages{0, 63, 64}));
        ExpectError(Raised([&] { d.Construct(0x78); }), 553, kFile,
                    "Parameter out of range: SMP Partition Number");
    }
}

TEST(SkipMPF_OMAP, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x78, "Skip with Partition style", kFile);
}

}  // namespace
