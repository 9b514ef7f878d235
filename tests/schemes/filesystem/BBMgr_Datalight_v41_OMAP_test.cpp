#include <gtest/gtest.h>

#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

TEST(DatalightV41Omap, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xD4, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP");
}

// Spare byte 3 of the block-map pages (logical order) is 0, all else 0xFF;
// on x16 it is the upper byte of bus word 1.
TEST(DatalightV41Omap, ClearsSpareByteThree) {
    for (Geometry g : {Geometry::ThisDevice(), Geometry::X8_2K()}) {
        SCOPED_TRACE(int(g.dev_word_bits));
        SchemeDriver d(g);
        d.MakeImage(2);
        d.Construct(0xD4);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        for (uint32_t b : {2046u, 2047u}) {
            const Bytes raw = d.RawPage(3, b, 0);
            Bytes want(64, 0xFF);
            want[g.dev_word_bits == 16 ? 2 : 3] = 0x00;
            EXPECT_EQ(Bytes(raw.begin() + 2048, raw.end()), want);
        }
    }
}

// The answer to the engine's on-chip ECC question, by block and count, and
// the line the engine's user sees for the ECC position.
TEST(DatalightV41Omap, AsksForOnChipEccFromTheGivenBlock) {
    struct Case {
        const char* what;
        int64_t count;  // -1: missing
        int64_t ecc_pos;
        std::vector<std::pair<int, bool>> answers;
        std::string line, warning;
    };
    const Case cases[] = {
        {"defaults",
         -1,
         -1,
         {{0, false}, {3, false}, {4, true}, {2047, true}},
         "OMAP ECC result store from #2 byte of spare area, 0 based.\n",
         ""},
        {"count 0",
         0,
         51,
         {{0, true}, {1, true}},
         "OMAP ECC result store from #51 byte of spare area, 0 based.\n",
         ""},
        {"count 100, position at the limit",
         100,
         52,
         {{99, false}, {100, true}},
         "OMAP ECC result store from #2 byte of spare area, 0 based.\n",
         "WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(Geometry::ThisDevice(256));
        d.MakeImage(2);
        if (c.count >= 0) d.host().SetFeature("OMAP ECC Block Cnt", uint32_t(c.count));
        if (c.ecc_pos >= 0) d.host().SetFeature("ECC store from", uint32_t(c.ecc_pos));
        d.Construct(0xD4);
        for (const auto& [block, on] : c.answers)
            EXPECT_EQ(d.scheme()->QueryExpOnChipECCState(block), on) << block;
        EXPECT_TRUE(LogHas(d, c.line));
        if (!c.warning.empty()) {
            EXPECT_TRUE(LogHas(d, c.warning));
        }
    }
}

// Through a program walk the driver records the answer per logical block,
// and the verify still compares the pages as programmed.
TEST(DatalightV41Omap, ProgramsAndVerifiesWithTheAnswers) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(8);
    d.SetBadBlocks(0, {4});
    d.Construct(0xD4);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_FALSE(d.onchip_ecc.at(3));
    EXPECT_TRUE(d.onchip_ecc.at(4));
    EXPECT_TRUE(d.onchip_ecc.at(6));
    EXPECT_TRUE(d.Verify().empty());
    EXPECT_TRUE(d.flags().clean());
}

}  // namespace
