#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "nand/nand_device.h"
#include "nrtable_cases.h"
#include "sim/devices_dir.h"
#include "six_byte_reference.h"
#include "support/example_job.h"

namespace {
using namespace nrtest;

const Family kMonahans{0x6C,
                       "..\\BBMgr_Monahans",
                       "BBMgr_Monahans",
                       "MON: Number of Reserved blocks",
                       "MON: Next Block of Reserved Area",
                       false};

// The reference code against the worked vectors, so that it can judge the
// scheme's spare bytes.
TEST(Monahans, ReferenceCodeMeetsTheWorkedVectors) {
    struct Case {
        int type, at;
        uint8_t byte;
        std::array<uint8_t, 6> ecc;
    };
    const Case cases[] = {
        {2, 1, 0x01, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {1, 0, 0x01, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {2, 0, 0x01, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
        {2, 511, 0x80, {0x20, 0x00, 0x80, 0xA2, 0xAA, 0x0A}},
        {1, 511, 0x80, {0x00, 0x00, 0x80, 0xAA, 0xAA, 0x0A}},
    };
    for (const Case& c : cases) {
        uint8_t data[512] = {};
        data[c.at] = c.byte;
        EXPECT_EQ(NaiveSixByte(data, c.type), c.ecc) << c.type << " " << c.at;
    }
    uint8_t ff[512];
    std::fill(ff, ff + 512, 0xFF);
    EXPECT_EQ(NaiveSixByte(ff, 2), (std::array<uint8_t, 6>{}));
}

// Spare bytes 40 + 6j .. 45 + 6j hold unit j's code, on x16 as bus words low
// byte first (e1 e0 e3 e2 e5 e4); the rest of the spare area is the image's.
void ExpectSixByteCodes(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image,
                        bool x16) {
    const uint32_t main = uint32_t(raw.size()) - 64;
    for (uint32_t j = 0; j < 4; ++j) {
        const auto e = NaiveSixByte(&raw[512 * j], x16 ? 2 : 1);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(raw[main + 40 + 6 * j + i], e[x16 ? i ^ 1 : i]) << j << " " << i;
    }
    for (uint32_t i = main; i < main + 40; ++i) EXPECT_EQ(raw[i], image[i]) << i;
}

TEST(Monahans, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x6C, "Monahans BBM", "..\\BBMgr_Monahans");
}

NRTABLE_FAMILY_TESTS(Monahans, kMonahans)

TEST(Monahans, AsksForNoOnChipEcc) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature("MON: Number of Reserved blocks", 4);
    d.Construct(0x6C);
    EXPECT_FALSE(d.scheme()->QueryExpOnChipECCState(0));
}

// The worked example with "Spare area" set: the codes of the four units of
// the table page, table included, in spare bytes 40-63 in each width's order.
TEST(Monahans, CodesTheTablePage) {
    for (Geometry g : {Geometry::ThisDevice(), Geometry::X8_2K()}) {
        SCOPED_TRACE(int(g.dev_word_bits));
        SchemeDriver d(g);
        d.MakeImage(8);
        d.SetBadBlocks(1, {5, 2047});
        d.host().SetFeature("MON: Number of Reserved blocks", 16);
        d.host().SetFeature("Spare area", 1);
        d.Construct(0x6C);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const auto& img = d.host().Image();
        const uint64_t at = uint64_t(63) * g.PageBytes();
        const std::vector<uint8_t> image(img.begin() + long(at),
                                         img.begin() + long(at + g.PageBytes()));
        for (int n : {0, 1}) ExpectSixByteCodes(d.RawPage(n, 0, 63), image, g.dev_word_bits == 16);
    }
}

MONAHANS_TESTS(Monahans, kMonahans)

TEST(MonahansOnTheEngine, WritesEachSocketsTableAndCodes) {
    ExpectEngineJob(kMonahans, {{"Spare area", 1}},
                    [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image) {
                        ExpectSixByteCodes(raw, image, true);
                    });
}

}  // namespace

namespace {
using namespace nrtest;
namespace fs = std::filesystem;

// The example features file as a user runs it: each socket's device holds
// its own table, read from the device file the job leaves, and logical 5 on
// the socket where block 5 is bad lies on 2046.
TEST(MonahansRun, ExampleFeaturesWriteEachSocketsTable) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("monahans_run_test");
    ASSERT_TRUE(job.ok());
    const fs::path features = test::ExampleFeatures("monahans.features");
    ASSERT_TRUE(fs::exists(features)) << features;
    auto c = job.CreateDevices("--bad 1:5,2047 --bad 3:2");
    ASSERT_EQ(c.exit_code, 0) << c.out;
    const std::vector<uint8_t> img = test::JobImage(6, 3);
    job.WriteImage(img);
    auto r = job.Run(features);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::set<uint32_t> bad[5] = {{}, {5, 2047}, {}, {2}, {}};  // by socket
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        sim::nand::Device dev;
        job.LoadDevice(4 - s, dev);
        const auto raw = test::PageBytes(dev, 0, 63);
        const NrTable t = ReadNrTable(raw, true, 16);
        EXPECT_EQ(t.tag, 0x524E);
        EXPECT_EQ(t.entries, ModelTable(bad[s], 2048, 16));
        for (uint32_t l = 0; l < 6; ++l) {
            uint32_t phys = l;
            for (const auto& e : t.entries)
                if (e.first == l) phys = e.second;
            EXPECT_EQ(test::PageBytes(dev, phys, 7), test::ImagePage(img, l, 7)) << l;
        }
    }
    sim::nand::Device dev1;
    job.LoadDevice(3, dev1);
    EXPECT_EQ(test::PageBytes(dev1, 2046, 0), test::ImagePage(img, 5, 0));
}

}  // namespace
