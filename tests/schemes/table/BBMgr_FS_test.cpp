#include <gtest/gtest.h>

#include "reserve_test_support.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_FS";

// The remap page a target reads: image bytes 0-7, then {bad, replacement}
// pairs up to the first 0xFFFF bad block.
std::vector<std::pair<uint32_t, uint32_t>> ReadPairs(const std::vector<uint8_t>& page,
                                                     bool high_first) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t at = 8; at + 4 <= page.size(); at += 4) {
        const uint16_t bad = high_first ? Be16(page, at) : Le16(page, at);
        if (bad == 0xFFFF) break;
        out.push_back({bad, high_first ? Be16(page, at + 2) : Le16(page, at + 2)});
    }
    return out;
}

struct PairCase {
    const char* name;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

TEST(FS, PairsBadBlocksWithReserveBlocksInListOrder) {
    const PairCase cases[] = {
        {"no bad blocks: every block 1:1", {}, {}},
        {"a bad reserve block is skipped", {100, 2009}, {{100, 2008}, {2009, 2010}}},
        {"bad reserve blocks at its start",
         {100, 2008, 2009},
         {{100, 2010}, {2008, 2011}, {2009, 2012}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        d.MakeImage(2);
        d.SetBadBlocks(1, c.bad);
        d.Construct(0x0B);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const auto page = d.RawPage(1, 0, 0);
        EXPECT_EQ(ReadPairs(page, true), c.pairs);
        // Image bytes 0-7 stay, everything after the pairs is erased.
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(page[i], SchemeDriver::ImageByte(i));
        for (size_t i = 8 + 4 * c.pairs.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
        // The other sockets carry no pairs; other pages are the image's.
        EXPECT_TRUE(ReadPairs(d.RawPage(0, 0, 0), true).empty());
        EXPECT_EQ(d.placement().pages.at({0, 1})[1].kind, schemetest::PageSource::IMAGE);
        EXPECT_EQ(d.placement().pages.at({0, 0})[1].kind, schemetest::PageSource::BUFFER);
        for (const auto& [bad, repl] : c.pairs)
            if (bad < 2008) {
                EXPECT_EQ(Translate(d, bad)[1], repl);
            }
        EXPECT_EQ(Translate(d, 1)[1], 1u);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2u);
    }
}

TEST(FS, WritesPairsInTheHostsWordOrder) {
    struct Order {
        const char* name;
        Geometry g;
        bool flag;
        std::vector<uint8_t> bytes;
    } orders[] = {
        {"x16, flag false: high byte first",
         Geometry::ThisDevice(2048),
         false,
         {0x01, 0x23, 0x07, 0xD8}},
        {"x16, flag true: low byte first",
         Geometry::ThisDevice(2048),
         true,
         {0x23, 0x01, 0xD8, 0x07}},
        {"x8: low byte first", Geometry::X8_2K(2048), false, {0x23, 0x01, 0xD8, 0x07}},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        SchemeDriver d(o.g);
        d.MakeImage(1);
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, o.flag);
        d.SetBadBlocks(2, {0x0123});
        d.Construct(0x0B);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_EQ(Bytes(d.RawPage(2, 0, 0), 8, 4), o.bytes);
    }
}

TEST(FS, ThePagesPairsBoundTheBadBlockMaximum) {
    // 2112 bytes less the 8 image bytes hold 526 pairs.
    SchemeDriver ok(Geometry::ThisDevice(2048));
    ok.MakeImage(1);
    ok.params().blk_bad_max = 526;
    ok.Construct(0x0B);

    SchemeDriver d(Geometry::ThisDevice(2048));
    d.MakeImage(1);
    d.params().blk_bad_max = 527;
    ExpectError(Raised([&] { d.Construct(0x0B); }), 553, kFile,
                "'BB: max allowed' = 527 exceeds the 526 bad-block pairs of the remap page");
}

TEST(FS, AReplacementPastTheDeviceIsWrittenAsNone) {
    // Reserve 60-63 with 61-63 bad: block 5 takes 60; the reserve's own bad
    // blocks would be given 64, 65 and 66.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(1);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(0, {5, 61, 62, 63});
    d.Construct(0x0B);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(Bytes(d.RawPage(0, 0, 0), 8, 16),
              (std::vector<uint8_t>{0, 5, 0, 60, 0, 61, 0xFF, 0xFF, 0, 62, 0xFF, 0xFF, 0, 63, 0xFF,
                                    0xFF}));
    EXPECT_EQ(Translate(d, 5)[0], 60u);
}

TEST(FS, BlockZeroBadIsReportedAgainWithExpectedZero) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(1);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(3, {0});
    d.Construct(0x0B);
    EXPECT_EQ(d.PowerUp(), 0);  // the host went on both times
    EXPECT_TRUE(LogHas(d, "Block 0 is bad on Skt1"));
    EXPECT_TRUE(LogHas(d, "Block 0 for map table is bad on DUT4."));
    const auto& mc = d.host().MisCompares();
    ASSERT_EQ(mc.size(), 2u);
    EXPECT_EQ(mc[0].expected, 1);
    EXPECT_EQ(mc[1].mask, 0x08);
    EXPECT_EQ(mc[1].expected, 0);
}

TEST(FS, PostsItsAreasAndChecksTheImageSize) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(60);
    d.params().blk_bad_max = 4;
    d.Construct(0x0B);
    EXPECT_TRUE(LogHas(d, "No image page get.\n"));
    EXPECT_TRUE(LogHas(d, "m_usRBAStartNo=60, m_usRBABlkAmount=4"));
    EXPECT_TRUE(LogHas(d, "m_usUBAStartNo=0"));
    EXPECT_TRUE(LogHas(d, "Max user data size = 8110080 bytes"));

    SchemeDriver big(Geometry::ThisDevice(64));
    big.MakeImage(61);
    big.params().blk_bad_max = 4;
    EXPECT_EQ(Raised([&] { big.Construct(0x0B); }).code, 41u);
}

TEST(FS, AllocationFailureIsReported) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(1);
    d.host().FailMemAllocFrom(1);
    ExpectError(Raised([&] { d.Construct(0x0B); }), 553, kFile, "Allocation of FS map Failed.");
}

TEST(FS, ReturnsItsBuffersWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(1);
    d.Construct(0x0B);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(skiptest::DebugHas("BBMgrFS: dtor\n"));
}

TEST(FS, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x0B, "File System style", kFile);
}

// The whole job on four devices with different bad blocks: each socket's
// block 0 holds its own pairs, every logical block is where its pair says,
// and the next power up finds the same bad blocks.
TEST(FSOnTheEngine, EachSocketCarriesItsOwnRemapPage) {
    test::EngineRig rig(JobOptions(0x0B, 16, 4));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 13}, {}, {2, 7, 12}};
    const auto img = test::JobImage(12, 5);
    RunJob(rig, bad, img);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        const auto page0 = test::PageBytes(dev, 0, 0);
        const auto pairs = ReadPairs(page0, true);
        ASSERT_EQ(pairs.size(), bad[size_t(dut)].size());
        std::map<uint32_t, uint32_t> repl(pairs.begin(), pairs.end());
        for (uint32_t b = 1; b < 12; ++b) {
            const uint32_t phys = repl.count(b) ? repl[b] : b;
            EXPECT_GE(phys, repl.count(b) ? 12u : 0u);
            EXPECT_EQ(test::PageBytes(dev, phys, 9), test::ImagePage(img, b, 9)) << b;
        }
    }
    ExpectNextPowerUpFinds(rig, bad);
}

}  // namespace
