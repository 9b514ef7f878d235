#include "schemes/filesystem/BBMgr_Datalight_v3.h"

#include <gtest/gtest.h>

#include "BadBlockMgr.h"
#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

constexpr const char* kFile = "..\\BBMgr_Datalight_v3";

TEST(DatalightV3, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x4C, "Datalight FlashFX Pro 3.0", kFile);
}

// The worked header of this device: block count 2000, block-size code 17 and
// reserve 48 with their parity bits, as the x16 buffer holds them.
TEST(DatalightV3, WritesTheWorkedHeader) {
    SchemeDriver d;
    d.MakeImage(8);
    d.Construct(0x4C);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const Bytes want = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x07, 0xD0, 0x80,
                        0x00, 0x80, 0x11, 0x00, 0x00, 0x07, 0xD0, 0x80, 0x00, 0x80, 0x11,
                        0x08, 0x00, 0xFF, 0xFF, 0x80, 0x30, 0x80, 0x30, 0xFF, 0xFF};
    for (int n = 0; n < 4; ++n) {
        const Bytes c0 = d.RawPage(n, 2046, 0), c1 = d.RawPage(n, 2047, 0);
        EXPECT_EQ(Bytes(c0.begin(), c0.begin() + 32), want) << n;
        for (uint32_t i = 0; i < 2112; ++i) {
            if (i == 14 || i == 15) continue;
            ASSERT_EQ(c0[i], c1[i]) << i;
        }
        EXPECT_EQ(c1[14], 0xFF);
        EXPECT_EQ(c1[15], 0xFF);
        for (uint32_t i = 2048; i < 2112; ++i) ASSERT_EQ(c0[i], 0xFF) << i;
    }
    EXPECT_TRUE(d.flags().clean());
}

// The same header on a x8 device keeps the logical byte order.
TEST(DatalightV3, KeepsTheLogicalOrderOnX8) {
    SchemeDriver d(Geometry::X8_2K());
    d.MakeImage(4);
    d.Construct(0x4C);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const Bytes raw = d.RawPage(0, 2046, 0);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 32),
              (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00,
                     0x80, 0x11, 0x80, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80,
                     0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF}));
    EXPECT_TRUE(d.scheme()->GetSpecialBBmark() == nullptr);
    EXPECT_FALSE(d.scheme()->HasSpecialBBmark());
}

// Block maps by bad-block set on DUT 1 (R 48): where the copies go, the
// entries read back from copy 0, and where logical 5 and 7 land.
TEST(DatalightV3, PlacesTheMapAndReplacements) {
    const uint32_t M = 0x7FFFFFFF, B = 0x7FFFFFFE;
    const MapCase cases[] = {
        {"no bad blocks", {}, 2046, {{0, M}, {1, M}}, 5, 7},
        {"bad 5 and 2046", {5, 2046}, 2044, {{0, 0x80000005}, {1, B}, {2, M}, {3, M}}, 2047, 7},
        {"bad top block",
         {5, 7, 2047},
         2045,
         {{0, B}, {1, M}, {2, M}, {3, 0x80000005}, {4, 0x80000007}},
         2044,
         2043},
        {"bad reserve block below the used part",
         {7, 2010},
         2046,
         {{0, M}, {1, M}, {2, 0x80000007}, {37, B}},
         5,
         2045},
    };
    for (const MapCase& c : cases)
        ExpectMapCase(0x4C, 1, c, [&](SchemeDriver& d) {
            for (uint32_t b : c.bad) {
                if (b < 2000) continue;
                char line[64];
                std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:1 Index:%X", 2047 - b);
                EXPECT_TRUE(LogHas(d, line));
            }
        });
}

