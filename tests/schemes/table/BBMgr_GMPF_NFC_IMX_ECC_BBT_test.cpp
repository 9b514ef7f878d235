#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../partition/partition_test_support.h"
#include "ecc/ImxHammingEcc.h"
#include "nfcbbt_test_support.h"
#include "support/engine_ops.h"

namespace {
using namespace nfcbbt;

const char* const kFile = "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT";
constexpr uint32_t kId = 0xAD;
const std::vector<uint8_t> kPattern = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};

// A data partition and the table partition at the top of a 64-block device.
const std::vector<Part> kParts = {{0, 29, 20}, {50, 63, 6}};

// The driver's pattern image of the whole device, page 0 of its last block
// beginning with the table template's pattern.
void ImageWithTemplate(SchemeDriver& d, bool with_template = true) {
    const Geometry& g = d.geometry();
    std::vector<uint8_t> img(size_t(g.BlockBytes()) * g.dev_blocks);
    for (size_t i = 0; i < img.size(); ++i) img[i] = SchemeDriver::ImageByte(i);
    if (with_template)
        std::copy(kPattern.begin(), kPattern.end(),
                  img.begin() + long(size_t(g.BlockBytes()) * (g.dev_blocks - 1)));
    d.params().image_blocks = g.dev_blocks;
    d.SetImage(std::move(img));
}

void Job(SchemeDriver& d, const std::vector<uint32_t> (&bad)[4]) {
    ImageWithTemplate(d);
    parttest::SetPartitions(d.host(), kParts);
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
}

std::vector<uint8_t> TablePage(SchemeDriver& d, int n) {
    return d.RawPage(n, Translate(d, 63)[size_t(n)], 0);
}

// The width message as these schemes spell it ("nither").
TEST(GMPFNFCIMXECCBBT, RefusesABusNeither8Nor16BitsWide) {
    SchemeDriver d({64, 64, 512, 16, 32});
    parttest::SetPartitions(d.host(), kParts);
    ExpectError(Raised([&] { d.Construct(kId); }), ERR_ALG_GENERAL, kFile,
                "device data width specified nither 16 nor 8!?");
}

TEST(GMPFNFCIMXECCBBT, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Generic MPF NFC_IMX_ECC & BBT", kFile);
}

// x8: the worked bytes, the rest of the image's page unchanged. x16: the
// page counted in bytes (the table fills bytes 0-511 and the pattern follows
// at 512), swapped in pairs, the codes after the swap.
TEST(GMPFNFCIMXECCBBT, TablePageAsWorkedOut) {
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        SchemeDriver d(x16 ? Geometry::ThisDevice(64) : Geometry::X8_2K(64));
        const std::vector<uint32_t> bad[4] = {{}, {5}, {}, {}};
        ASSERT_NO_FATAL_FAILURE(Job(d, bad));
        const auto empty = TablePage(d, 0);
        auto image = parttest::ImagePageOf(d, 63, 0);
        std::copy(kPattern.begin(), kPattern.end(), image.begin());
        if (x16) {
            EXPECT_EQ(Bytes(empty, 512, 9),
                      (std::vector<uint8_t>{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF, 0xFF, 0xFF}));
            image = test::SwapBytePairs(image);
        } else {
            EXPECT_EQ(Bytes(empty, 512, 11),
                      (std::vector<uint8_t>{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xAA, 0x01}));
        }
        EXPECT_EQ(Bytes(empty, 0, 512), std::vector<uint8_t>(512, 0xFF));
        EXPECT_EQ(Bytes(empty, 523, empty.size() - 523), Bytes(image, 523, image.size() - 523));
        // Block 5: byte 1, bits 2-3 (byte 0 once swapped).
        const auto one = TablePage(d, 1);
        EXPECT_EQ(one[x16 ? 0 : 1], 0xF3);
        EXPECT_EQ(TableBad(x16 ? test::SwapBytePairs(one) : one, 0, 16), (std::set<uint32_t>{5}));
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(d.preprogrammed, (std::vector<uint32_t>{63}));
    }
}

