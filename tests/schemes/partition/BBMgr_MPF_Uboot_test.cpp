#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "partition_test_support.h"
#include "qmp_cases.h"
#include "support/engine_ops.h"
#include "support/mtd_bbt_reader.h"

namespace {
using namespace qmptest;

const char* const kFile = "..\\BBMgr_MPF_Uboot";
constexpr uint32_t kId = 0xB8;
const QmpFamily kUboot = {kId, kFile, "Not enough blocks in partition %d on DUT%d \n"};

// The U-Boot table: the NFC layout's OOB (the sectors' spare bytes in
// order) holds the pattern at 0 and the version at 4.
const mtdbbt::PageFormat kFormat{};

std::set<uint32_t> Bad(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

void ExpectTablePage(const std::vector<uint8_t>& raw, const mtdbbt::Descriptor& d, uint32_t blocks,
                     const std::set<uint32_t>& bad) {
    const mtdbbt::Table t = mtdbbt::Read(raw, blocks, d, kFormat);
    ASSERT_TRUE(t.found) << d.pattern;
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.Bad(), bad);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_TRUE(mtdbbt::NfcSectorValid(&raw[528 * s])) << s;
}

TEST(MPFUboot, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Multiple Partition Uboot", kFile);
}

TEST(MPFUboot, PlacesAsTheGenericScheme) {
    ExpectWorkedExample(kUboot);
    ExpectRequiredFeatures(kUboot);
}

TEST(MPFUboot, WritesEachSocketsTableIntoTheLastTwoBlocks) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(30);
    d.params().blk_bad_max = 8;
    parttest::SetPartitions(d.host(), {{0, 29, 25}});
    const std::vector<uint32_t> bad[4] = {{}, {3, 17, 40}, {5}, {1, 2, 33}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    for (uint32_t b : {62u, 63u}) EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    for (uint32_t b : {25u, 40u, 61u}) EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    EXPECT_EQ(Translate(d, 63), (Phys{63, 63, 63, 63}));
    EXPECT_EQ(Translate(d, 62), (Phys{62, 62, 62, 62}));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ExpectTablePage(d.RawPage(n, 63, 0), mtdbbt::Main(), 64, Bad(bad[n]));
        ExpectTablePage(d.RawPage(n, 62, 0), mtdbbt::Mirror(), 64, Bad(bad[n]));
        auto page0 = [&](uint32_t b) { return d.RawPage(n, b, 0); };
        EXPECT_EQ(mtdbbt::Search(page0, 64, mtdbbt::Main(), kFormat), 63);
        EXPECT_EQ(mtdbbt::Search(page0, 64, mtdbbt::Mirror(), kFormat), 62);
        // The other pages of the table blocks are programmed erased.
        for (uint32_t p : {1u, 31u, 63u}) {
            EXPECT_TRUE(d.Programmed(n, 63, p));
            EXPECT_EQ(d.RawPage(n, 62, p), std::vector<uint8_t>(2112, 0xFF));
        }
    }
    // The bytes as the boot loader finds them: pattern and version after sector 0's
    // data, blocks 1 and 2 bad on DUT 3.
    const auto raw = d.RawPage(3, 63, 0);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 512, raw.begin() + 519),
              (std::vector<uint8_t>{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(raw[0], 0xC3);
    EXPECT_EQ(d.placement().pages.at({63, 5})[0].kind, schemetest::PageSource::BUFFER);
}

TEST(MPFUboot, ABadBlockInTheTableAreaFailsItsSocket) {
    struct Case {
        const char* name;
        int dut;
        std::vector<uint32_t> bad;
        std::string line;  // "" = none
    } cases[] = {
        {"the block below the mirror", 3, {61}, "skt:3 blkNum:61"},
        {"two in the area give one line", 1, {60, 63}, "skt:1 blkNum:60"},
        {"the lowest block of the area", 0, {60}, "skt:0 blkNum:60"},
        {"below the area", 2, {59}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), {{0, 29, 25}});
        d.SetBadBlocks(c.dut, c.bad);
        d.Construct(kId);
        EXPECT_EQ(d.PowerUp(), 0);
        const auto& m = d.host().MisCompares();
        if (c.line.empty()) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        EXPECT_TRUE(LogHas(d, "Device failed due to bad block in table area: " + c.line));
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].op, AlgorithmTypes::BB_CHECK);
        EXPECT_EQ(m[0].mask, uint8_t(1u << c.dut));
        EXPECT_EQ(m[0].expected, 0);
    }
}

TEST(MPFUboot, RefusesLayoutsTheTablesCannotTake) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<parttest::Part> parts;
        const char* msg;  // null = accepted
    } cases[] = {
        {"8196 blocks need 2049 table bytes",
         Geometry::ThisDevice(8196),
         {{0, 99, 90}},
         "Bad block manager does not support creating tables larger than 1 page."},
        {"8195 blocks fit one page", Geometry::ThisDevice(8195), {{0, 99, 90}}, nullptr},
        {"a partition reaching the mirror block",
         Geometry::ThisDevice(64),
         {{0, 62, 10}},
         "Parameter out of range: QMP Partition 1 End"},
        {"a partition ending below it", Geometry::ThisDevice(64), {{0, 61, 10}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        parttest::SetPartitions(d.host(), c.parts);
        if (c.msg)
            ExpectError(Raised([&] { d.Construct(kId); }), ERR_ALG_GENERAL, kFile, c.msg);
        else
            EXPECT_NO_THROW(d.Construct(kId));
    }
}

TEST(MPFUboot, PageCheckNeedsAllThreeBytes) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{0, 29, 25}});
    d.host().SetFeature("bad block detection", 1);
    auto marked = [](std::initializer_list<uint32_t> at) {
        std::vector<uint8_t> p(2112, 0xFF);
        for (uint32_t q : at) p[q] = 0x00;
        return p;
    };
    d.SetRawPage(2, 5, 0, marked({512, 517, 2048}));
    d.SetRawPage(2, 6, 0, marked({512, 2048}));
    d.SetRawPage(0, 7, 0, marked({513, 516, 2049}));  // the neighbouring bytes only
    d.SetRawPage(1, 9, 0, marked({512, 517, 2048}));
    d.Construct(kId);
    ASSERT_EQ(d.style(), BBMARK_PAGECHECK);
    ASSERT_EQ(d.PowerUp(), 0);
    std::vector<uint8_t> want(64, 0);
    want[5] = 0x04;
    want[9] = 0x02;
    EXPECT_EQ(d.bad_block_array(), want);
}

