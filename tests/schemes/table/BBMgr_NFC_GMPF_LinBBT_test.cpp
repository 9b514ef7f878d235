#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../partition/partition_test_support.h"
#include "nand/nand_device.h"
#include "nfcbbt_test_support.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"
#include "support/mtd_bbt_reader.h"

namespace {

// An image for this scheme leaves both mark positions of its mark pages
// erased (spare words 0 and 5 of pages 0 and 1), or the engine refuses it.
std::vector<uint8_t> MarkWordsErased(std::vector<uint8_t> img) {
    for (size_t blk = 0; blk < img.size() / test::kBlockBytes; ++blk)
        for (size_t p = 0; p < 2; ++p)
            for (size_t w : {0, 5}) {
                const size_t at = blk * test::kBlockBytes + p * test::kPageBytes + 2048 + 2 * w;
                img[at] = img[at + 1] = 0xFF;
            }
    return img;
}
using namespace nfcbbt;

const char* const kFile = "..\\BBMgr_NFC_GMPF_LinBBT";
constexpr uint32_t kId = 0xA0;

// A 64-block job: a data partition and the table partition above it.
const std::vector<Part> kTwoParts = {{0, 29, 20}, {40, 63, 4}};

// The table page a socket got for logical block `logical` (page 0).
std::vector<uint8_t> TablePage(SchemeDriver& d, int dut, uint32_t logical) {
    return d.RawPage(dut, Translate(d, logical)[size_t(dut)], 0);
}

void Job(SchemeDriver& d, const std::vector<Part>& parts, uint32_t image_blocks,
         const std::vector<uint32_t> (&bad)[4]) {
    d.MakeImage(image_blocks);
    parttest::SetPartitions(d.host(), parts);
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
}

TEST(NFCGMPFLinBBT, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Multi-Partition w NFC an BBT", kFile);
}

// The worked table pages: pattern, version and the sector's code.
TEST(NFCGMPFLinBBT, TablePagesAsWorkedOut) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<uint32_t> bad;
        std::map<size_t, std::vector<uint8_t>> bytes;  // offset -> expected bytes
    } cases[] = {
        {"x8, no bad block",
         Geometry::X8_2K(64),
         {},
         {{0, std::vector<uint8_t>(512, 0xFF)},
          {512,
           {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62,
            0xB7, 0xEB}}}},
        {"x8, block 0 bad",
         Geometry::X8_2K(64),
         {0},
         {{0, {0xFC}}, {519, {0xAD, 0xDB, 0x5A, 0x50, 0xF7, 0xD5, 0xD3, 0xA9, 0xBE}}}},
        {"x16, no bad block",
         Geometry::ThisDevice(64),
         {},
         {{512,
           {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF, 0xA2, 0xAC, 0xE0, 0x7F, 0xCC, 0xCA, 0x6A,
            0xEB, 0x4F}}}},
        {"x8, blocks 1-3 and 5 bad", Geometry::X8_2K(64), {1, 2, 3, 5}, {{0, {0x03, 0xF3}}}},
        // The table bytes swapped in pairs like the pattern: blocks 1-3 in
        // byte 1, block 5 in byte 0.
        {"x16, blocks 1-3 and 5 bad", Geometry::ThisDevice(64), {1, 2, 3, 5}, {{0, {0xF3, 0x03}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        // Block 0 bad fails the socket in the framework's check: keep it on.
        d.host().SetMisCompareDisables(false);
        d.host().SetMisCompareDefault(true);
        const std::vector<uint32_t> bad[4] = {{}, c.bad, {}, {}};
        ASSERT_NO_FATAL_FAILURE(Job(d, kTwoParts, 44, bad));
        const auto page = TablePage(d, 1, 40);
        for (const auto& [at, want] : c.bytes) EXPECT_EQ(Bytes(page, at, want.size()), want) << at;
        EXPECT_TRUE(mtdbbt::NfcSectorValid(page.data()));
        EXPECT_EQ(Bytes(page, 528, page.size() - 528),
                  std::vector<uint8_t>(page.size() - 528, 0xFF));
        EXPECT_TRUE(d.flags().clean());
    }
}

// The target's MTD reader, on either bus, finds each socket's own bad blocks
// in page 0 of every data block of the table partition, and nowhere else.
TEST(NFCGMPFLinBBT, TheMtdReaderFindsEachSocketsBadBlocks) {
    const std::vector<uint32_t> bad[4] = {{}, {3, 17, 41, 62}, {5, 6, 7, 8, 33}, {1, 44, 63}};
    for (bool x16 : {true, false}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        SchemeDriver d(x16 ? Geometry::ThisDevice(64) : Geometry::X8_2K(64));
        ASSERT_NO_FATAL_FAILURE(Job(d, kTwoParts, 44, bad));
        mtdbbt::PageFormat f;
        f.swap_pairs = x16;
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            for (uint32_t l = 40; l < 44; ++l) {
                const mtdbbt::Table t = mtdbbt::Read(TablePage(d, n, l), 64, mtdbbt::Main(), f);
                ASSERT_TRUE(t.found) << l;
                EXPECT_EQ(t.version, 1);
                EXPECT_EQ(t.Bad(), (std::set<uint32_t>(bad[n].begin(), bad[n].end())));
                EXPECT_EQ(d.RawPage(n, Translate(d, l)[size_t(n)], 1),
                          parttest::ImagePageOf(d, l, 1));
            }
            EXPECT_EQ(d.RawPage(n, Translate(d, 19)[size_t(n)], 0),
                      parttest::ImagePageOf(d, 19, 0));
        }
        EXPECT_TRUE(d.flags().clean());
        EXPECT_TRUE(d.Verify().empty());
    }
}

// Which partition carries the table: the last used one, unless it begins
// where partition 1 begins; only its data blocks, whatever the order the
// partitions are given in.
TEST(NFCGMPFLinBBT, OnlyTheTablePartitionsBlocksCarryTheTable) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::set<uint32_t> table_blocks;
    } cases[] = {
        {"two partitions", kTwoParts, {40, 41, 42, 43}},
        {"only partition 1", {{0, 29, 20}}, {}},
        {"only partition 3",
         {{kUnused, kUnused, kUnused}, {kUnused, kUnused, kUnused}, {10, 29, 5}},
         {10, 11, 12, 13, 14}},
        {"given high, then low", {{32, 63, 8}, {0, 29, 20}}, {}},
    };
    for (uint32_t l = 0; l < 20; ++l) cases[3].table_blocks.insert(l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        const std::vector<uint32_t> none[4];
        ASSERT_NO_FATAL_FAILURE(Job(d, c.parts, 44, none));
        for (uint32_t l = 0; l < 44; ++l) {
            const auto it = d.placement().pages.find({l, 0});
            if (it == d.placement().pages.end()) continue;
            const bool table = it->second[0].kind == schemetest::PageSource::BUFFER;
            EXPECT_EQ(table, c.table_blocks.count(l) == 1) << l;
        }
    }
}

