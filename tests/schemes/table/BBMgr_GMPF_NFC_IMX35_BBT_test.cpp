#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../partition/partition_test_support.h"
#include "nfcbbt_test_support.h"
#include "support/engine_ops.h"
#include "support/mtd_bbt_reader.h"

namespace {
using namespace nfcbbt;

const char* const kFile = "..\\BBMgr_GMPF_NFC_IMX35_BBT";
constexpr uint32_t kId = 0xDC;
const std::vector<uint8_t> kMainHead = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                        0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const std::vector<uint8_t> kMirrorHead = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                          0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
const std::vector<Part> kParts = {{0, 29, 20}, {50, 63, 6}};

void Prepare(SchemeDriver& d, const std::vector<uint32_t> (&bad)[4]) {
    d.MakeImage(d.geometry().dev_blocks);
    parttest::SetPartitions(d.host(), kParts);
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
}

void Job(SchemeDriver& d, const std::vector<uint32_t> (&bad)[4]) {
    Prepare(d, bad);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
}

std::vector<uint8_t> PageOf(SchemeDriver& d, int n, uint32_t logical) {
    return d.RawPage(n, Translate(d, logical)[size_t(n)], 0);
}

// The width message as these schemes spell it ("nither").
TEST(GMPFNFCIMX35BBT, RefusesABusNeither8Nor16BitsWide) {
    SchemeDriver d({64, 64, 512, 16, 32});
    parttest::SetPartitions(d.host(), kParts);
    ExpectError(Raised([&] { d.Construct(kId); }), ERR_ALG_GENERAL, kFile,
                "device data width specified nither 16 nor 8!?");
}

TEST(GMPFNFCIMX35BBT, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Generic MPF NFC_IMX35_ECC & BBT", kFile);
}

// Main and mirror pages as worked out; both sectors valid code words (the
// naive check); on x16 the page swapped in pairs with byte 518 holding the
// first stored check byte, and the codes over the swapped page.
TEST(GMPFNFCIMX35BBT, MainAndMirrorPagesAsWorkedOut) {
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        SchemeDriver d(x16 ? Geometry::ThisDevice(64) : Geometry::X8_2K(64));
        const std::vector<uint32_t> bad[4] = {{}, {5, 33}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(Job(d, bad));
        for (uint32_t logical : {63u, 62u}) {
            SCOPED_TRACE(logical);
            const auto& head = logical == 63 ? kMainHead : kMirrorHead;
            const auto empty = PageOf(d, 0, logical);
            for (uint32_t s = 0; s < 2; ++s) EXPECT_TRUE(mtdbbt::NfcSectorValid(&empty[528 * s]));
            if (!x16) {
                EXPECT_EQ(Bytes(empty, 512, 16), head);
                EXPECT_EQ(Bytes(empty, 1047, 9), std::vector<uint8_t>(9, 0xFF));
            } else {
                const auto swapped =
                    test::SwapBytePairs(std::vector<uint8_t>(head.begin(), head.end()));
                EXPECT_EQ(Bytes(empty, 512, 6), Bytes(swapped, 0, 6));
                EXPECT_EQ(empty[518], 0xC8);
            }
            EXPECT_EQ(Bytes(empty, 1056, empty.size() - 1056),
                      std::vector<uint8_t>(empty.size() - 1056, 0xFF));
            const auto one = PageOf(d, 1, logical);
            EXPECT_EQ(TableBad(x16 ? test::SwapBytePairs(one) : one, 0, 16),
                      (std::set<uint32_t>{5, 33}));
            EXPECT_TRUE(mtdbbt::NfcSectorValid(one.data()));
        }
        EXPECT_TRUE(d.flags().clean());
        EXPECT_TRUE(d.Verify().empty());
    }
}

// Main and mirror always on two distinct good blocks of the table partition;
// fewer than two good blocks there fail the socket with the table report.
TEST(GMPFNFCIMX35BBT, MainAndMirrorOnTwoDistinctGoodBlocks) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t main, mirror;  // 0xFFFFFFFF: the socket fails
    } cases[] = {
        {"no bad block", {}, 63, 62},
        {"the last block bad", {63}, 62, 61},
        {"the mirror's block bad", {62}, 63, 61},
        {"one good block left", Range(51, 13), 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), kParts);
        d.SetBadBlocks(3, c.bad);
        d.Construct(kId);
        d.PowerUp();
        EXPECT_EQ(Translate(d, 63)[3], c.main);
        EXPECT_EQ(Translate(d, 62)[3], c.mirror);
        if (c.main == 0xFFFFFFFF) {
            EXPECT_TRUE(LogHas(d, "Too many bad (13) blocks in partition 1 on DUT1"));
            ASSERT_FALSE(d.host().MisCompares().empty());
            EXPECT_EQ(d.host().MisCompares()[0].expected, 0x4444);
            EXPECT_EQ(d.host().MisCompares()[0].mask, 0x08);
        }
    }
}

