#include <gtest/gtest.h>

#include "skip_test_support.h"
#include "support/engine_ops.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_ReadBack";
// A small geometry so that a whole-device image stays small: 4 pages of 528 bytes.
const Geometry kSmall{256, 4, 512, 16, 8};

uint8_t* ReadPointer(SchemeDriver& d, uint32_t block, uint32_t page) {
    ImagePageInfo info =
        d.host().Window(0, uint32_t(d.host().Image().size()), 0, d.params().image_blocks);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    d.scheme()->PageDataGetRead(block, page, data, info);
    return data;
}

uint8_t* ImageAt(SchemeDriver& d, uint32_t block, uint32_t page) {
    ImagePageInfo info = d.host().Window(0, 1, 0, 1);
    return info.buf_start +
           (uint64_t(block) * d.geometry().pages_per_blk + page) * d.geometry().PageBytes();
}

TEST(ReadBack, PostsItsWarningFirst) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.Construct(0x8C);
    const std::string bang(58, '!');
    const std::vector<std::string> head = {
        "Bad blocking scheme = BBM_ReadBack",
        "BBMgr_ReadBack::Initialize()\n",
        "\n",
        bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Corvelle Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and "
        "PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n",
    };
    const auto& log = d.host().EventLog();
    ASSERT_GE(log.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + head.size()), head);
    EXPECT_EQ(log.back(),
              "\nPlease Note that this BBM may automatically adjust some parameters if you "
              "settings had been over range!\n");
    EXPECT_TRUE(LogHas(d,
                       "Only blocks #0th ~ #15th of the chip will be read and other location of "
                       "the image file is meaningless\n"));
    EXPECT_TRUE(LogHas(d,
                       "#0th ~ #15th blocks of the chip will located at the same location of the "
                       "image file.\n"));
}

TEST(ReadBack, LeavesBadBlocksOutWithoutAnyCheck) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(4);
    d.SetBadBlocks(1, {0, 2});
    d.Construct(0x8C);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(d.host().MisCompares().empty());
    ose::clear_debug();
    d.Program();
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{2, 0, 2, 2}));
    EXPECT_TRUE(DebugHas("BlockNumTranslate Bad block at dut #1, block #2\n"));
    EXPECT_TRUE(DebugHas("PageDataGetRead Bad block at dut #1, block #2\n"));
    for (uint32_t page = 0; page < 64; ++page) {
        EXPECT_EQ(d.placement().pages.at({2, page})[0].kind, schemetest::PageSource::NONE);
        EXPECT_EQ(d.placement().pages.at({1, page})[1].kind, schemetest::PageSource::IMAGE);
    }
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 4u);
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
}

TEST(ReadBack, ReadsBadBlocksWhenAsked) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(4);
    d.SetBadBlocks(1, {2});
    d.host().SetFeature("BBM RB: Read Bad Blocks", 1);
    d.Construct(0x8C);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2), (Phys{2, 2, 2, 2}));
    EXPECT_EQ(ReadPointer(d, 2, 0), ImageAt(d, 2, 0));
    EXPECT_TRUE(LogHas(d, "___2nd, Verify may have errors because of the error-bits;\n\n"));
}

// However many bad blocks the master has, none is read into the image as data.
TEST(ReadBack, KnowsEveryBadBlockBeyondTheUsualMaximum) {
    SchemeDriver d(kSmall);
    d.MakeImage(256);
    d.params().blk_bad_max = 2;
    d.SetBadBlocks(0, {3, 4, 5, 6, 7});
    d.Construct(0x8C);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t b = 3; b <= 7; ++b) {
        EXPECT_EQ(Translate(d, b)[0], 0u) << b;
        EXPECT_EQ(ReadPointer(d, b, 1), nullptr) << b;
    }
    EXPECT_EQ(ReadPointer(d, 8, 1), ImageAt(d, 8, 1));
}

TEST(ReadBack, ReadsAWindowOfChipBlocksInPlace) {
    SchemeDriver d(kSmall);
    d.MakeImage(256);
    d.host().SetFeature("BBM RB: Read Chip Blocks From", 100);
    d.host().SetFeature("BBM RB: Total Read Blocks", 50);
    d.Construct(0x8C);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 256u);
    EXPECT_EQ(Translate(d, 120), (Phys{120, 120, 120, 120}));
    ose::clear_debug();
    EXPECT_EQ(ReadPointer(d, 99, 0), nullptr);
    EXPECT_TRUE(DebugHas("PageDataGetRead Block #99 over range A\n"));
    EXPECT_EQ(ReadPointer(d, 150, 1), nullptr);
    EXPECT_EQ(DebugCount("PageDataGetRead Block #150 over range A\n"), 0u);  // page 0 only
    EXPECT_EQ(ReadPointer(d, 100, 0), ImageAt(d, 100, 0));
    EXPECT_EQ(ReadPointer(d, 149, 3), ImageAt(d, 149, 3));
}