TEST(NFCGMPFLinBBT, SkipsBadBlocksInsideEachPartition) {
    SchemeDriver d(Geometry::ThisDevice(64));
    const std::vector<uint32_t> bad[4] = {{5, 6, 9}, {}, {}, {}};
    ASSERT_NO_FATAL_FAILURE(Job(d, {{0, 29, 20}, {40, 63, 4}}, 44, bad));
    const uint32_t want[] = {0, 1, 2, 3, 4, 7, 8, 10};
    for (uint32_t l = 0; l < 8; ++l) EXPECT_EQ(Translate(d, l)[0], want[l]) << l;
    EXPECT_EQ(Translate(d, 5)[1], 5u);
    EXPECT_TRUE(d.host().MisCompares().empty());
}

// More bad blocks than the partition's spare room fail the socket: its
// last data blocks have no block inside the partition.
TEST(NFCGMPFLinBBT, APartitionWithoutRoomFailsItsSocket) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(44);
    parttest::SetPartitions(d.host(), {{0, 9, 8}, {40, 63, 4}});
    d.SetBadBlocks(2, {1, 4, 7});
    d.Construct(kId);
    d.PowerUp();
    EXPECT_TRUE(LogHas(d, "Not enough blocks in partition 0 on DUT2 \n"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
    EXPECT_EQ(Translate(d, 7)[2], 0xFFFFFFFFu);
}

TEST(NFCGMPFLinBBT, OnlyTheDataBlocksAreProgrammed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), kTwoParts);
    d.Construct(kId);
    for (uint32_t b = 0; b < 64; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 20 || (b >= 40 && b < 44)) << b;
}

