#include <gtest/gtest.h>

#include "skip_test_support.h"
#include "support/engine_ops.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_VYR_QX9WNL";
const std::vector<uint16_t> kTable = {4, 4, 0, 0, 0, 4, 15};

TEST(VYR, HandsTheEngineItsSevenEntryTableOnBothBusWidths) {
    for (Geometry g : {Geometry::ThisDevice(16), Geometry::X8_2K(16)}) {
        SchemeDriver d(g);
        d.Construct(0x92);
        EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(t, t + 7), kTable);
        d.scheme()->Initialize();
        EXPECT_EQ(d.scheme()->GetSpecialBBmark(), t);
        EXPECT_EQ(d.host().LiveAllocations(), 1u);
    }
}

TEST(VYR, RefusesBadMBBSAndIFBSBlocks) {
    struct Case {
        const char* name;
        int dut;
        std::vector<uint32_t> bad;
        std::vector<bool> answers;
        int result;
        std::vector<std::string> lines;                   // in the event log, in order
        std::vector<std::pair<uint8_t, uint16_t>> fails;  // MisCompare mask, expected
    } cases[] = {
        {"IFBS bad on DUT 2",
         2,
         {1, 7},
         {false},
         1,
         {"\tIFBS block of DUT3\tis bad\n"},
         {{0x04, 0}}},
        {"MBBS bad on DUT 0, host goes on",
         0,
         {0},
         {true, true},
         0,
         {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n"},
         {{0x01, 1}, {0x01, 0}}},
        {"MBBS bad on DUT 0, host stops at the base check",
         0,
         {0},
         {false},
         1,
         {"Block 0 is bad on Skt4"},
         {{0x01, 1}}},
        {"both bad on DUT 3",
         3,
         {0, 1},
         {true, true, true},
         0,
         {"Block 0 is bad on Skt1", "\tMBBS block of DUT4\tis bad\n",
          "\tIFBS block of DUT4\tis bad\n"},
         {{0x08, 1}, {0x08, 0}, {0x08, 0}}},
        {"other blocks pass", 1, {2, 7}, {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.SetBadBlocks(c.dut, c.bad);
        d.host().ScriptMisCompare(c.answers);
        d.Construct(0x92);
        EXPECT_EQ(d.PowerUp(), c.result);
        std::vector<std::string> lines;
        for (const std::string& l : d.host().EventLog())
            if (l.find("bad blocks=") == std::string::npos && l.rfind("Bad blocking", 0) != 0)
                lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(d.host().MisCompares().size(), c.fails.size());
        for (size_t i = 0; i < c.fails.size(); ++i) {
            EXPECT_EQ(d.host().MisCompares()[i].op, AlgorithmTypes::READ);
            EXPECT_EQ(d.host().MisCompares()[i].mask, c.fails[i].first);
            EXPECT_EQ(d.host().MisCompares()[i].address, 0u);
            EXPECT_EQ(d.host().MisCompares()[i].expected, c.fails[i].second);
        }
    }
}

TEST(VYR, PlacesTheImageWithThePlainSkip) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(4);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(0, {2, 3});
    d.Construct(0x92);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{4, 2, 2, 2}));
    EXPECT_EQ(d.special_mark, kTable);
    EXPECT_TRUE(d.Verify().empty());
}

TEST(VYR, CountsAndRangeError) {
    SchemeDriver d(Geometry::ThisDevice());
    d.params().image_blocks = 2048;
    d.SetBadBlocks(1, {2047});
    d.Construct(0x92);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2008u);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 2047); }), 40, kFile, nullptr, 367);
}

TEST(VYR, WithoutHostMemoryItCannotRun) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.host().FailMemAllocFrom(1);
    const auto e = Raised([&] { d.Construct(0x92); });
    EXPECT_EQ(e.code, uint32_t(ERR_NO_MEMORY));
    EXPECT_EQ(e.file, kFile);
}

TEST(VYR, ReturnsItsTableWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.Construct(0x92);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_VYR_QX9WNL:\tdtor\n"));
}

}  // namespace

// A block marked the file system's way: the low byte of spare words 0, 1 and
// 5 of its first page not 0xFF.
void MarkVyrBad(sim::nand::Device& dev, uint32_t block, std::initializer_list<int> positions) {
    std::vector<uint16_t> words = dev.RawPage(block, 0);
    for (int pos : positions) words[1024 + pos] = 0xFF00;
    dev.SetRawPage(block, 0, words);
}

// The whole job on the simulated board: the engine reads the marks through
// the scheme's table, the scheme refuses a bad IFBS block, the image lands
// around the bad blocks, and the table goes back to the host at the end.
TEST(VYROnTheEngine, ProgramsAroundMarksFoundThroughItsTable) {
    test::EngineOptions o = test::OpsOptions(8, 2);
    o.features["Bad block handling type"] = 0x92;
    test::EngineRig rig(o);
    MarkVyrBad(rig.board->device(1), 3, {0, 1, 5});
    MarkVyrBad(rig.board->device(2), 1, {0, 1, 5});
    // A mark at one of the positions is enough, the device's own factory
    // mark in word 0 among them.
    MarkVyrBad(rig.board->device(3), 2, {1});
    rig.board->device(0).MarkFactoryBad(5, 1);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(),
              (std::map<uint32_t, uint8_t>{{1, 0x04}, {2, 0x08}, {3, 0x02}, {5, 0x01}}));
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x04);
    EXPECT_NE(std::find(rig.host.EventLog().begin(), rig.host.EventLog().end(),
                        "\tIFBS block of DUT3\tis bad\n"),
              rig.host.EventLog().end());

    // The image leaves the three mark positions of its mark pages erased.
    auto img = test::JobImage(6, 3);
    for (size_t blk = 0; blk < 6; ++blk)
        for (size_t p = 0; p < 2; ++p)
            for (size_t w : {0, 1, 5}) {
                const size_t at = blk * test::kBlockBytes + p * test::kPageBytes + 2048 + 2 * w;
                img[at] = img[at + 1] = 0xFF;
            }
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 6);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
    for (uint32_t p = 0; p < test::kPages; p += 21) {
        EXPECT_EQ(test::PageBytes(rig.board->device(1), 4, p), test::ImagePage(img, 3, p));
        EXPECT_EQ(test::PageBytes(rig.board->device(0), 3, p), test::ImagePage(img, 3, p));
    }
    EXPECT_TRUE(rig.Finish());
}

namespace {
TEST(VYR, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x92, "VYR File System for QX9WNL", "..\\BBMgr_VYR_QX9WNL");
}
}  // namespace
