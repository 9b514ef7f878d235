// nandprog run with the example features file of FlashFX Pro 3.3: the
// scheme's features reach it from the file, and each socket's device leaves
// the job with its bad blocks replaced from the top, below the header pair.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "nand/nand_device.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"

namespace {
namespace fs = std::filesystem;

TEST(FlashFxRun, ExampleFeaturesReplaceEachSocketsBadBlocks) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("ffx_run_test");
    ASSERT_TRUE(job.ok());
    const fs::path features = test::ExampleFeatures("datalight_v33.features");
    ASSERT_TRUE(fs::exists(features)) << features;
    auto c = job.CreateDevices("--bad 1:3,2046 --bad 3:2047");
    ASSERT_EQ(c.exit_code, 0) << c.out;
    const std::vector<uint8_t> img = test::JobImage(6, 5);
    job.WriteImage(img);
    auto r = job.Run(features, "-v");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Bad blocking scheme = Datalight FlashFX Pro 3.3"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!"),
              std::string::npos)
        << r.out;
    // Socket 1: header pair 2047/2045 (2046 bad), block 3 on 2044.
    const uint32_t moved[5] = {0, 2044, 0, 0, 0};
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        sim::nand::Device dev;
        job.LoadDevice(4 - s, dev);
        for (uint32_t l = 0; l < 6; ++l) {
            const uint32_t phys = l == 3 && moved[s] ? moved[s] : l;
            EXPECT_EQ(test::PageBytes(dev, phys, 7), test::ImagePage(img, l, 7)) << l;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
}

}  // namespace