TEST(ReadBack, MovesAWindowOfChipBlocksToTheImagesStart) {
    SchemeDriver d(kSmall);
    d.MakeImage(256);
    d.host().SetFeature("BBM RB: Move Read Blocks", 1);
    d.host().SetFeature("BBM RB: Read Chip Blocks From", 100);
    d.host().SetFeature("BBM RB: Total Read Blocks", 50);
    d.SetBadBlocks(2, {110});
    d.Construct(0x8C);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 50u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 50u);
    EXPECT_EQ(Translate(d, 0), (Phys{100, 100, 100, 100}));
    EXPECT_EQ(Translate(d, 10), (Phys{110, 110, 0, 110}));
    EXPECT_EQ(ReadPointer(d, 49, 0), ImageAt(d, 49, 0));
    EXPECT_EQ(ReadPointer(d, 10, 0), nullptr);
    ose::clear_debug();
    EXPECT_EQ(ReadPointer(d, 50, 0), nullptr);
    EXPECT_TRUE(DebugHas("PageDataGetRead Block #50 over range B\n"));
    EXPECT_TRUE(LogHas(d,
                       "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks "
                       "of the image file.\n"));
}

TEST(ReadBack, CorrectsSettingsOutOfRange) {
    struct Case {
        const char* name;
        bool move;
        uint32_t image;
        int64_t from, total;  // -1: absent
        uint32_t start, count;
    } cases[] = {
        {"start at the limit", false, 256, 256, -1, 0, 256},
        {"count past the limit", false, 256, 200, 100, 200, 56},
        {"zero count", false, 256, 10, 0, 10, 246},
        {"count that would wrap", false, 256, 1, 0xFFFFFFFF, 1, 255},
        {"move: count past the device", true, 100, 200, 80, 200, 56},
        {"move: start past the device", true, 100, 300, -1, 0, 100},
        {"move: count past the image", true, 100, 10, 150, 10, 100},
        {"move: count that would wrap", true, 100, 10, 0xFFFFFFFF, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(kSmall);
        d.params().image_blocks = c.image;
        if (c.move) d.host().SetFeature("BBM RB: Move Read Blocks", 1);
        if (c.from >= 0) d.host().SetFeature("BBM RB: Read Chip Blocks From", uint32_t(c.from));
        if (c.total >= 0) d.host().SetFeature("BBM RB: Total Read Blocks", uint32_t(c.total));
        d.Construct(0x8C);
        EXPECT_EQ(Translate(d, 0)[0], c.move ? c.start : 0u);
        char line[200];
        std::snprintf(line, sizeof line,
                      "Only blocks #%uth ~ #%uth of the chip will be read and other location of "
                      "the image file is meaningless\n",
                      c.start, c.start + c.count - 1);
        EXPECT_TRUE(LogHas(d, line)) << line;
    }
}

TEST(ReadBack, TestsTheMarkAtTheUsersPosition) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().SetFeature("BBM RB: BB Mark Style", 2);
    d.host().SetFeature("BBM RB: BB Mark Location", 0);
    d.Construct(0x8C);
    ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    std::vector<uint16_t> expected(33, SBBM_END);
    expected[0] = SBBM_WORD_NOT_FF;
    EXPECT_EQ(std::vector<uint16_t>(t, t + 33), expected);
    EXPECT_TRUE(LogHas(d, "BB mark located at #0th of spare area, style is 0x2\n"));
    EXPECT_EQ(d.host().LiveAllocations(), 1u);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_ReadBack: dtor\n"));
}

TEST(ReadBack, AMarkPositionInsideTheSpareArea) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().SetFeature("BBM RB: BB Mark Style", 5);
    d.host().SetFeature("BBM RB: BB Mark Location", 31);
    d.Construct(0x8C);
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[30], SBBM_NONE);
    EXPECT_EQ(t[31], SBBM_BYTE0_FF);
    EXPECT_EQ(t[32], SBBM_END);
}

