#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "nand/nand_device.h"
#include "reserve_test_support.h"
#include "sim/devices_dir.h"
#include "support/example_job.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_Vandrel_RBA";

// CRC-16/MCRF4XX one bit at a time: reflected 0x1021, initial 0xFFFF, no
// final XOR.
uint16_t BitwiseCrc(const std::vector<uint8_t>& data) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

TEST(VandrelCodes, TheBitwiseCrcIsTheStandardOne) {
    EXPECT_EQ(BitwiseCrc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x6F91);
}

// The spare section a target checks sector s of a page against: byte 0 0x00,
// the CRC byte three times, the 32-bit parity three times low byte first,
// both over the sector with every 4-byte group reversed.
std::vector<uint8_t> NaiveSection(const std::vector<uint8_t>& page, uint32_t sector) {
    std::vector<uint8_t> in(512);
    for (uint32_t i = 0; i < 512; ++i) in[i] = page[512 * sector + (i ^ 3)];
    const uint8_t crc = uint8_t(BitwiseCrc(in));
    uint32_t p = 0, q = 0;
    for (uint32_t a = 0; a < 4096; ++a)
        if (in[a / 8] >> (a % 8) & 1) {
            p ^= a;
            q ^= a ^ 0xFFF;
        }
    const uint32_t code = q << 16 | p;
    std::vector<uint8_t> s = {0x00, crc, crc, crc};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) s.push_back(uint8_t(code >> (8 * i)));
    return s;
}

void Features(SchemeDriver& d, uint32_t reserved) {
    d.host().SetFeature("Vdr: Manufactory ID", 0x2C);
    d.host().SetFeature("Vdr: Device ID", 0xCA);
    d.host().SetFeature("Vdr: Number of Reserved blocks", reserved);
}

struct ModeCase {
    const char* name;
    uint32_t mode;
    std::vector<uint8_t> first_entry;
};

TEST(Vandrel, PatchesTheRelocationTableIntoBlockZero) {
    const ModeCase modes[] = {
        {"mode 2: low byte first", 2, {0xFE, 0x07, 0x05, 0x00}},
        {"mode 1: halves exchanged", 1, {0x05, 0x00, 0xFE, 0x07}},
        {"mode 0: high byte first", 0, {0x00, 0x05, 0x07, 0xFE}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        LargeImage(d, 2024);
        Features(d, 24);
        d.host().SetFeature("Vdr: Data Swap Mode", m.mode);
        d.SetBadBlocks(1, {5, 100, 2030, 2047});
        d.Construct(0xDE);
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 2024));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 2023));
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(Translate(d, 5), (Phys{5, 2046, 5, 5}));
        EXPECT_EQ(Translate(d, 100)[1], 2045u);
        const auto page0 = SchemePage(d, 0, 0)[1];
        EXPECT_EQ(Bytes(page0, 176, 4), m.first_entry);
        EXPECT_EQ(Bytes(page0, 2048, 16), NaiveSection(page0, 0));
        if (m.mode != 2) continue;
        EXPECT_EQ(
            Bytes(page0, 176, 20),
            (std::vector<uint8_t>{0xFE, 0x07, 0x05, 0x00, 0xFD, 0x07, 0x64, 0x00, 0xFF, 0xFF,
                                  0xEE, 0x07, 0xFF, 0xFF, 0xFF, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Bytes(page0, 68, 12),
                  (std::vector<uint8_t>{0x2C, 0xCA, 0, 0, 0, 0, 1, 0, 0, 0, 0, 8}));
        EXPECT_EQ(Bytes(page0, 104, 8), (std::vector<uint8_t>{0x28, 0, 0, 0, 0x00, 0xFC, 0x01, 0}));
        EXPECT_EQ(Bytes(page0, 132, 4), (std::vector<uint8_t>{0x00, 0x08, 0, 0}));
        EXPECT_EQ(Bytes(page0, 0, 68), std::vector<uint8_t>(68, 0xFF));  // the image's
        // The copy of the entries at offset 1024 of page 63, sector 2 coded.
        const auto copy = SchemePage(d, 0, 63)[1];
        EXPECT_EQ(Bytes(copy, 1024, 16), Bytes(page0, 176, 16));
        EXPECT_EQ(Bytes(copy, 2048 + 32, 16), NaiveSection(copy, 2));
        EXPECT_EQ(Bytes(copy, 2048, 16), std::vector<uint8_t>(16, 0xFF));
        // Sockets without bad blocks carry the header and no entries.
        EXPECT_EQ(Bytes(SchemePage(d, 0, 0)[0], 176, 4), std::vector<uint8_t>(4, 0xFF));
        // Other pages are common image pages.
        const auto p1 = SchemePage(d, 0, 1);
        EXPECT_EQ(p1[0], std::vector<uint8_t>(2112, 0xFF));
    }
}

