#include <gtest/gtest.h>

#include "smp_cases.h"

namespace {
using namespace smptest;

const char* const kFile = "..\\BBMgr_SkipMPF_V21";

TEST(SkipMPF_V21, PairsInTheSpecialRange) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT 2
        std::map<uint32_t, uint32_t> expect;
    } cases[] = {
        {"no bad blocks", {}, {{90, 90}, {120, 120}, {199, 199}, {250, 250}}},
        {"bad pair 120, 121", {120, 121}, {{119, 119}, {120, 122}, {121, 123}, {199, 201}}},
        {"a single bad 121 skips the pair", {121}, {{120, 122}, {121, 123}}},
        {"and 157 after them", {120, 121, 157}, {{153, 155}, {154, 158}, {155, 159}, {200, 204}}},
        {"single blocks outside the range",
         {95, 250},
         {{94, 94}, {95, 96}, {100, 101}, {247, 248}, {248, 249}, {249, 251}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(400));
        d.params().image_blocks = 400;
        d.params().blk_bad_max = 6;
        SetFeatures(
            d, {{"SWP: Special Range Start Block", 100}, {"SWP: Special Range End Block", 199}});
        SetSmp(d, {Blocks(90, 299, 190)});
        d.SetBadBlocks(2, c.bad);
        d.Construct(0xD7);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(d.host().MisCompares().empty());
        for (auto [l, p] : c.expect) EXPECT_EQ(Translate(d, l)[2], p) << "logical " << l;
        for (uint32_t l = 90; l < 280; ++l) ASSERT_LT(Translate(d, l)[2], 300u) << "logical " << l;
    }
}

TEST(SkipMPF_V21, PairsThatUseUpTheRoomFailTheSocket) {
    // Room for 4 bad blocks counted singly; four single bad blocks in the
    // range each cost a pair.
    SchemeDriver d(Geometry::ThisDevice(400));
    d.params().image_blocks = 400;
    d.params().blk_bad_max = 6;
    SetFeatures(d,
                {{"SWP: Special Range Start Block", 100}, {"SWP: Special Range End Block", 199}});
    SetSmp(d, {Blocks(100, 209, 106)});
    d.SetBadBlocks(1, {101, 111, 121, 131});
    d.host().ScriptMisCompare({false});
    d.Construct(0xD7);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_EQ(d.host().EventLog().back(), "Not enough blocks in partition 0 on DUT3 \n");
    EXPECT_EQ(d.host().MisCompares().size(), 1u);
}

TEST(SkipMPF_V21, DefaultRangeFitsNoPartitionHere) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    d.params().image_blocks = 2048;
    SetSmp(d, {Blocks(0, 2047, 2000)});
    d.SetBadBlocks(0, {601});
    d.Construct(0xD7);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 600)[0], 600u);
    EXPECT_EQ(Translate(d, 601)[0], 602u);
    EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
}

TEST(SkipMPF_V21, AnOddRangeIsRefused) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetSmp(d, {Blocks(0, 9, 6)});
    SetFeatures(d, {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 20}});
    ExpectError(Raised([&] { d.Construct(0xD7); }), 553, kFile,
                "The special Range must have even number of blocks!");
}

TEST(SkipMPF_V21, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xD7, "Skip with Partition V21 style", kFile);
}

}  // namespace