TEST(ReadBack, StyleZeroKeepsTheEnginesTest) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().SetFeature("BBM RB: BB Mark Style", 0);
    d.Construct(0x8C);
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

TEST(ReadBack, RefusesMarkSettingsItCannotTest) {
    struct Case {
        const char* name;
        uint32_t style;
        int location;  // -1: absent
        const char* msg;
        int line;
    } cases[] = {
        {"no location", 2, -1, "'BBM RB: BB Mark Location' missed", 251},
        {"location past the spare area", 2, 32, "'BBM RB: BB Mark Location' has bad value", 246},
        {"style that is no test", 9, 3, "'BBM RB: BB Mark Style' has bad value", -1},
        {"end code as style", 15, 3, "'BBM RB: BB Mark Style' has bad value", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.host().SetFeature("BBM RB: BB Mark Style", c.style);
        if (c.location >= 0) d.host().SetFeature("BBM RB: BB Mark Location", uint32_t(c.location));
        ExpectError(Raised([&] { d.Construct(0x8C); }), 553, kFile, c.msg, c.line);
        EXPECT_EQ(d.host().LiveAllocations(), 0u);
    }
}

TEST(ReadBack, WithoutHostMemoryForTheMarkTableItCannotRun) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().SetFeature("BBM RB: BB Mark Style", 2);
    d.host().SetFeature("BBM RB: BB Mark Location", 4);
    d.host().FailMemAllocFrom(1);
    const auto e = Raised([&] { d.Construct(0x8C); });
    EXPECT_EQ(e.code, uint32_t(ERR_NO_MEMORY));
    EXPECT_EQ(e.file, kFile);
}

TEST(ReadBack, APageOutsideTheWindowIsAnError) {
    SchemeDriver d(kSmall);
    d.MakeImage(8);
    d.Construct(0x8C);
    ImagePageInfo info =
        d.host().Window(2 * d.geometry().BlockBytes(), d.geometry().BlockBytes(), 2, 1);
    uint8_t* data = nullptr;
    d.scheme()->PageDataGetRead(2, 3, data, info);
    EXPECT_EQ(data, info.buf_start + 3 * d.geometry().PageBytes());
    ExpectError(Raised([&] { d.scheme()->PageDataGetRead(1, 3, data, info); }), 40, kFile, nullptr,
                381);
    ExpectError(Raised([&] { d.scheme()->PageDataGetRead(3, 0, data, info); }), 40, kFile, nullptr,
                381);
}

}  // namespace

namespace {

// A read job on the simulated board: a master's bad block is left out of the
// image (the engine takes the null data), its good blocks are read in place.
TEST(ReadBackOnTheEngine, ReadsTheMasterAroundItsBadBlock) {
    test::EngineOptions o = test::OpsOptions(8, 2);
    o.features["Bad block handling type"] = 0x8C;
    test::EngineRig rig(o);
    const auto master = test::JobImage(8, 9);
    auto& dev = rig.board->device(1);
    for (uint32_t b = 0; b < 8; ++b)
        for (uint32_t p = 0; p < test::kPages; ++p) {
            const auto bytes = test::ImagePage(master, b, p);
            std::vector<uint16_t> words(bytes.size() / 2);
            for (size_t k = 0; k < words.size(); ++k)
                words[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
            dev.SetRawPage(b, p, words);
        }
    dev.MarkFactoryBad(5);
    rig.Start();
    rig.host.SetImage(std::vector<uint8_t>(master.size(), 0));
    ImagePageInfo r = rig.host.Window(0, uint32_t(master.size()), 0, 8);
    test::SelectReadDut(1);
    ASSERT_EQ(rig.engine->Read(r), RESULT_OK);
    const auto& img = rig.host.Image();
    for (uint32_t b = 0; b < 8; ++b) {
        const auto first = img.begin() + long(b * test::kBlockBytes);
        const std::vector<uint8_t> got(first, first + long(test::kBlockBytes));
        const auto mfirst = master.begin() + long(b * test::kBlockBytes);
        const std::vector<uint8_t> want(mfirst, mfirst + long(test::kBlockBytes));
        if (b == 5)
            EXPECT_EQ(got, std::vector<uint8_t>(test::kBlockBytes, 0)) << "bad block read";
        else
            EXPECT_TRUE(got == want) << "block " << b;
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {
TEST(ReadBack, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x8C, "BBM_ReadBack", "..\\BBMgr_ReadBack");
}
}  // namespace