TEST(GMPFNFCIMXECCBBT, AnImageWithoutTheTemplateStopsTheJob) {
    SchemeDriver d(Geometry::ThisDevice(64));
    ImageWithTemplate(d, false);
    parttest::SetPartitions(d.host(), kParts);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { d.Program(); }), ERR_ALG_INTERNAL, kFile,
                "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(LogHas(d, "BB-TABLE not found in image.bin - 0"));
}

// The table block goes to the highest good block of the table partition, the
// partition's other data blocks to the good blocks below it; a partition
// without a good block for it fails the socket.
TEST(GMPFNFCIMXECCBBT, PlacesTheTableBlockOnTheHighestGoodBlock) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t table_block;  // 0xFFFFFFFF: the socket fails
        std::string line;
    } cases[] = {
        {"no bad block", {}, 63, ""},
        {"the last three bad", {61, 62, 63}, 60, "Mapped socket: 2  BB/PP-table blocks to: 60 "},
        {"every block of the partition bad", Range(50, 14), 0xFFFFFFFF,
         "Too many bad (14) blocks in partition 1 on DUT2"},
        {"no room left for the data below it",
         {50, 51, 52, 53, 54, 55, 56, 57},
         63,
         "Not enough blocks in partition 1 on DUT2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), {{0, 29, 20}, {50, 63, 6}});
        d.SetBadBlocks(2, c.bad);
        d.Construct(kId);
        d.PowerUp();
        EXPECT_EQ(Translate(d, 63)[2], c.table_block);
        if (!c.line.empty()) {
            EXPECT_TRUE(LogHas(d, c.line));
        }
        std::set<uint32_t> used;
        for (uint32_t l = 50; l < 55; ++l) {
            const uint32_t p = Translate(d, l)[2];
            if (p == 0xFFFFFFFF) continue;
            EXPECT_TRUE(p >= 50 && p < c.table_block && !used.count(p)) << l;
            used.insert(p);
        }
        if (c.table_block == 0xFFFFFFFF) {
            ASSERT_FALSE(d.host().MisCompares().empty());
            const auto& m = d.host().MisCompares().back();
            EXPECT_EQ(m.mask, 0x04);
            EXPECT_EQ(m.address, 14u);
            EXPECT_EQ(m.expected, 0x4444);
        }
    }
}

// Host memory running out anywhere (page buffers, read-back array, maps,
// mark table) stops the set-up with 553, and everything held goes back.
TEST(GMPFNFCIMXECCBBT, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    parttest::ExpectHostMemoryHandled(
        [](SchemeDriver& d) {
            parttest::SetPartitions(d.host(), {{0, 29, 20}, {250, 255, 6}});
        },
        kId,
        {{1, ERR_ALG_GENERAL}, {5, ERR_ALG_GENERAL}, {7, ERR_ALG_GENERAL}, {10, ERR_ALG_GENERAL}},
        10, "BBMgr_Qualcomm: dtor\n");
}

TEST(GMPFNFCIMXECCBBT, RefusesUnsafeLayouts) {
    std::vector<RefusedLayout> cases = CommonRefusedLayouts();
    cases.push_back({"End before Start",
                     {{10, 5, 0}, {56, 63, 8}},
                     "Partition Start address exceeds end address."});
    cases.push_back({"partitions overlapping", {{0, 30, 10}, {30, 63, 34}}, "Partition overlap."});
    cases.push_back({"partition 2 without partition 1",
                     {{kUnused, kUnused, kUnused}, {56, 63, 8}},
                     "Partition overlap."});
    cases.push_back({"a table partition below the top",
                     {{0, 29, 20}, {40, 60, 5}},
                     "Parameter out of range: QMP Partition 2 End"});
    cases.push_back({"a huge Length", {{0, 63, 0xFFFFFFF0}}, "Partition Length is invalid value."});
    ExpectLayouts(kId, kFile, cases);
}