// The image's size decides the user area: a shorter one keeps every block
// but its last two, which the block map takes (with a warning), a
// whole-device image gives its reserve-area blocks to the file system, and
// one reaching into the reserve is refused rather than cut.
TEST(DatalightV3, PlacesTheImageBelowTheReserve) {
    struct Case {
        const char* what;
        uint32_t image_blocks;
        int64_t bmp;  // -1: refused with 41
    };
    const Case cases[] = {
        {"one block", 1, -1},
        {"two blocks", 2, 0},
        {"under the reserve's size", 40, 38},
        {"up to the reserve", 2002, 2000},
        {"into the reserve", 2003, -1},
        {"one short of the device", 2047, -1},
        {"the whole device", 2048, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d;
        d.params().image_blocks = c.image_blocks;
        if (c.bmp < 0) {
            const std::string msg = "Image blks " + std::to_string(c.image_blocks) +
                                    ": 2 to 2002, or 2048 for the whole device";
            ExpectError(Raised([&] { d.Construct(0x4C); }), 41, kFile, msg.c_str());
            continue;
        }
        d.Construct(0x4C);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), uint32_t(c.bmp) + 2);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), uint32_t(c.bmp));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, uint32_t(c.bmp) + 1));
        EXPECT_TRUE(
            LogHas(d, "Max user data size = " + std::to_string(2112 * 64 * c.bmp) + " bytes"));
        const std::string warning = "WARNNING! Blocks #" + std::to_string(c.bmp) + " and #" +
                                    std::to_string(c.bmp + 1) +
                                    " of the data file hold the block map, they have to be "
                                    "empty!\n";
        EXPECT_EQ(LogHas(d, warning), c.image_blocks != 2048);
    }
}

TEST(DatalightV3, RefusesAnImageLargerThanTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.params().image_blocks = 257;
    ExpectError(Raised([&] { d.Construct(0x4C); }), 553, kFile, "Image blks exceed device blks");
}

// The x16 mark table: a mark in word 0 (the whole word) or in the low-order
// byte of word 2 makes a block bad.
TEST(DatalightV3, BuildsTheX16MarkTable) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(2);
    d.Construct(0x4C);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.special_mark, (std::vector<uint16_t>{2, 0, 4, 0, 0, 0, 15}));
    // The table is the last allocation; without it the scheme goes on.
    SchemeDriver none(Geometry::ThisDevice(256));
    none.MakeImage(2);
    none.host().FailMemAllocFrom(d.host().LiveAllocations());
    none.Construct(0x4C);
    EXPECT_TRUE(none.scheme()->GetSpecialBBmark() == nullptr);
}

// The block-map blocks' other pages are blank and common; a third block-map
// copy does not exist.
TEST(DatalightV3, ServesBlankPagesAndAssertsOnAThirdCopy) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(6);
    d.Construct(0x4C);
    ASSERT_EQ(d.PowerUp(), 0);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
    ImagePageInfo info{};
    d.scheme()->PageDataGet(5, 3, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int i = 0; i < 2112; ++i) ASSERT_EQ(data[0][i], 0xFF);
    ExpectError(Raised([&] { d.scheme()->PageDataGet(6, 0, mode, data, info); }), 32, kFile,
                "assert failed: bmp_copy<2 && bmp_copy>=0");
}

TEST(DatalightV3, InsertsParityBits) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(2);
    auto* s = static_cast<BBMgrDatalight_v3*>(d.Construct(0x4C));
    for (uint32_t v : {2000u, 0x7FFFFFFFu, 0u, 0xFFFFFFFFu, 0x80000001u}) {
        uint32_t x = v;
        s->InsertParityBit(x, 1, 31);
        EXPECT_EQ(x, OddParity(v, 31)) << v;
        uint32_t e = v;
        s->InsertParityBit(e, 0, 31);
        EXPECT_EQ(e, OddParity(v, 31) ^ 0x80000000u) << v;
    }
    for (uint16_t v : {uint16_t(17), uint16_t(48), uint16_t(0x7FFF)}) {
        uint16_t x = v;
        s->InsertParityBit(x, 1, 15);
        EXPECT_EQ(x, OddParity(v, 15)) << v;
    }
    uint16_t w = 0;
    ExpectError(Raised([&] { s->InsertParityBit(w, 1, 16); }), 553, kFile,
                "parity bit location invalid");
    uint32_t l = 0;
    ExpectError(Raised([&] { s->InsertParityBit(l, 1, -1); }), 553, kFile,
                "parity bit location invalid");
}

