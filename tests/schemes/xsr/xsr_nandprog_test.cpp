// nandprog run with the example features file of GBBM v2.2 for QTV: text
// features and the host's word order carried to the scheme, the devices
// left with each socket's control pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "nand/nand_device.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"
#include "xsr_test_support.h"

namespace {

using namespace xsrtest;
namespace fs = std::filesystem;

// One run of the program on four simulated devices: the printed result is checked first, then each
// device is loaded back and its raw pages compared with the table of expected blocks.
TEST(XsrNandprog, TheQtvExampleJobLeavesEachSocketItsControlPages) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("xsr_nandprog_test");
    ASSERT_TRUE(job.ok());
    const fs::path features = test::ExampleFeatures("BBMgr_GBBM22_QTVImageFormat.features");
    ASSERT_TRUE(fs::exists(features)) << features;

    // User blocks 0-47 from a random image, the control blocks' 48-53 erased.
    Bytes img(size_t(54) * test::kBlockBytes, 0xFF);
    // The fixed seed gives the same image on each run.
    std::mt19937 rng(26);
    for (size_t i = 0; i < size_t(48) * test::kBlockBytes; ++i) img[i] = uint8_t(rng());
    // Spare bytes 0 and 1 of a block's first two pages are where large-page NAND carries its
    // bad-block mark, so random values there could make a good block look bad.
    for (uint32_t b = 0; b < 48; ++b)
        for (uint32_t p = 0; p < 2; ++p) {
            const size_t at = (size_t(b) * 64 + p) * test::kPageBytes + 2048;
            img[at] = img[at + 1] = 0xFF;
        }
    job.WriteImage(img);

    auto c = job.CreateDevices("--bad 1:1930 --bad 3:1910,1949");
    ASSERT_EQ(c.exit_code, 0) << c.out;
    auto r = job.Run(features, "--host-flags word-order -v");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("feature \"EPIAInf1\" = \"QTV image\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bad blocking scheme = GBBM v2.2 for QTV Image Format"), std::string::npos)
        << r.out;
    for (int s = 1; s <= 4; ++s)
        EXPECT_NE(r.out.find("socket " + std::to_string(s) + " read back: equal to the image"),
                  std::string::npos)
            << r.out;

    // Physical blocks expected on one socket: where image block 10 lands and the two UPCBs. Remap
    // pairs are the bad block and its replacement, counted from the RBA start at 1948.
    struct Socket {
        int socket;
        uint32_t logical10, upcb, second_upcb;
        std::vector<std::pair<uint16_t, uint16_t>> unlocked, locked;
    };
    // Control blocks take the first four good RBA blocks and the last two. On socket 3, 1949 is
    // bad, so the first four are 1948, 1950, 1951 and 1952, which moves the UPCBs to 1951 and
    // 1952. Its bad 1910 goes to 2045, the next good block below 2046: 2045 - 1948 = 97. On socket
    // 1, 1930 goes to 1952, offset 4.
    const Socket sockets[] = {
        {1, 1910, 1950, 1951, {{1930, 4}}, {}},
        {2, 1910, 1950, 1951, {}, {}},
        {3, 2045, 1951, 1952, {}, {{1910, 97}}},
        {4, 1910, 1950, 1951, {}, {}},
    };
    for (const auto& s : sockets) {
        sim::nand::Device d;
        // Device numbers run opposite to sockets: socket 1 is device 3, socket 4 is device 0.
        job.LoadDevice(4 - s.socket, d);
        EXPECT_TRUE(test::PageBytes(d, s.logical10, 9) ==
                    Slice(img, (size_t(10) * 64 + 9) * test::kPageBytes, test::kPageBytes))
            << s.socket;
        // The word order is the host's: the pages are not exchanged.
        const Bytes u = test::PageBytes(d, s.upcb, 0);
        const Header h = ReadHeader(u.data());
        EXPECT_EQ(h.sig, "ULOCKPCH") << s.socket;
        EXPECT_EQ(h.block, s.second_upcb) << s.socket;
        EXPECT_EQ(Slice(u, 2048 + 8, 3), NaiveEccGen3(u.data(), true)) << s.socket;
        EXPECT_EQ(ReadRemap(test::PageBytes(d, s.upcb, 1).data()), s.unlocked) << s.socket;
        const Bytes l = test::PageBytes(d, 2047, 0);
        EXPECT_EQ(ReadHeader(l.data()).sig, "LOCKPCHD") << s.socket;
        // The partition page sits in sector 2, at byte 1024; its one entry spans the 48 user
        // blocks.
        EXPECT_EQ(ReadPartPage(l.data() + 1024).entries,
                  (std::vector<std::array<uint32_t, 4>>{{0x10, 0, 0, 48}}))
            << s.socket;
        EXPECT_EQ(ReadRemap(test::PageBytes(d, 2047, 1).data()), s.locked) << s.socket;
    }
}

}  // namespace
