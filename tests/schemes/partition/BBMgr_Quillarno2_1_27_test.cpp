#include <gtest/gtest.h>

#include "quillarno2_cases.h"

namespace {
using namespace q2test;

const char* const kFile = "..\\BBMgr_Quillarno2_1_27";
constexpr uint32_t kBlockBytes = 2112, kUnit = 2048;
const char* const kCount = "Quillarno2 - language cnt";

std::vector<uint8_t> Image() { return std::vector<uint8_t>(size_t(2048) * kBlockBytes, 0xFF); }

void Start(SchemeDriver& d, uint32_t count, std::vector<uint8_t> img) {
    d.params().image_blocks = 2048;
    d.SetImage(std::move(img));
    d.host().SetFeature(kCount, count);
    d.host().SetWorkspaceSize((20 + 30 * count) * kBlockBytes);
    d.Construct(0x41);
}

TEST(Quillarno2_1, WorkedManagementPages) {
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint32_t> bad;  // DUT 0
        uint32_t single;
        std::vector<uint32_t> pairs;
        uint32_t quad1, quad2;
        std::map<uint32_t, uint32_t> placed;
    } cases[] = {
        {"four groups",
         4,
         {},
         65,
         {66, 68, 70, 72, 74, 76, 78},
         80,
         84,
         {{65, 65},
          {66, 66},
          {79, 79},
          {80, 80},
          {87, 87},
          {88, 128},
          {128, 128},
          {129, 129},
          {456, 456},
          {2047, 2047}}},
        // The first of five groups starts at 58, inside the fixed regions,
        // which keep their blocks; from 449 up the groups take over.
        {"five groups",
         5,
         {},
         65,
         {66, 68, 70, 72, 74, 76, 78},
         80,
         84,
         {{58, 58}, {448, 448}, {449, 449}, {455, 455}, {456, 456}}},
        {"bad 65 and 83",
         4,
         {65, 83},
         66,
         {67, 69, 71, 73, 75, 77, 79},
         84,
         88,
         {{65, 66}, {66, 67}, {79, 80}, {80, 84}, {84, 88}, {87, 91}, {88, 128}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Small());
        d.SetBadBlocks(0, c.bad);
        Start(d, c.count, Image());
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program(0, 1);
        EXPECT_TRUE(d.flags().clean());
        const auto& src = d.placement().pages.at({0, 0})[0];
        const MgmtPage m{src.bytes, kUnit};
        EXPECT_EQ(m.Signature(), "Quillarno2");
        EXPECT_EQ(m.Block(0), 1u);
        EXPECT_EQ(m.Block(1), 65u);
        EXPECT_EQ(m.Block(2), c.single);
        for (uint32_t r = 0; r < 7; ++r) {
            EXPECT_EQ(m.Block(3 + 2 * r), c.pairs[r]);
            EXPECT_EQ(m.Block(4 + 2 * r), c.pairs[r] + 2);
        }
        EXPECT_EQ(m.Block(17), c.quad1);
        EXPECT_EQ(m.Block(18), c.quad1 + 4);
        EXPECT_EQ(m.Block(19), c.quad2);
        EXPECT_EQ(m.Block(20), c.quad2 + 4);
        EXPECT_EQ(m.Block(21), c.quad2 + 4);
        EXPECT_EQ(m.Block(22), 129u);
        EXPECT_EQ(m.Block(23), 129u);
        EXPECT_EQ(m.Block(24), 385u);
        EXPECT_EQ(m.Block(25), 385u);
        EXPECT_EQ(m.Block(26), 449u);
        EXPECT_EQ(m.Word(118), 0xFFFFFFFFu);
        for (uint32_t g = 0; g < c.count; ++g) {
            const uint32_t gs = 2048 - 398 * (c.count - g);
            EXPECT_EQ(m.Block(100 + 6 * g), gs);
            EXPECT_EQ(m.Block(105 + 6 * g), gs + 398);
        }
        EXPECT_EQ(m.Word(128 + 4 * 6 * c.count), 0xFFFFFFFFu);
        EXPECT_TRUE(m.ParityValid(0));
        EXPECT_TRUE(m.ParityValid(1));
        for (auto [l, p] : c.placed) EXPECT_EQ(Translate(d, l)[0], p) << "logical " << l;
    }
}

TEST(Quillarno2_1, PatchedSingleBlocksFollowTheirQuads) {
    auto img = Image();
    put_be32(img.data() + 80 * kBlockBytes, 10 * kUnit + 2);
    put_be32(img.data() + 84 * kBlockBytes + 4, 30 * kUnit);
    SchemeDriver d(Small());
    d.SetBadBlocks(1, {83});
    Start(d, 4, std::move(img));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(80, 8);
    EXPECT_TRUE(d.flags().clean());
    const auto word = [&](uint32_t l, int dut, uint32_t at) {
        return be32(d.placement().pages.at({l, 0})[dut].bytes.data() + at);
    };
    // DUT 1: the quads start at 84 and 88 (83 bad); their third blocks 86 and 90.
    EXPECT_EQ(word(80, 1, 0), 86 * kUnit + 2);
    EXPECT_EQ(word(81, 1, 0), CodeOf(86 * kUnit + 2));
    EXPECT_EQ(word(84, 1, 4), 90 * kUnit);
    EXPECT_EQ(word(85, 1, 4), CodeOf(90 * kUnit));
    EXPECT_EQ(word(80, 0, 0), 82 * kUnit + 2);
    EXPECT_EQ(word(84, 0, 4), 86 * kUnit);
    EXPECT_EQ(word(84, 0, 0), 0xFFFFFFFFu);
}

TEST(Quillarno2_1, TheUnusedBlocksSharingBlock128GetNoData) {
    SchemeDriver d(Small());
    Start(d, 4, std::vector<uint8_t>(size_t(2048) * kBlockBytes, 0x5A));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(88, 41);
    EXPECT_TRUE(d.flags().clean());
    for (uint32_t l : {88u, 100u, 127u}) {
        EXPECT_EQ(Translate(d, l)[0], 128u);
        EXPECT_EQ(d.placement().pages.at({l, 0})[0].kind, schemetest::PageSource::NONE);
    }
    EXPECT_EQ(d.placement().pages.at({128, 0})[0].kind, schemetest::PageSource::IMAGE);
}

TEST(Quillarno2_1, LanguageCountAndWorkSpace) {
    {
        SchemeDriver d(Small());
        d.host().SetWorkspaceSize(200 * kBlockBytes);
        ExpectError(Raised([&] { d.Construct(0x41); }), 553, kFile,
                    "Missing parameter: Quillarno2 - language cnt", 343);
    }
    for (uint32_t bad_count : {3u, 6u}) {
        SchemeDriver d(Small());
        d.host().SetFeature(kCount, bad_count);
        ExpectError(Raised([&] { d.Construct(0x41); }), 553, kFile,
                    "Parameter out of range: Quillarno2 - language cnt ", 345);
    }
    {
        SchemeDriver d(Small());
        d.params().image_blocks = 2048;
        d.SetImage(Image());
        d.host().SetFeature(kCount, 5);
        d.host().SetWorkspaceSize(170 * kBlockBytes - 4);
        EXPECT_EQ(Raised([&] { d.Construct(0x41); }).code, 545u);
    }
}

TEST(Quillarno2_1, DestructorFreesTheManagementPages) {
    SchemeDriver d(Small());
    Start(d, 4, Image());
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_Quillarno2_1: dtor\n"));
}

TEST(Quillarno2_1, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x41, "Quillarno2", kFile);
}

}  // namespace