TEST(NFCGMPFLinBBT, RefusesUnsafeLayouts) {
    std::vector<RefusedLayout> cases = CommonRefusedLayouts();
    cases.push_back({"overlapping partitions",
                     {{0, 30, 10}, {20, 50, 10}},
                     "Parameter out of range: QMP Partition 2 Start"});
    cases.push_back({"a Start past the device",
                     {{65, 0xFFFFFFFF, 0}},
                     "Partition Start Address is invalid value."});
    cases.push_back({"data past the device", {{60, 63, 5}}, "Partition Length is invalid value."});
    cases.push_back({"given in any order", {{32, 63, 8}, {0, 29, 20}}, nullptr});
    ExpectLayouts(kId, kFile, cases);
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), kTwoParts);
    d.host().ClearFeature("QMP Partition 16 Length");
    ExpectError(Raised([&] { d.Construct(kId); }), ERR_ALG_GENERAL, kFile,
                "Missing parameter: QMP Partition 16 Length");
}

// Host memory running out anywhere (mark table, maps, table pages) stops the
// set-up with the scheme's report, and everything held goes back.
TEST(NFCGMPFLinBBT, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    parttest::ExpectHostMemoryHandled(
        [](SchemeDriver& d) { parttest::SetPartitions(d.host(), kTwoParts); }, kId,
        {{1, ERR_ALG_GENERAL}, {3, ERR_ALG_GENERAL}, {6, ERR_ALG_GENERAL}, {9, ERR_ALG_GENERAL}}, 9,
        "BBMgr_NFC_GMPF_LinBBT: dtor\n");
}

TEST(NFCGMPFLinBBT, MarkTableByBusWidth) {
    for (bool x16 : {true, false}) {
        SchemeDriver d(x16 ? Geometry::ThisDevice(64) : Geometry::X8_2K(64));
        parttest::SetPartitions(d.host(), kTwoParts);
        d.Construct(kId);
        ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        std::vector<uint16_t> got;
        for (int i = 0; i < 64 && (got.empty() || got.back() != SBBM_END); ++i) got.push_back(t[i]);
        std::vector<uint16_t> want(x16 ? 7 : 55, SBBM_NONE);
        want[0] = x16 ? SBBM_WORD_NOT_FF : SBBM_BYTE1_NOT_FF;
        want[x16 ? 5 : 53] = x16 ? SBBM_WORD_NOT_FF : SBBM_BYTE1_NOT_FF;
        want.back() = SBBM_END;
        EXPECT_EQ(got, want);
        EXPECT_EQ(d.scheme()->FillBadBlocksWithZeros(), 1);
    }
}

}  // namespace