TEST(Vandrel, SmallPagesCarryTheCopyAtPage30) {
    SchemeDriver d(Geometry{2048, 32, 256, 8, 16});
    LargeImage(d, 2024);
    Features(d, 24);
    d.SetBadBlocks(0, {5});
    d.Construct(0xDE);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto page0 = SchemePage(d, 0, 0)[0];
    EXPECT_EQ(Le32(page0, 108), 15360u);
    const auto copy = SchemePage(d, 0, 30)[0];
    EXPECT_EQ(Bytes(copy, 0, 4), (std::vector<uint8_t>{0xFF, 0x07, 0x05, 0x00}));
    EXPECT_EQ(Bytes(copy, 512, 16), NaiveSection(copy, 0));
}

TEST(Vandrel, AReserveBelowTheDevicesEndTakesItsReplacementsThere) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    LargeImage(d, 100);
    Features(d, 24);
    d.host().SetFeature("Vdr: Next Block of Reserved Area", 2000);
    d.SetBadBlocks(2, {5, 100});
    d.Construct(0xDE);
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 2024));
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 1999));
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 5)[2], 1999u);
    EXPECT_EQ(Translate(d, 100)[2], 1998u);
}

TEST(Vandrel, RefusesSettingsItsTableOrReserveCannotHold) {
    struct Case {
        const char* name;
        uint32_t reserved, next, image;
        const char* msg;
    } cases[] = {
        {"more entries than the copy's half page", 257, 2048, 100,
         "'Vdr: Number of Reserved blocks' = 257: the relocation table holds at most 256 entries"},
        {"a reserve over the image's blocks", 24, 2000, 2024,
         "'Vdr: Next Block of Reserved Area' = 2000: the reserve 1976-1999 must lie on the device "
         "above the image's 2024 blocks"},
        {"a reserve past the device", 24, 2049, 100,
         "'Vdr: Next Block of Reserved Area' = 2049: the reserve 2025-2048 must lie on the device "
         "above the image's 100 blocks"},
        {"more reserve than the device", 2049, 2048, 100,
         "the value of 'Vdr: Number of Reserved blocks' is over range!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(2048));
        LargeImage(d, c.image);
        Features(d, c.reserved);
        d.host().SetFeature("Vdr: Next Block of Reserved Area", c.next);
        ExpectError(Raised([&] { d.Construct(0xDE); }), 553, kFile, c.msg);
    }
    SchemeDriver ok(Geometry::ThisDevice(2048));
    LargeImage(ok, 100);
    Features(ok, 256);
    ok.Construct(0xDE);
    // One past the reserve's top at the device's end: the reserve ends at
    // the last block.
    SchemeDriver at_end(Geometry::ThisDevice(2048));
    LargeImage(at_end, 100);
    Features(at_end, 24);
    at_end.host().SetFeature("Vdr: Next Block of Reserved Area", 2048);
    at_end.SetBadBlocks(1, {5});
    at_end.Construct(0xDE);
    ASSERT_EQ(at_end.PowerUp(), 0);
    EXPECT_EQ(Translate(at_end, 5)[1], 2047u);
}

TEST(Vandrel, RequiresItsFeatures) {
    const char* const names[] = {"Vdr: Manufactory ID", "Vdr: Device ID",
                                 "Vdr: Number of Reserved blocks"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(2);
        Features(d, 4);
        d.host().ClearFeature(name);
        ExpectError(Raised([&] { d.Construct(0xDE); }), 553, kFile,
                    (std::string("Missed Special Feature '") + name + "'").c_str());
    }
    SchemeDriver d(Geometry::X8_4K(64));
    d.MakeImage(2);
    Features(d, 4);
    ExpectError(Raised([&] { d.Construct(0xDE); }), 553, kFile,
                "The relocation table needs 512- or 2048-byte pages, not 4096");
}

TEST(Vandrel, ASocketWithMoreBadBlocksThanTheReserveIsNeverTranslatedThroughIt) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(2);
    Features(d, 2);
    d.SetBadBlocks(2, {5, 6, 7});
    d.Construct(0xDE);
    EXPECT_EQ(d.PowerUp(), 0);  // the host went on
    EXPECT_TRUE(LogHas(d, "Found too many bad blocks: 3, on DUT2, max allowed is 2 \n"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
    EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
    EXPECT_EQ(Translate(d, 5)[2], 5u);
    const auto pages = SchemePage(d, 0, 0);
    EXPECT_TRUE(pages[2].empty());
    EXPECT_FALSE(pages[1].empty());
}

// Table-driven detection on devices that carry the tables the first driver
// wrote: each socket reports the blocks its table names, and a page 0
// without the table is not taken for one.
TEST(Vandrel, ReadsTheTableBackAsTheDeviceHoldsIt) {
    const std::vector<std::vector<uint32_t>> bad = {{5, 20}, {}, {7, 60, 63}, {9}};
    SchemeDriver first(Geometry::ThisDevice(64));
    first.MakeImage(2);
    Features(first, 4);
    for (int n = 0; n < 4; ++n) first.SetBadBlocks(n, bad[size_t(n)]);
    first.Construct(0xDE);
    ASSERT_EQ(first.PowerUp(), 0);
    first.Program();

    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE(detection);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(2);
        Features(d, 4);
        d.host().SetFeature("bad block detection", detection);
        for (int n = 0; n < 4; ++n) d.SetRawPage(n, 0, 0, first.RawPage(n, 0, 0));
        d.Construct(0xDE);
        EXPECT_EQ(d.style(), BBMARK_TABLE);
        ASSERT_EQ(d.PowerUp(), 0);
        std::vector<uint8_t> want(64, 0);
        for (int n = 0; n < 4; ++n)
            for (uint32_t b : bad[size_t(n)]) want[b] = uint8_t(want[b] | 1u << n);
        EXPECT_EQ(d.bad_block_array(), want);
    }

    // A blank page 0 on one socket: no table read, and the marks decide.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(2);
    Features(d, 4);
    d.host().SetFeature("bad block detection", 2);
    for (int n = 0; n < 3; ++n) d.SetRawPage(n, 0, 0, first.RawPage(n, 0, 0));
    d.SetBadBlocks(3, {11});
    d.Construct(0xDE);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.bad_block_array()[11], 0x08);
    EXPECT_EQ(d.bad_block_array()[5], 0x00);
}

