#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

TEST(BBMgr_None, IdentityOnEverySocketWithoutChecks) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(4);
    d.SetBadBlocks(0, {0, 1});  // block 0 bad passes unremarked
    d.SetBadBlocks(3, {2});
    d.Construct(0x00);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(d.host().MisCompares().empty());
    d.Program();
    for (uint32_t l = 0; l < 4; ++l)
        for (int n = 0; n < 4; ++n) EXPECT_EQ(d.placement().blocks.at(l)[n], l);
    // The scheme places on bad blocks too; the driver says so.
    EXPECT_EQ(d.flags().bad_block_programmed.size(), 3u * 64);
    EXPECT_EQ(d.host().EventLog().front(), "Bad blocking scheme = None");
}

TEST(BBMgr_None, CountsWithAnImageLargerThanTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.params().image_blocks = 20;
    BadBlockMgr* s = d.Construct(0x00);
    EXPECT_EQ(s->NumBlocksProgGet(), 16u);
    EXPECT_EQ(s->NumBlocksReadGet(), 20u);
}

TEST(BBMgr_None, MarkerOffsetModeOne) {
    struct Case {
        const char* what;
        Geometry g;
        bool set;
        uint32_t value;
        int offset;  // -1: refused
    } cases[] = {
        {"absent", Geometry::ThisDevice(16), false, 0, 0},
        {"0 changes nothing", Geometry::ThisDevice(16), true, 0, 0},
        {"2 changes nothing", Geometry::ThisDevice(16), true, 2, 0},
        {"1 on 2048-word pages", Geometry::X8_2K(16), true, 1, 48},
        {"1 on this device", Geometry::ThisDevice(16), true, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        if (c.set) d.host().SetFeature("Bad Block Marker Offset", c.value);
        if (c.offset >= 0) {
            d.Construct(0x00);
            EXPECT_EQ(d.mark_offset(), uint32_t(c.offset));
        } else {
            try {
                d.Construct(0x00);
                ADD_FAILURE();
            } catch (const sim::HostException& e) {
                EXPECT_EQ(e.code, 553u);
                EXPECT_EQ(e.line, 108);
                EXPECT_EQ(e.file, "..\\BBMgr_None");
                EXPECT_EQ(e.msg, "Invalid setting for \"BB Marker Offset\"");
            }
            EXPECT_EQ(d.scheme(), nullptr);
            EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
        }
    }
}

}  // namespace