namespace {

// The job on the simulated board, 2048 blocks: page 0 of every data block of
// the table partition holds the socket's own table, which the target's MTD
// reader decodes to that socket's bad blocks; the data blocks around bad
// blocks hold the image.
TEST(NFCGMPFLinBBTOnTheEngine, EverySocketsTablePagesListItsBadBlocks) {
    const std::vector<Part> parts = {{0, 29, 20}, {30, 49, 10}};
    test::EngineRig rig(EngineJob(kId, 2048, parts));
    const std::vector<uint32_t> bad[4] = {{3, 1500}, {31, 700, 2047}, {}, {5, 8, 33, 34, 2000}};
    // The scheme's mark table has the engine find a mark where spare word 0
    // or spare word 5 differs from 0xFFFF: a factory mark in word 0 alone,
    // as this device has them, a mark in word 5 alone, and both.
    int k = 0;
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : bad[n]) {
            auto words = rig.board->device(n).RawPage(b, 0);
            const int which = k++ % 3;
            if (which != 1) words[1024] = 0x0000;
            if (which != 0) words[1029] = 0x0000;
            rig.board->device(n).SetRawPage(b, 0, words);
        }
    rig.Start();
    const auto img = MarkWordsErased(test::JobImage(40, 13));
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 40));
    mtdbbt::PageFormat f;
    f.swap_pairs = true;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const std::set<uint32_t> want(bad[n].begin(), bad[n].end());
        const auto table = parttest::Place(want, parts[1]);
        ASSERT_TRUE(table);
        for (uint32_t i = 0; i < 10; ++i) {
            const auto raw = test::PageBytes(dev, (*table)[i], 0);
            const mtdbbt::Table t = mtdbbt::Read(raw, 2048, mtdbbt::Main(), f);
            ASSERT_TRUE(t.found) << i;
            EXPECT_EQ(t.version, 1);
            EXPECT_EQ(t.Bad(), want);
            EXPECT_TRUE(mtdbbt::NfcSectorValid(raw.data()));
            EXPECT_EQ(test::PageBytes(dev, (*table)[i], 1), test::ImagePage(img, 30 + i, 1));
        }
        const auto data = parttest::Place(want, parts[0]);
        ASSERT_TRUE(data);
        EXPECT_EQ(test::PageBytes(dev, (*data)[19], 0), test::ImagePage(img, 19, 0));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

// The example job as a user runs it: nandprog with the example features on
// devices with factory bad blocks; the MTD reader finds each socket's bad
// blocks in its table pages, and a scan of the same devices lists them.
TEST(NFCGMPFLinBBTRun, TheExampleJobLeavesEachSocketsTableInTheDeviceFiles) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("nfc_linbbt_run");
    ASSERT_TRUE(job.ok());
    const std::string devs = job.devs();
    std::filesystem::create_directories(devs);
    const auto features = test::ExampleFeatures("nfc_gmpf_linbbt.features");
    // By DUT index (socket 4 - n).
    const std::set<uint32_t> bad[4] = {{5, 2040}, {}, {12, 31, 300}, {40}};
    for (int n = 0; n < 4; ++n) {
        sim::nand::Device dev;
        for (uint32_t b : bad[n]) {
            auto words = dev.RawPage(b, 0);
            words[1024] = words[1029] = 0x0000;
            dev.SetRawPage(b, 0, words);
        }
        sim::SaveDeviceFile(sim::DeviceFilePath(devs, n), dev);
    }
    const auto img = MarkWordsErased(test::JobImage(40, 31));
    job.WriteImage(img);
    auto r = job.Run(features, "--ops power-up,erase,program,verify,power-down");
    ASSERT_EQ(r.exit_code, 0) << r.out;

    mtdbbt::PageFormat f;
    f.swap_pairs = true;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device dev;
        job.LoadDevice(n, dev);
        const auto table = parttest::Place(bad[n], {30, 49, 10});
        ASSERT_TRUE(table);
        for (uint32_t i = 0; i < 10; ++i) {
            const mtdbbt::Table t =
                mtdbbt::Read(test::PageBytes(dev, (*table)[i], 0), 2048, mtdbbt::Main(), f);
            ASSERT_TRUE(t.found) << i;
            EXPECT_EQ(t.Bad(), bad[n]);
        }
        EXPECT_EQ(test::PageBytes(dev, (*table)[9], 5), test::ImagePage(img, 39, 5));
    }

    r = job.Scan(features);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("socket 4: ID pass, PASS; bad blocks (2): 5, 2040"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 2: ID pass, PASS; bad blocks (3): 12, 31, 300"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 1: ID pass, PASS; bad blocks (1): 40"), std::string::npos)
        << r.out;
}

}  // namespace