TEST(GMPFNFCIMX35BBT, WithTheTablePartitionAddedTheImageKeepsItsPages) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const std::vector<uint32_t> bad[4] = {{}, {}, {63}, {}};
    Prepare(d, bad);
    parttest::SetPartitions(d.host(), {{0, 29, 20}, {50, 63, 10}});
    d.host().SetFeature("BB-Table Partition Added", 1);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    for (int n = 0; n < 4; ++n)
        for (uint32_t l = 50; l < 60; ++l)
            EXPECT_EQ(PageOf(d, n, l), parttest::ImagePageOf(d, l, 0)) << l;
    EXPECT_EQ(Translate(d, 50)[0], 50u);
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 63));
    EXPECT_TRUE(d.flags().clean());
}

TEST(GMPFNFCIMX35BBT, ReadsTheMainTableBackOnly) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const std::vector<uint32_t> bad[4] = {{3, 40}, {}, {7, 8, 33, 63}, {1, 57}};
    ASSERT_NO_FATAL_FAILURE(Job(d, bad));
    std::vector<uint8_t> want(64, 0);
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : bad[n]) want[b] |= uint8_t(1u << n);
    for (bool mirror_only : {false, true}) {
        SCOPED_TRACE(mirror_only ? "mirror only" : "main and mirror");
        SchemeDriver r(d.geometry());
        const std::vector<uint32_t> none[4];
        Prepare(r, none);
        r.host().SetFeature("bad block detection", 1);
        for (int n = 0; n < 4; ++n) {
            const uint32_t main = Translate(d, 63)[size_t(n)];
            for (uint32_t b = 60; b < 64; ++b)
                if (!mirror_only || b != main) r.SetRawPage(n, b, 0, d.RawPage(n, b, 0));
        }
        r.Construct(kId);
        if (mirror_only) {
            EXPECT_EQ(r.PowerUp(), -1);
            continue;
        }
        ASSERT_EQ(r.PowerUp(), 0);
        EXPECT_EQ(r.bad_block_array(), want);
        EXPECT_TRUE(r.host().MisCompares().empty());
    }
}

size_t LogCount(SchemeDriver& d, const std::string& line) {
    const auto& log = d.host().EventLog();
    return size_t(std::count(log.begin(), log.end(), line));
}

std::string CodeLine(const char* what, const std::vector<uint8_t>& page, size_t at) {
    std::string line = what;
    char hex[8];
    for (size_t i = 0; i < 9; ++i) {
        std::snprintf(hex, sizeof hex, " %X", unsigned(page[at + i]));
        line += hex;
    }
    return line;
}

// "Debug Messages in Eventlog" decides which lines the table pages and the
// read-back post: from 1 the check of the empty table's code, the second
// sector's code, the page handed over and the search of the first page;
// from 2 every bad block entered, the first sector's code and every page
// read back; from 3 the search line of every page (twice for the first).
TEST(GMPFNFCIMX35BBT, PostsItsDebugLinesByTheDebugValue) {
    const std::vector<uint32_t> bad[4] = {{}, {5, 33}, {}, {}};
    for (uint32_t debug : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(debug);
        SchemeDriver d(Geometry::ThisDevice(64));
        Prepare(d, bad);
        d.host().SetFeature("Debug Messages in Eventlog", debug);
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const size_t from1 = debug >= 1 ? 1 : 0, from2 = debug >= 2 ? 1 : 0;
        // The stored check values of the empty main and mirror tables.
        EXPECT_EQ(LogCount(d, "ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB"), 4 * from1);
        EXPECT_EQ(LogCount(d, "ecc-SanityChk C8 2B 8B C6 30 9A EB 9B 35"), 4 * from1);
        // Socket 3 (DUT index 1): blocks 5 and 33 in bytes 1 and 8, bits 2-3.
        for (const char* tbl : {"1", "2"}) {
            EXPECT_EQ(LogCount(d, std::string("Dut: 3 Tbl:") + tbl +
                                      ": Adding B.Blk#    5 loc:   1 dat:f3  1"),
                      from2);
            EXPECT_EQ(LogCount(d, std::string("Dut: 3 Tbl:") + tbl +
                                      ": Adding B.Blk#   33 loc:   8 dat:f3  1"),
                      from2);
        }
        // Each socket's codes as its devices hold them; sector 1 is erased.
        for (int n = 0; n < 4; ++n)
            for (uint32_t logical : {63u, 62u}) {
                const auto raw = PageOf(d, n, logical);
                const size_t count = LogCount(d, CodeLine("ecc-tbl0Check", raw, 519));
                EXPECT_EQ(count >= 1, from2 == 1) << n;
            }
        EXPECT_EQ(LogCount(d, "ecc-tbl1Check FF FF FF FF FF FF FF FF FF"), 8 * from1);
        // Bytes 512 and 513 as handed over to the 16-bit bus: "bB", "t1".
        EXPECT_EQ(LogCount(d, "Added BB-TABLE in image.bin 63 0 62 42"), from1);
        EXPECT_EQ(LogCount(d, "Added BB-TABLE in image.bin 62 0 74 31"), from1);

        // Read back: pages 0 of blocks 60-63.
        SchemeDriver r(d.geometry());
        const std::vector<uint32_t> none[4];
        Prepare(r, none);
        r.host().SetFeature("bad block detection", 1);
        r.host().SetFeature("Debug Messages in Eventlog", debug);
        for (int n = 0; n < 4; ++n)
            for (uint32_t b = 60; b < 64; ++b) r.SetRawPage(n, b, 0, d.RawPage(n, b, 0));
        r.Construct(kId);
        ASSERT_EQ(r.PowerUp(), 0);
        EXPECT_EQ(LogCount(r, "GMPF_NFC_IMX_ECC- Searching BB-tbl pageindex:#0 Blk#:3c Psize:400"),
                  debug >= 3 ? 2u : from1);
        EXPECT_EQ(LogCount(r, "GMPF_NFC_IMX_ECC- Searching BB-tbl pageindex:#3 Blk#:3f Psize:400"),
                  debug >= 3 ? 1u : 0u);
        // Block 63 holds every socket's main table; block 60 none.
        for (int n = 0; n < 4; ++n) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "GMPF_NFC_IMX_ECC- Hello=>Dut:%d Page:3f indx:3 p_size:400 A_dut:f "
                          "dut:%x,42 62",
                          n, unsigned(n));
            EXPECT_EQ(LogCount(r, line), from2) << n;
            std::snprintf(line, sizeof line,
                          "GMPF_NFC_IMX_ECC- Hello=>Dut:%d Page:3c indx:0 p_size:400 A_dut:f "
                          "dut:%x,FF ff",
                          n, unsigned(n));
            EXPECT_EQ(LogCount(r, line), from2) << n;
        }
    }
}

