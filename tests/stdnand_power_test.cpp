#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

TEST(PowerUp, SmokeFindsFactoryMark) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(2).MarkFactoryBad(5);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (std::map<uint32_t, uint8_t>{{5, 0x04}}));
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