TEST(MPFUboot, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    // The blank page, four table pages, the page-check arrays and verdicts;
    // then the generic family's maps.
    parttest::ExpectHostMemoryHandled(
        [](SchemeDriver& d) {
            parttest::SetPartitions(d.host(), {{0, 29, 25}});
        },
        kId, {{1, ERR_ALG_GENERAL}, {5, ERR_ALG_GENERAL}, {8, ERR_ALG_GENERAL}, {9, ERR_NO_MEMORY}},
        13, "BBMgr_MPF_Uboot: dtor\n");
}

}  // namespace

namespace {

// The job on the simulated board, 2048 blocks: page 0 of blocks 2047 and
// 2046 of every device holds that socket's main and mirror table.
TEST(MPFUbootOnTheEngine, EverySocketHoldsItsOwnTables) {
    test::EngineOptions o = test::OpsOptions(2048, 8);
    o.features["Bad block handling type"] = kId;
    for (uint32_t n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        o.features[p + "Start"] = n == 1 ? 0 : 0xFFFFFFFFu;
        o.features[p + "End"] = n == 1 ? 29 : 0xFFFFFFFFu;
        o.features[p + "Length"] = n == 1 ? 20 : 0xFFFFFFFFu;
    }
    test::EngineRig rig(o);
    const std::vector<uint32_t> bad[4] = {{3, 1500}, {12, 700, 2040}, {}, {5, 8, 2000}};
    test::MarkFactoryBad(rig, bad);
    rig.Start();
    const auto img = test::JobImage(20, 11);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 2048));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        ExpectTablePage(test::PageBytes(dev, 2047, 0), mtdbbt::Main(), 2048, Bad(bad[n]));
        ExpectTablePage(test::PageBytes(dev, 2046, 0), mtdbbt::Mirror(), 2048, Bad(bad[n]));
        EXPECT_EQ(test::PageBytes(dev, 2047, 9), std::vector<uint8_t>(2112, 0xFF));
        const auto model = parttest::Place(Bad(bad[n]), {0, 29, 20});
        ASSERT_TRUE(model);
        EXPECT_EQ(test::PageBytes(dev, (*model)[19], 4), test::ImagePage(img, 19, 4));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

// The host's job with an image of 60 blocks in two partitions: program and
// verify over the scheme's whole range reach the two table blocks the scheme
// selects for itself (2046 and 2047, far past the image), so every device
// holds its own main table and mirror, naming its bad blocks inside the
// partitions and past them, and each partition lands around them.
TEST(MPFUbootOnTheEngine, AShortImagesJobWritesEachSocketsTables) {
    const std::vector<parttest::Part> parts = {{0, 39, 30}, {40, 79, 20}};
    test::EngineOptions o;
    o.features["Bad block handling type"] = kId;
    o.features["BB: max allowed"] = 8;
    parttest::SetPartitions(o.features, parts);
    test::EngineRig rig(o);
    const std::vector<uint32_t> bad[4] = {{3, 45, 1500}, {}, {12, 39, 41, 2040}, {7, 60, 2043}};
    test::MarkFactoryBad(rig, bad);
    // Image blocks 30 to 39 are partition 1's spare room: erased.
    auto img = test::JobImage(60, 14);
    std::fill(img.begin() + long(30 * test::kBlockBytes),
              img.begin() + long(40 * test::kBlockBytes), 0xFF);
    test::StartHostJob(rig, img);
    ASSERT_NO_FATAL_FAILURE(test::HostEraseProgramVerify(rig));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        ExpectTablePage(test::PageBytes(dev, 2047, 0), mtdbbt::Main(), 2048, Bad(bad[n]));
        ExpectTablePage(test::PageBytes(dev, 2046, 0), mtdbbt::Mirror(), 2048, Bad(bad[n]));
        auto page0 = [&](uint32_t b) { return test::PageBytes(dev, b, 0); };
        EXPECT_EQ(mtdbbt::Search(page0, 2048, mtdbbt::Main(), kFormat), 2047);
        EXPECT_EQ(mtdbbt::Search(page0, 2048, mtdbbt::Mirror(), kFormat), 2046);
        for (uint32_t b : {2046u, 2047u})
            EXPECT_EQ(test::PageBytes(dev, b, 30), std::vector<uint8_t>(2112, 0xFF));
        for (const parttest::Part& p : parts) {
            const auto model = parttest::Place(Bad(bad[n]), p);
            ASSERT_TRUE(model);
            for (uint32_t i = 0; i < p.length; ++i)
                EXPECT_EQ(test::PageBytes(dev, (*model)[i], 1),
                          test::ImagePage(img, p.start + i, 1))
                    << "image block " << p.start + i;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
