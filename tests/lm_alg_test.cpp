#include "lm_alg.h"

#include <gtest/gtest.h>

#include <string>

#include "host/module.h"
#include "host/sim_host.h"
#include "ose/ose_sim.h"

namespace {

TEST(ConfigBlock, TextIsExactly270BytesAndKeysInOrder) {
    auto keys = sim::ParseConfigBlock(lm_configuration, sizeof lm_configuration);
    EXPECT_EQ(be32(lm_configuration), 0x2BAD4ADAu);
    EXPECT_EQ(be32(lm_configuration + 4), 0x1000u);
    EXPECT_EQ(be32(lm_configuration + 8), 270u);
    EXPECT_EQ(keys["OSE_LM_IDENTITY"], "9A07E64B");
    EXPECT_EQ(keys["OSE_LM_MAIN_NAME"], "9A07E64B");
    EXPECT_EQ(keys["OSE_LM_MAIN_PRIORITY"], "20");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lm_configuration + 0x24)),
              "OSE load module");
}

TEST(Handshake, HostGetsAlgorithmAndSignalFourDestroysIt) {
    sim::SimHost host;
    ose::clear_debug();
    {
        sim::Module module;
        KXAlgorithm* alg = module.Handshake(&host);
        ASSERT_NE(alg, nullptr);
        EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
        EXPECT_TRUE(module.Destroy());
        EXPECT_TRUE(module.Destroy());  // a second signal 4 is answered too
    }
    auto lines = ose::debug_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LmAlgInit():  Received ptr to ProgAPI\n"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LmAlgInit():  Sent ptr to KXAlgorithm.\n"),
              lines.end());
}

}  // namespace
