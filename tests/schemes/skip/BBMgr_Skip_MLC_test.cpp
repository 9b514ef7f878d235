#include <gtest/gtest.h>

#include "mlc_cases.h"
#include "support/engine_ops.h"

namespace {
using namespace skiptest;

TEST(SkipMLC, WithholdsItsPagesOfTheFirstLogicalBlock) {
    ExpectWithheldPages(0x62, {2, 3, 4, 5, 126, 127});
}

TEST(SkipMLC, PlacesAndCountsAsThePlainSkip) { ExpectPlainSkip(0x62, "..\\BBMgr_Skip_MLC", 239); }

TEST(SkipMLC, WritesItsDestructorLine) {
    {
        SchemeDriver d(Geometry::ThisDevice(16));
        d.Construct(0x62);
        ose::clear_debug();
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_MLC: dtor\n"));
}

}  // namespace

namespace {

// The whole job on the simulated board: the withheld pages of the image's
// first block stay erased on every socket, wherever that block lands.
TEST(SkipMLCOnTheEngine, LeavesTheWithheldPagesErased) {
    test::EngineOptions o = test::OpsOptions(8, 2);
    o.features["Bad block handling type"] = 0x62;
    test::EngineRig rig(o);
    rig.board->device(3).MarkFactoryBad(1);
    rig.Start();
    const auto img = test::JobImage(6, 5);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 6);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
    const std::vector<uint8_t> erased(test::kPageBytes, 0xFF);
    for (int n = 0; n < 4; ++n)
        for (uint32_t p = 0; p < 8; ++p) {
            const bool withheld = p >= 2 && p <= 5;
            EXPECT_EQ(test::PageBytes(rig.board->device(n), 0, p),
                      withheld ? erased : test::ImagePage(img, 0, p))
                << "DUT " << n << " page " << p;
            EXPECT_EQ(test::PageBytes(rig.board->device(n), n == 3 ? 2 : 1, p),
                      test::ImagePage(img, 1, p));
        }
    EXPECT_EQ(rig.board->device(0).programs_without_erase(), 0u);
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {
TEST(SkipMLC, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x62, "Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC");
}
}  // namespace