TEST(Vandrel, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0xDE, "Vandrel RBA style", kFile);
}

TEST(Vandrel, ReturnsItsBuffersWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(2);
    Features(d, 4);
    d.Construct(0xDE);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

// The entries of a relocation table as a target reads them (mode 2): from
// byte 176 up to the first slot that is no entry of a device of `blocks`
// blocks with its reserve at [pool, blocks).
std::map<uint32_t, uint32_t> ReadEntries(const std::vector<uint8_t>& page0, uint32_t blocks,
                                         uint32_t pool) {
    std::map<uint32_t, uint32_t> out;
    for (size_t at = 176; at + 4 <= 2048; at += 4) {
        const uint16_t bad = Le16(page0, at + 2), repl = Le16(page0, at);
        const bool entry =
            bad < blocks && (bad >= pool ? repl == 0xFFFF : repl >= pool && repl < blocks);
        if (!entry) break;
        out[bad] = repl;
    }
    return out;
}

// The job on four devices: each socket's block 0 carries its own table with
// its codes, data lands at the replacements, and a later power up with
// table-driven detection reads back exactly the bad blocks placed (the 0x00
// the table writes into block 0's mark word is never taken for a mark).
TEST(VandrelOnTheEngine, TablesAreWrittenAndReadBackPerSocket) {
    test::EngineRig rig(JobOptions(0xDE, 16, 4,
                                   {{"Vdr: Manufactory ID", 0x2C},
                                    {"Vdr: Device ID", 0xCA},
                                    {"Vdr: Number of Reserved blocks", 4},
                                    {"Check BB Marker In DataFile", 0}}));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 13}, {}, {2, 7, 12}};
    // Random bytes after the entries too: the read-back stops at them.
    const auto img = test::JobImage(12, 13);
    RunJob(rig, bad, img);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        const auto page0 = test::PageBytes(dev, 0, 0);
        EXPECT_EQ(Bytes(page0, 68, 4), (std::vector<uint8_t>{0x2C, 0xCA, 0, 0}));
        EXPECT_EQ(Bytes(page0, 2048, 16), NaiveSection(page0, 0));
        const auto entries = ReadEntries(page0, 16, 12);
        std::set<uint32_t> listed;
        for (const auto& [b, r] : entries) {
            listed.insert(b);
            if (b < 12) {
                EXPECT_GE(r, 12u);
                EXPECT_EQ(test::PageBytes(dev, r, 9), test::ImagePage(img, b, 9)) << b;
            } else {
                EXPECT_EQ(r, 0xFFFFu);
            }
        }
        EXPECT_EQ(listed, bad[size_t(dut)]);
    }
    ExpectNextPowerUpFinds(rig, bad, 1);
}

