/*
 * Checks how scheme 0x5D maps logical blocks to physical ones on four sockets when the device is
 * split into boot code, tokens and an OS image. Layout sets the four features that Construct
 * reads, so it comes before Construct, and PowerUp has to return 0 before Translate or Program is
 * used. Bad blocks are skipped per socket and per partition, while the spare logical blocks behind
 * the boot code and the tokens share one block near the end of the device. Further tests cover
 * settings refused by Construct, room limits checked at power up and errors raised during
 * translation.
 */
#include <gtest/gtest.h>

#include "partition_test_support.h"

namespace {
using namespace parttest;

const char* const kFile = "..\\BBMgr_TesselMP";

// Tokens from 10 with a boot room of 2, OS from 20 with a tokens room of 3.
void Layout(SchemeDriver& d, uint32_t boot = 2, uint32_t tokens = 3, uint32_t t = 10,
            uint32_t o = 20) {
    // With the defaults, boot code data takes logical blocks 0 to 7, since 10 - 2 = 8 is the first
    // spare one, and tokens data takes 10 to 16, since 20 - 3 = 17 is. Blocks 8, 9 and 17 to 19
    // are spare.
    SetFeatures(d, {{"XKJ: BootCode Parition MaxBB", boot},
                    {"XKJ: Tokens Parition MaxBB", tokens},
                    {"XKJ: Tokens Parition Physical Block starts", t},
                    {"XKJ: OS Image Parition Physical Block starts", o}});
}

// A bad block shifts only the rest of its own partition on its own socket: bad 3 moves logical 3
// to 4 and 7 to 8, yet 10 stays on 10. The spare logical blocks need one block that is good on all
// sockets, so a bad 63 on socket 3 sends them to 62 on the other sockets too.
TEST(TesselMP, WorkedPlacements) {
    struct Case {
        const char* name;
        int dut;
        std::vector<uint32_t> bad;
        std::map<uint32_t, uint32_t> expect;  // logical -> physical on dut
        std::map<uint32_t, uint32_t> others;  // logical -> physical on the other sockets
    } cases[] = {
        {"no bad blocks",
         0,
         {},
         {{0, 0},
          {7, 7},
          {8, 63},
          {9, 63},
          {10, 10},
          {16, 16},
          {17, 63},
          {19, 63},
          {20, 20},
          {30, 30}},
         {}},
        {"bad 3 on socket 1", 1, {3}, {{2, 2}, {3, 4}, {7, 8}, {10, 10}}, {{3, 3}, {7, 7}}},
        {"bad 12 on socket 2", 2, {12}, {{11, 11}, {12, 13}, {16, 17}, {20, 20}}, {{12, 12}}},
        {"last block bad on socket 3 only", 3, {63}, {{8, 62}, {19, 62}}, {{8, 62}, {17, 62}}},
        {"bad OS block", 0, {25}, {{24, 24}, {25, 26}}, {{25, 25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(40);
        d.params().blk_bad_max = 4;
        d.SetBadBlocks(c.dut, c.bad);
        Layout(d);
        d.Construct(0x5D);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [l, p] : c.expect) EXPECT_EQ(Translate(d, l)[c.dut], p) << "logical " << l;
        // The neighbouring socket has no bad blocks, so its expected values show that a skip on
        // one socket leaves the other alone.
        for (auto [l, p] : c.others)
            EXPECT_EQ(Translate(d, l)[(c.dut + 1) % 4], p) << "logical " << l;
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        // The deselected blocks follow from the layout alone, so the list is the same for each
        // bad-block case.
        EXPECT_EQ(Deselected(d, 40), (std::vector<uint32_t>{8, 9, 17, 18, 19}));
        EXPECT_TRUE(d.Verify().empty());
    }
    // The destructor line can be expected here because each pass of the loop has destroyed its own
    // driver.
    EXPECT_TRUE(DebugHas("BBMgr_TesselMP: contruct\n"));
    EXPECT_TRUE(DebugHas("BCPMAXBB=#2, TPMAXBB=#3,TPBS=#10,OPBS=#20\n"));
    EXPECT_TRUE(DebugHas("BBMgr_TesselMP: dtor\n"));
}

// Both ranges include the block where the next partition starts: 0 to 10 counts against the boot
// room and 10 to 20 against the tokens room. Block 10 therefore counts twice. A count equal to the
// room passes, so 11, 12 and 13 fit a room of 3, and one more fails.
TEST(TesselMP, RoomChecksFailTheSocket) {
    struct Case {
        const char* name;
        uint32_t boot_room, tokens_room;
        std::vector<uint32_t> bad;
        const char* line;  // null: the socket passes
    } cases[] = {
        {"three in the boot code",
         2,
         3,
         {2, 4, 6},
         "There are too many bad blocks#3 in bootcode partition on DUT2 \n"},
        {"the tokens start counts for the boot code",
         2,
         3,
         {2, 4, 10},
         "There are too many bad blocks#3 in bootcode partition on DUT2 \n"},
        {"the OS start counts for the tokens",
         2,
         3,
         {11, 12, 13, 20},
         "There are too many bad blocks#4 in tokens partition on DUT2 \n"},
        {"three in the tokens pass", 2, 3, {11, 12, 13}, nullptr},
        // The tokens skip from block 10 takes a block for the bad one there
        // too: room 3 is one short, and the tokens would run onto the OS start.
        {"a bad tokens start and a full tokens room",
         2,
         3,
         {10, 11, 12, 13},
         "There are too many bad blocks#4 in tokens partition on DUT2 \n"},
        {"no rooms, bad at the tokens start",
         0,
         0,
         {10},
         "There are too many bad blocks#1 in bootcode partition on DUT2 \n"},
        {"no rooms, bad at the OS start",
         0,
         0,
         {20},
         "There are too many bad blocks#1 in tokens partition on DUT2 \n"},
        {"bad OS blocks only meet the base check", 0, 0, {21, 22, 23}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(40);
        d.params().blk_bad_max = 4;
        d.SetBadBlocks(2, c.bad);
        Layout(d, c.boot_room, c.tokens_room);
        d.Construct(0x5D);
        // The host's answer of false turns a failed check into a stopped power up; a passing case
        // must not ask the host at all.
        d.host().ScriptMisCompare({false});
        if (c.line == nullptr) {
            EXPECT_EQ(d.PowerUp(), 0);
            EXPECT_TRUE(d.host().MisCompares().empty());
            continue;
        }
        EXPECT_EQ(d.PowerUp(), 1);  // the host asked to stop
        EXPECT_EQ(d.host().EventLog().back(), c.line);
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        // The mask has one bit per DUT index, so index 2 gives 1 << 2 = 0x04.
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
        EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
    }
}

// Rows that change values sit at the edges of the checks: boot room 11 against start 10, and
// tokens room 10 against 20 - 10. An OS start of 20 before a tokens start of 30 must fail as well,
// although 20 - 30 wraps to 4294967286 in uint32_t. The last row keeps its room below the distance
// between the starts, so it gets as far as the range check.
TEST(TesselMP, ParameterErrors) {
    struct Case {
        const char* name;
        const char* missing;  // a feature left out, or null
        uint32_t boot, tokens, t, o;
        int line;
        const char* msg;
    } cases[] = {
        {"boot room missing", "XKJ: BootCode Parition MaxBB", 2, 3, 10, 20, 149,
         "Missed Special Feature 'XKJ: BootCode Parition MaxBB'"},
        {"tokens room missing", "XKJ: Tokens Parition MaxBB", 2, 3, 10, 20, 152,
         "Missed Special Feature 'XKJ: Tokens Parition MaxBB'"},
        {"tokens start missing", "XKJ: Tokens Parition Physical Block starts", 2, 3, 10, 20, 155,
         "Missed XKJ: Tokens Parition Physical Block starts'"},
        {"OS start missing", "XKJ: OS Image Parition Physical Block starts", 2, 3, 10, 20, 158,
         "Missed XKJ: OS Image Parition Physical Block starts'"},
        {"boot room above the tokens start", nullptr, 11, 3, 10, 20, 162,
         "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {"tokens room as large as the tokens", nullptr, 2, 10, 10, 20, 164,
         "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {"OS start before the tokens start", nullptr, 2, 3, 30, 20, 164,
         "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {"OS start past the device", nullptr, 0, 0xFFFFFF00u, 0, 0xFFFFFFFFu, -1,
         "Parameter out of range: XKJ: OS Image Parition Physical Block starts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        Layout(d, c.boot, c.tokens, c.t, c.o);
        // Layout has set all four features, so clearing one must follow it and precede Construct,
        // where the error is raised.
        if (c.missing) d.host().ClearFeature(c.missing);
        ExpectError(Raised([&] { d.Construct(0x5D); }), 553, kFile, c.msg, c.line);
    }
}

TEST(TesselMP, ProgrammedBlockCountAndTheCommonBlockCheck) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    d.params().image_blocks = 2048;
    Layout(d);
    d.Construct(0x5D);
    // The count is ready after Construct; no power up is needed.
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 2013u);

    // With every block programmed, no block is left for the reserved ones.
    SchemeDriver e(Geometry::ThisDevice(64));
    e.params().image_blocks = 64;
    e.params().blk_bad_max = 4;
    Layout(e);
    e.Construct(0x5D);
    ASSERT_EQ(e.PowerUp(), 0);
    // Power up succeeds, and the error comes only when a spare logical block such as 9 is
    // translated and needs the common block.
    ExpectError(Raised([&] { Translate(e, 9); }), 553, kFile,
                "Too many BadBlocks ERROR: Please use another chip to load!", 236);
}

TEST(TesselMP, TranslationPastTheDeviceIsAnError) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.params().image_blocks = 64;
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(1, {60});
    Layout(d);
    d.Construct(0x5D);
    ASSERT_EQ(d.PowerUp(), 0);
    // With block 60 bad, logical 62 lands on 63, the last block, so logical 63 would need block
    // 64.
    EXPECT_EQ(Translate(d, 62)[1], 63u);
    ExpectError(Raised([&] { Translate(d, 63); }), 40, kFile, nullptr, 282);
}

TEST(TesselMP, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x5D, "Tessel MultiPartition", kFile);
}

}  // namespace