// A second power up with table read-back on the devices of a first job: the
// raw pages of the last four blocks copied over, `damage` changing them.
std::unique_ptr<SchemeDriver> SecondPowerUp(
    SchemeDriver& first, const std::function<void(int, std::vector<uint8_t>&)>& damage,
    uint32_t detection = 1) {
    auto r = std::make_unique<SchemeDriver>(first.geometry());
    ImageWithTemplate(*r);
    parttest::SetPartitions(r->host(), kParts);
    r->host().SetFeature("bad block detection", detection);
    for (int n = 0; n < 4; ++n)
        for (uint32_t b = 60; b < 64; ++b) {
            auto page = first.RawPage(n, b, 0);
            damage(n, page);
            r->SetRawPage(n, b, 0, page);
        }
    r->Construct(kId);
    return r;
}

// Re-programming: the tables a first job wrote give every socket its bad
// blocks back; a socket whose table is missing or damaged is failed, and with
// no table anywhere the engine's fallback decides.
TEST(GMPFNFCIMXECCBBT, ReadsItsTablesBack) {
    for (bool x16 : {true, false}) {
        SCOPED_TRACE(x16 ? "x16" : "x8");
        SchemeDriver d(x16 ? Geometry::ThisDevice(64) : Geometry::X8_2K(64));
        const std::vector<uint32_t> bad[4] = {{3, 40}, {}, {7, 8, 9, 33, 61}, {1, 57, 63}};
        ASSERT_NO_FATAL_FAILURE(Job(d, bad));
        EXPECT_EQ(Translate(d, 63)[3], 62u);
        std::vector<uint8_t> want(64, 0);
        for (int n = 0; n < 4; ++n)
            for (uint32_t b : bad[n]) want[b] |= uint8_t(1u << n);

        auto r = SecondPowerUp(d, [](int, std::vector<uint8_t>&) {});
        EXPECT_EQ(r->style(), BBMARK_TABLE);
        ASSERT_EQ(r->PowerUp(), 0);
        EXPECT_EQ(r->bad_block_array(), want);
        EXPECT_TRUE(r->host().MisCompares().empty());

        // One bit of socket 2's table changed: its codes no longer check.
        r = SecondPowerUp(d, [](int n, std::vector<uint8_t>& p) {
            if (n == 1) p[100] ^= 0x10;
        });
        r->PowerUp();
        ASSERT_EQ(r->host().MisCompares().size(), 1u);
        const auto& m = r->host().MisCompares()[0];
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.mask, 0x02);
        EXPECT_EQ(m.address, 0x4242u);
        EXPECT_EQ(m.expected, 1);
        EXPECT_TRUE(LogHas(*r, "Fresh and Reprogram devices are mixed 3"));
        EXPECT_EQ(r->ActiveMask() & 0x02, 0);

        // No table on any socket: with detection 1 the scan fails, with 2 the
        // marks decide.
        auto blank = [](int, std::vector<uint8_t>& p) { p.assign(p.size(), 0xFF); };
        r = SecondPowerUp(d, blank);
        EXPECT_EQ(r->PowerUp(), -1);
        r = SecondPowerUp(d, blank, 2);
        for (int n = 0; n < 4; ++n) r->SetBadBlocks(n, bad[n]);
        ASSERT_EQ(r->PowerUp(), 0);
        EXPECT_TRUE(r->host().MisCompares().empty());
    }
}

