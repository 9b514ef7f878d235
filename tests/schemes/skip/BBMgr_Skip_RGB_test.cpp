#include <gtest/gtest.h>

#include "refused_range_cases.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Skip_RGB";
const char* const kStart = "Required good block area: Start block";
const char* const kSize = "Required good block area: Number of blocks";

TEST(SkipRGB, RefusesThisDevice) { ExpectRefusesThisDevice(0x5E, kFile, 168); }

TEST(SkipRGB, BothAreaFeaturesAreRequired) {
    struct Case {
        const char* name;
        bool start, size;
        const char* msg;
        int line;
    } cases[] = {
        {"no start", false, true, "Missed Special Feature 'Required good block area: Start block'",
         172},
        {"no size", true, false,
         "Missed Special Feature 'Required good block area: Number of blocks'", 174},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::X8_2K(256));
        if (c.start) d.host().SetFeature(kStart, 100);
        if (c.size) d.host().SetFeature(kSize, 5);
        ExpectError(Raised([&] { d.Construct(0x5E); }), 553, kFile, c.msg, c.line);
    }
}

TEST(SkipRGB, RefusesBadBlocksInTheRequiredArea) {
    SchemeDriver d(Geometry::X8_2K(256));
    d.host().SetFeature(kStart, 100);
    d.host().SetFeature(kSize, 5);
    d.Construct(0x5E);
    EXPECT_TRUE(DebugHas("RequiredGood Block start=#100, Number of Required good block=#5\n"));
    ExpectRefusal(d, "BBMgr_Skip_RGB", 104, 100, 104, 105);
}

TEST(SkipRGB, AnEmptyAreaRefusesNothing) {
    SchemeDriver d(Geometry::X8_2K(256));
    d.host().SetFeature(kStart, 100);
    d.host().SetFeature(kSize, 0);
    d.SetBadBlocks(0, {99, 100, 101});
    d.Construct(0x5E);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(d.host().MisCompares().empty());
    EXPECT_EQ(d.scheme()->m_bad_blk_listed[0], 3u);
}

TEST(SkipRGB, AnAreaPastTheDeviceIsRefusedByTheCommonCheck) {
    SchemeDriver d(Geometry::X8_2K(256));
    d.host().SetFeature(kStart, 250);
    d.host().SetFeature(kSize, 10);
    ExpectError(Raised([&] { d.Construct(0x5E); }), 553, "BadBlockMgr",
                "NeededGoodBlock area exceeds device size.", 542);
}

TEST(SkipRGB, TranslationPastTheDeviceIsAnError) {
    SchemeDriver d(Geometry::X8_2K(64));
    d.host().SetFeature(kStart, 0);
    d.host().SetFeature(kSize, 0);
    d.SetBadBlocks(1, {63});
    d.Construct(0x5E);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 63); }), 40, kFile, nullptr, 367);
}

}  // namespace

namespace {
TEST(SkipRGB, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x5E, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB");
}
}  // namespace
