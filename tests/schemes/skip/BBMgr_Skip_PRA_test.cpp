#include <gtest/gtest.h>

#include "refused_range_cases.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Skip_PRA";
const char* const kFeature = "Blocks of Private Area";

TEST(SkipPRA, RefusesThisDeviceBeforeReadingItsFeature) {
    ExpectRefusesThisDevice(0x6B, kFile, 144, kFeature);
}

TEST(SkipPRA, TheAreaMustFitTheWorstCaseOfGoodBlocks) {
    struct Case {
        const char* name;
        uint32_t area, image;
        int line;  // 0: accepted
        uint32_t count;
    } cases[] = {
        {"device less max accepted", 2008, 2048, 0, 2008},
        {"one more refused", 2009, 2048, 149, 0},
        {"area larger than the image", 100, 60, 0, 60},
        {"image larger than the area", 100, 500, 0, 100},
        {"empty area", 0, 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::X8_2K());
        d.params().image_blocks = c.image;
        d.host().SetFeature(kFeature, c.area);
        if (c.line) {
            ExpectError(Raised([&] { d.Construct(0x6B); }), 553, kFile,
                        "the value of 'Blocks of Private Area' is over range!", c.line);
            continue;
        }
        ose::clear_debug();
        d.Construct(0x6B);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), c.count);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), c.count);
        EXPECT_TRUE(DebugHas("Blocks of Private Area=#" + std::to_string(c.area) + "\n"));
    }
}

TEST(SkipPRA, TheFeatureIsRequired) {
    SchemeDriver d(Geometry::X8_2K(64));
    ExpectError(Raised([&] { d.Construct(0x6B); }), 553, kFile,
                "Missed Special Feature 'Blocks of Private Area'", 147);
}

TEST(SkipPRA, ProgramsOnlyThePrivateAreaAroundItsBadBlocks) {
    SchemeDriver d(Geometry::X8_2K(32));
    d.MakeImage(6);
    d.params().blk_bad_max = 4;
    d.host().SetFeature(kFeature, 3);
    d.SetBadBlocks(0, {1, 20});
    d.Construct(0x6B);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.size(), 3u);
    EXPECT_EQ(d.placement().blocks.at(1), (Phys{2, 1, 1, 1}));
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{3, 2, 2, 2}));
    EXPECT_FALSE(d.Programmed(1, 3, 0));
    EXPECT_TRUE(d.Verify().empty());
}

TEST(SkipPRA, TranslationPastTheDeviceIsAnError) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.host().SetFeature(kFeature, 10);
    d.SetBadBlocks(3, {63});
    d.Construct(0x6B);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 63); }), 40, kFile, nullptr, 270);
}

}  // namespace

namespace {
TEST(SkipPRA, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x6B, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PRA");
}
}  // namespace