// Host memory running out anywhere (page buffers, read-back array, maps,
// mark table) stops the set-up with 553, and everything held goes back.
TEST(GMPFNFCIMX35BBT, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    parttest::ExpectHostMemoryHandled(
        [](SchemeDriver& d) {
            parttest::SetPartitions(d.host(), {{0, 29, 20}, {250, 255, 6}});
        },
        kId,
        {{1, ERR_ALG_GENERAL}, {5, ERR_ALG_GENERAL}, {7, ERR_ALG_GENERAL}, {10, ERR_ALG_GENERAL}},
        10, "BBMgr_Qualcomm: dtor\n");
}

TEST(GMPFNFCIMX35BBT, RefusesUnsafeLayouts) {
    std::vector<RefusedLayout> cases = CommonRefusedLayouts();
    cases.push_back({"partitions overlapping", {{0, 30, 10}, {30, 63, 34}}, "Partition overlap."});
    cases.push_back({"a table partition below the top",
                     {{0, 29, 20}, {40, 60, 5}},
                     "Parameter out of range: QMP Partition 2 End"});
    ExpectLayouts(kId, kFile, cases);
}

}  // namespace

namespace {

// The job on the simulated board (a short device, the image spanning it):
// main and mirror on each socket's two highest good blocks of the table
// partition, the MTD reader finding both; a second power up with table
// read-back rebuilds the bad blocks from the main tables alone.
TEST(GMPFNFCIMX35BBTOnTheEngine, WritesBothTablesAndReadsThemBack) {
    test::EngineRig rig(EngineJob(kId, 64, kParts));
    const std::vector<uint32_t> bad[4] = {{3, 40}, {12, 63}, {}, {5, 52, 62}};
    test::MarkFactoryBad(rig, bad);
    rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    rig.Start();
    const auto img = test::JobImage(64, 23);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 64));
    mtdbbt::PageFormat f;
    f.swap_pairs = true;
    const std::map<uint32_t, uint8_t> want = test::BadMask(bad);
    const uint32_t main[4] = {63, 62, 63, 63}, mirror[4] = {62, 61, 62, 61};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const std::set<uint32_t> set(bad[n].begin(), bad[n].end());
        auto page0 = [&](uint32_t b) { return test::PageBytes(dev, b, 0); };
        EXPECT_EQ(mtdbbt::Search(page0, 64, mtdbbt::Main(), f), int(main[n]));
        EXPECT_EQ(mtdbbt::Search(page0, 64, mtdbbt::Mirror(), f), int(mirror[n]));
        for (uint32_t b : {main[n], mirror[n]}) {
            const auto page = test::SwapBytePairs(page0(b));
            EXPECT_EQ(TableBad(page, 0, 16), set);
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.PowerDown();
    test::LoseMark(rig, 0, 40);
    test::PowerUpWithDetection(rig);
    EXPECT_EQ(rig.BadBlocks(), want);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