// With default features the check of the image's marks leaves block 0's
// table page alone, which the scheme builds itself, and power down does not
// take its 0x00 for a new bad block; a mark in the image is still refused.
TEST(VandrelOnTheEngine, TheDefaultMarkCheckTakesTheTablesPageAndRefusesAMarkInTheImage) {
    const std::map<std::string, uint32_t> features = {{"Vdr: Manufactory ID", 0x2C},
                                                      {"Vdr: Device ID", 0xCA},
                                                      {"Vdr: Number of Reserved blocks", 4}};
    {
        test::EngineRig rig(JobOptions(0xDE, 16, 4, features));
        const std::vector<std::set<uint32_t>> bad = {{3}, {5, 13}, {}, {2, 7, 12}};
        const auto img = test::JobImage(12, 13);
        RunJob(rig, bad, img);
        for (int dut = 0; dut < 4; ++dut) {
            const auto page0 = test::PageBytes(rig.board->device(dut), 0, 0);
            EXPECT_EQ(Bytes(page0, 68, 4), (std::vector<uint8_t>{0x2C, 0xCA, 0, 0})) << dut;
            EXPECT_EQ(Bytes(page0, 2048, 16), NaiveSection(page0, 0)) << dut;
        }
        rig.PowerDown();
        EXPECT_TRUE(rig.host.MisCompares().empty());
        EXPECT_TRUE(rig.Finish());
    }
    test::EngineRig rig(JobOptions(0xDE, 16, 4, features));
    auto img = test::JobImage(12, 3);
    img[test::kBlockBytes + 2048] = img[test::kBlockBytes + 2049] = 0x00;
    ExpectDefaultMarkCheckRefuses(rig, img, 1, 1);
}

// The example job as a user runs it: nandprog programs four devices with
// the example features, each device's block 0 holds that socket's table, and
// a later scan with the same features reads the bad blocks from the tables.
TEST(VandrelRun, TheExampleJobWritesTablesTheNextScanReadsBack) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
    const auto features = test::ExampleFeatures("vandrel_rba.features");
    ASSERT_TRUE(std::filesystem::exists(features)) << features;
    const test::ExampleJob job("vandrel_run_test");
    ASSERT_TRUE(job.ok());
    auto c = job.CreateDevices("--bad 1:5 --bad 3:2,9");
    ASSERT_EQ(c.exit_code, 0) << c.out;
    const auto img = test::JobImage(3, 23);
    job.WriteImage(img);

    auto r = job.Run(features);
    ASSERT_EQ(r.exit_code, 0) << r.out;

    // socket -> its bad blocks and the replacements the table must name
    const std::map<int, std::map<uint32_t, uint32_t>> want = {
        {1, {{5, 2047}}}, {2, {}}, {3, {{2, 2047}, {9, 2046}}}, {4, {}}};
    for (const auto& [socket, pairs] : want) {
        SCOPED_TRACE(socket);
        sim::nand::Device dev;
        job.LoadDevice(4 - socket, dev);
        const auto page0 = test::PageBytes(dev, 0, 0);
        EXPECT_EQ(ReadEntries(page0, 2048, 2024), pairs);
        EXPECT_EQ(Bytes(page0, 2048, 16), NaiveSection(page0, 0));
        for (const auto& [bad, repl] : pairs)
            if (bad < 3) {
                EXPECT_EQ(test::PageBytes(dev, repl, 40), test::ImagePage(img, bad, 40));
            }
    }

    auto scan = job.Scan(features);
    EXPECT_EQ(scan.exit_code, 0) << scan.out;
    EXPECT_NE(scan.out.find("BBM Use BBMARK_TABLE BB mark style"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("socket 1: ID pass, PASS; bad blocks (1): 5\n"), std::string::npos)
        << scan.out;
    EXPECT_NE(scan.out.find("socket 3: ID pass, PASS; bad blocks (2): 2, 9\n"), std::string::npos)
        << scan.out;
    EXPECT_NE(scan.out.find("socket 2: ID pass, PASS; bad blocks (0)\n"), std::string::npos)
        << scan.out;
}

}  // namespace
