// The list-page and ICERA schemes in whole jobs on the simulated board: what
// each device holds afterwards, read by readers written from the layouts,
// and the ICERA bitmaps read back at the next power up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "../partition/partition_test_support.h"
#include "listpage_test_support.h"
#include "nand/nand_device.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"
#include "support/word_bytes.h"

namespace {

using BadSets = std::vector<uint32_t>[4];

std::set<uint32_t> Set(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// ---- list-page readers --------------------------------------------------------

struct ListLayout {
    const char* name;
    uint32_t id;
    bool table_block;  // the list on every page of a block of its own
    uint32_t list_page;
};

// The bad blocks a list page names, or nothing when it is not one.
std::optional<std::set<uint32_t>> ReadList(const ListLayout& l, const std::vector<uint8_t>& p) {
    std::set<uint32_t> out;
    if (l.id == 0xA6) {
        if (!(p[0] == 0x42 && p[1] == 0x23 && p[2] == 0x1A && p[3] == 0xBB)) return std::nullopt;
        if (!(p[2056] == 0x53 && p[2057] == 0x74 && p[2058] == 0x98 && p[2059] == 0x78))
            return std::nullopt;
        const uint32_t n = listpagetest::Le16At(p, 8);
        for (uint32_t k = 0; k < n; ++k) out.insert(listpagetest::Le16At(p, 10 + 2 * k));
        return out;
    }
    const std::string tag = l.id == 0x35 ? "NAND128MMODE4" : "NAND002GMODE5";
    if (std::string(p.begin(), p.begin() + 13) != tag || p[13] != 0) return std::nullopt;
    const uint32_t count = l.id == 0x35 ? p[16] : listpagetest::Le16At(p, 16);
    const uint32_t at = l.id == 0x35 ? 19 : 20;
    for (uint32_t k = 0; k + 1 < count; ++k) out.insert(listpagetest::Le16At(p, at + 2 * k));
    return out;
}

// Each socket's first good block carries its list (on every page, or on the
// last page); the image goes around the bad blocks behind it.
TEST(ListPagesOnTheEngine, EveryDeviceCarriesItsOwnList) {
    const ListLayout layouts[] = {
        {"Mode4", 0x35, true, 0},
        {"Mode5", 0x48, true, 0},
        {"HCC EFFS", 0xA6, false, 63},
    };
    const BadSets bad = {{3, 40}, {}, {1, 2, 20, 63}, {7}};
    for (const ListLayout& l : layouts) {
        SCOPED_TRACE(l.name);
        test::EngineOptions o = test::OpsOptions(64, 8);
        o.features["Bad block handling type"] = l.id;
        test::EngineRig rig(o);
        test::MarkFactoryBad(rig, bad);
        rig.Start();
        // The job's image spans the device (64 blocks): its first 14 blocks
        // go in one request, the table block behind the image's room (logical
        // 55 of 56) in another.
        const auto img = test::JobImage(14, 3);
        rig.host.SetImage(img);
        ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, 14));
        if (l.table_block) {
            ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksProgGet(), 56u);
            ImagePageInfo t = rig.host.Window(0, uint32_t(img.size()), 55, 1);
            ASSERT_EQ(rig.engine->Program(t), RESULT_OK);
            ASSERT_EQ(rig.engine->Verify(t), RESULT_OK);
        }
        EXPECT_TRUE(rig.host.MisCompares().empty());
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            sim::nand::Device& dev = rig.board->device(n);
            const std::set<uint32_t> b = Set(bad[n]);
            const uint32_t first = test::SkipPlace(b, 0);
            for (uint32_t page : {0u, 31u, 63u}) {
                const auto p = test::PageBytes(dev, first, page);
                if (!l.table_block && page != l.list_page) {
                    EXPECT_EQ(p, test::ImagePage(img, 0, page)) << page;
                    continue;
                }
                const auto got = ReadList(l, p);
                ASSERT_TRUE(got.has_value()) << page;
                EXPECT_EQ(*got, b) << page;
            }
            // Image block 1 behind the list: on the second good block (Mode4,
            // Mode5) or the next one (HCC).
            const uint32_t at = test::SkipPlace(b, l.table_block ? 2 : 1);
            EXPECT_EQ(test::PageBytes(dev, at, 5), test::ImagePage(img, 1, 5));
            EXPECT_EQ(dev.programs_without_erase(), 0u);
        }
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

// The host asks for the scheme's whole range: with an image of 60 blocks on
// the real device, the table block the scheme selects for itself (logical
// NumBlocksProgGet() - 1) still lands, on each socket's first good block.
TEST(ListPagesOnTheEngine, AShortImagesJobWritesTheListOnEverySocket) {
    const ListLayout layouts[] = {{"Mode4", 0x35, true, 0}, {"Mode5", 0x48, true, 0}};
    const BadSets bad = {{3, 40}, {}, {1, 2, 20}, {7}};
    for (const ListLayout& l : layouts) {
        SCOPED_TRACE(l.name);
        test::EngineOptions o;
        o.features["Bad block handling type"] = l.id;
        test::EngineRig rig(o);
        test::MarkFactoryBad(rig, bad);
        rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
        const auto img = test::JobImage(60, 5);
        test::StartHostJob(rig, img);
        ASSERT_NO_FATAL_FAILURE(test::HostEraseProgramVerify(rig));
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            sim::nand::Device& dev = rig.board->device(n);
            const std::set<uint32_t> b = Set(bad[n]);
            const auto got = ReadList(l, test::PageBytes(dev, test::SkipPlace(b, 0), 63));
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, b);
            EXPECT_EQ(test::PageBytes(dev, test::SkipPlace(b, 60), 0), test::ImagePage(img, 59, 0));
            EXPECT_EQ(dev.programs_without_erase(), 0u);
        }
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