// More user-area bad blocks than the reserve holds: the socket is reported,
// then the map build raises, and its work map is back with the host.
TEST(DatalightV3, ReturnsTheWorkMapWhenTheBuildRaises) {
    SchemeDriver d(Geometry::ThisDevice(256));  // R 6
    d.MakeImage(4);
    d.SetBadBlocks(2, {10, 11, 12, 13, 14});
    d.Construct(0x4C);
    const size_t live = d.host().LiveAllocations();
    ExpectError(Raised([&] { d.PowerUp(); }), 553, kFile,
                "BlockMapGenerate found too many blocks!\n");
    EXPECT_TRUE(LogHas(d, "Reserved block array too small, need:5 blocks on DUT3 \n"));
    EXPECT_EQ(d.host().LiveAllocations(), live);
}

// No two adjacent free reserve blocks: the socket is refused, gets no map
// and keeps its blocks in place; the others are mapped as usual.
TEST(DatalightV3, RefusesASocketWithoutAFreePair) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on);
        SchemeDriver d(Geometry::ThisDevice(256));  // reserve 250-255
        d.MakeImage(6);
        d.SetBadBlocks(0, {251, 253, 255});
        d.SetBadBlocks(3, {2});
        d.host().SetMisCompareDisables(false);
        d.host().ScriptMisCompare({go_on});
        d.Construct(0x4C);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d, "Reserved block array too small, need:3 blocks on DUT1 \n"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
        if (!go_on) continue;
        d.Program();
        EXPECT_FALSE(d.Programmed(0, 254, 0));
        EXPECT_FALSE(d.Programmed(0, 255, 0));
        EXPECT_TRUE(d.Programmed(3, 254, 0));
        EXPECT_EQ(d.placement().blocks.at(2), (Phys{2, 2, 2, 253}));
    }
}

}  // namespace

namespace {
using namespace ffxtest;

// Random bad blocks on four sockets (fixed seed, up to R - 2 each, some in
// the reserve): each socket's map read back matches the model (or, without
// a free pair, the socket is refused and keeps its blocks), every user
// block lands where the map says, and no page is written twice.
TEST(DatalightV3, MapsMatchTheModel) {
    std::mt19937 rng(24);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const uint32_t blocks = 512, reserve = 12, image = 12;
        SchemeDriver d(Geometry::ThisDevice(blocks));
        d.MakeImage(image);
        std::set<uint32_t> bad[4];
        for (int n = 0; n < 4; ++n) {
            const uint32_t count = rng() % (reserve - 1);
            while (bad[n].size() < count)
                bad[n].insert(rng() % 2 ? 1 + rng() % (image - 3) : blocks - 1 - rng() % reserve);
            d.SetBadBlocks(n, std::vector<uint32_t>(bad[n].begin(), bad[n].end()));
        }
        d.Construct(0x4C);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        for (int n = 0; n < 4; ++n) {
            const MapModel m = ModelMap(bad[n], blocks, reserve);
            if (m.copy0 == 0) {
                bool refused = false;
                for (const auto& mc : d.host().MisCompares()) refused |= mc.mask == 1u << n;
                EXPECT_TRUE(refused) << n;
            } else {
                EXPECT_EQ(ReadBmpPage(d.RawPage(n, m.copy0, 0), 2048, true).entries, m.entries)
                    << n;
            }
            for (uint32_t l = 0; l < image - 2; ++l)
                EXPECT_EQ(d.placement().blocks.at(l)[n], m.repl.count(l) ? m.repl.at(l) : l);
        }
    }
}

}  // namespace

namespace {
using namespace ffxtest;

// The reserve must fit the map and hold the two copies: a device whose
// reserve outgrows the map (8192 blocks of 512-byte pages: 192 reserve
// blocks, 120 entries) or one too small for a pair is refused.
TEST(DatalightV3, RefusesAReserveTheMapCannotDescribe) {
    struct Case {
        const char* what;
        Geometry g;
        const char* msg;
    };
    const Case cases[] = {
        {"reserve larger than the map", Geometry{8192, 32, 512, 16, 8},
         "RBA area exceeds map table size."},
        {"reserve of one block", Geometry::ThisDevice(64), "RBA area too small for the map."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        d.params().image_blocks = 2;
        ExpectError(Raised([&] { d.Construct(0x4C); }), 553, "..\\BBMgr_Datalight_v3", c.msg);
    }
}

}  // namespace