// A table that marks the block it stands in does not report that block; the
// debug value decides whether the table block stays in the erase and program
// lists.
TEST(GMPFNFCIMXECCBBT, ATableMarkingItsOwnBlock) {
    SchemeDriver d(Geometry::X8_2K(64));
    const std::vector<uint32_t> bad[4] = {{7}, {}, {}, {}};
    ASSERT_NO_FATAL_FAILURE(Job(d, bad));
    auto page = d.RawPage(0, 63, 0);
    page[62 / 4] &= uint8_t(~(3u << (2 * (62 % 4))));
    const uint32_t code = make_ecc_512byte(page.data());
    page[518] = uint8_t(code), page[519] = uint8_t(code >> 8), page[520] = uint8_t(code >> 16);
    struct Case {
        uint32_t debug;
        bool erase, program;  // committed for block 63 afterwards
        const char* line;
    } cases[] = {
        {0, true, true, nullptr},
        {1, false, false,
         "BBmark found: s:4 b:62 i:2, Disabling Erase & Program for BBTABLE block."},
        {2, true, true, "BBmark found: s:4 b:62 i:2, Enabling Erase & Program for BBTABLE block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        SchemeDriver r(d.geometry());
        ImageWithTemplate(r);
        parttest::SetPartitions(r.host(), kParts);
        r.host().SetFeature("bad block detection", 1);
        r.host().SetFeature("Debug Messages in Eventlog", c.debug);
        r.SetActiveMask(0x01);
        r.SetRawPage(0, 62, 0, page);
        r.Construct(kId);
        ASSERT_EQ(r.PowerUp(), 0);
        std::vector<uint8_t> want(64, 0);
        want[7] = 1;
        EXPECT_EQ(r.bad_block_array(), want);
        EXPECT_EQ(r.host().Committed(SECTOR_LIST_ERASE, 63), c.erase);
        EXPECT_EQ(r.host().Committed(SECTOR_LIST_PROGRAM, 63), c.program);
        if (c.line) {
            EXPECT_TRUE(LogHas(r, c.line));
        }
        EXPECT_EQ(LogHas(r, "Skt P StartB EndB Size BB"), c.debug != 0);
    }
}

}  // namespace

namespace {

// The job on the simulated board, 2048 blocks. The table template is page 0
// of the device's last block, so the image spans the device: erased but for
// the data partition and the table partition. Every socket's table, blocks
// 1024 and above included, lands on its highest good block of the table
// partition; a later power up with table read-back rebuilds each socket's
// bad blocks from the tables alone, and a damaged table fails its socket.
TEST(GMPFNFCIMXECCBBTOnTheEngine, WritesEachSocketsTableAndReadsItBack) {
    const std::vector<Part> parts = {{0, 29, 20}, {2034, 2047, 6}};
    test::EngineRig rig(EngineJob(kId, 2048, parts));
    const std::vector<uint32_t> bad[4] = {{3, 1500}, {12, 2047}, {}, {5, 1030, 2036, 2046, 2047}};
    test::MarkFactoryBad(rig, bad);
    rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    rig.Start();
    std::vector<uint8_t> img(2048 * size_t(test::kBlockBytes), 0xFF);
    const auto low = test::JobImage(20, 21), high = test::JobImage(14, 22);
    std::copy(low.begin(), low.end(), img.begin());
    std::copy(high.begin(), high.end(), img.begin() + long(2034 * size_t(test::kBlockBytes)));
    std::copy(kPattern.begin(), kPattern.end(),
              img.begin() + long(2047 * size_t(test::kBlockBytes)));
    // The image handed over, not copied: it is large.
    rig.host.SetImage(std::move(img));
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, 2048));
    EXPECT_TRUE(rig.host.MisCompares().empty());
    const std::map<uint32_t, uint8_t> want = test::BadMask(bad);
    const uint32_t table_block[4] = {2047, 2046, 2047, 2045};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const auto page = test::SwapBytePairs(test::PageBytes(dev, table_block[n], 0));
        EXPECT_EQ(Bytes(page, 512, 6), kPattern);
        EXPECT_EQ(TableBad(page, 0, 512), (std::set<uint32_t>(bad[n].begin(), bad[n].end())));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.host.SetImage({});
    rig.PowerDown();

    // Block 1500's mark on socket 4 is gone; its table still names it.
    test::LoseMark(rig, 0, 1500);
    test::PowerUpWithDetection(rig);
    EXPECT_EQ(rig.BadBlocks(), want);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    rig.PowerDown();

    // Socket 3's table damaged: that socket alone is failed.
    auto words = rig.board->device(1).RawPage(2046, 0);
    words[30] ^= 0x0100;
    rig.board->device(1).SetRawPage(2046, 0, words);
    rig.Initialize();
    rig.PowerUp();
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x02);
    EXPECT_EQ(rig.host.MisCompares()[0].address, 0x4242u);
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