// ---- ICERA ---------------------------------------------------------------------

// A job writes the header blocks of every socket; a later power up that
// trusts only the bitmaps finds the union of the four copies, and a broken
// fragment on one socket makes it fall back.
TEST(ICERAOnTheEngine, WritesEachSocketsBitmapsAndReadsThemBack) {
    test::EngineOptions o = test::OpsOptions(64, 6);
    o.features["Bad block handling type"] = 0x98;
    test::EngineRig rig(o);
    const BadSets bad = {{5, 30}, {}, {12, 17, 40, 63}, {9}};
    test::MarkFactoryBad(rig, bad);
    rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    rig.Start();
    const std::map<uint32_t, uint8_t> want = test::BadMask(bad);
    ASSERT_EQ(rig.BadBlocks(), want);
    const auto img = test::JobImage(24, 8);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 24));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        for (uint32_t copy = 0; copy < 4; ++copy) {
            const auto m = test::SwapBytePairs(test::PageBytes(dev, copy, 1));
            for (uint32_t b = 0; b < 64; ++b)
                EXPECT_EQ(m[b / 8] >> (b % 8) & 1, Set(bad[n]).count(b)) << b;
            const auto h = test::SwapBytePairs(test::PageBytes(dev, copy, 0));
            EXPECT_EQ(h[16], 64);
            EXPECT_EQ(h[20], copy);
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.PowerDown();

    // The marks of two bad blocks are gone; the bitmaps still name them.
    test::LoseMark(rig, 2, 40);
    test::LoseMark(rig, 0, 30);
    test::PowerUpWithDetection(rig);
    EXPECT_EQ(rig.BadBlocks(), want);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    rig.PowerDown();

    // One bit of copy 3's bitmap page flipped on socket 2 (DUT index 2).
    auto words = rig.board->device(2).RawPage(3, 1);
    words[300] ^= 0x0100;
    rig.board->device(2).SetRawPage(3, 1, words);
    rig.host.ClearRecords();
    rig.Initialize();
    auto err = test::PowerUpError(rig);
    EXPECT_TRUE(test::Logged(rig.host, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(test::Logged(rig.host, "BB mark style As error met\n"));
    ASSERT_FALSE(rig.host.MisCompares().empty());
    EXPECT_EQ(rig.host.MisCompares()[0].op, AlgorithmTypes::BB_CHECK);
    EXPECT_TRUE(err.has_value());

    // With detection 2 the marks decide: the two lost marks are not seen.
    rig.host.ClearRecords();
    rig.host.EnableAllSockets();
    test::PowerUpWithDetection(rig, 2);
    EXPECT_TRUE(test::Logged(rig.host, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(test::Logged(rig.host, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    std::map<uint32_t, uint8_t> by_marks = want;
    by_marks.erase(30);
    by_marks.erase(40);
    EXPECT_EQ(rig.BadBlocks(), by_marks);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

// The example job as a user runs it: every device file then holds its
// socket's bitmaps on page 1 of the four header blocks, and a scan that
// reads the bitmaps finds the same bad blocks.
TEST(ICERARun, TheExampleJobLeavesEachSocketsBitmapsInTheDeviceFiles) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("icera_run");
    ASSERT_TRUE(job.ok());
    const auto features = test::ExampleFeatures("icera.features");
    const std::set<uint32_t> bad[5] = {{}, {40}, {6, 300}, {}, {20, 2040}};  // by socket
    auto r = job.CreateDevices("--bad 1:40 --bad 2:6,300 --bad 4:20,2040");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto img = test::JobImage(24, 4);
    job.WriteImage(img);
    r = job.Run(features, "--ops power-up,erase,program,verify,power-down");
    ASSERT_EQ(r.exit_code, 0) << r.out;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        sim::nand::Device dev;
        job.LoadDevice(4 - s, dev);
        for (uint32_t copy = 0; copy < 4; ++copy) {
            const auto m = test::SwapBytePairs(test::PageBytes(dev, copy, 1));
            std::set<uint32_t> named;
            for (uint32_t b = 0; b < 2048; ++b)
                if (m[b / 8] >> (b % 8) & 1) named.insert(b);
            EXPECT_EQ(named, bad[s]) << copy;
        }
        // The file system skips its bad blocks from block 16 on.
        EXPECT_EQ(test::PageBytes(dev, s == 4 ? 21 : 20, 3), test::ImagePage(img, 20, 3));
    }

    r = job.Scan(features, true);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("BBM Use BBMARK_TABLE BB mark style"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("socket 2: ID pass, PASS; bad blocks (2): 6, 300"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 4: ID pass, PASS; bad blocks (2): 20, 2040"), std::string::npos)
        << r.out;
}

}  // namespace
