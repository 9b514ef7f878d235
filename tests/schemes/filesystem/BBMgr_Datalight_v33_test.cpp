/*
 * Checks scheme 0xCE, which gives each of four sockets its own header page listing bad block
 * replacements and places the image's logical blocks to match. A SchemeDriver gets image, bad
 * blocks and features, then runs Construct, PowerUp and Program in that order. Construct raises an
 * error for settings it cannot use, PowerUp settles the header pair and the translation of each
 * socket, and Program writes the data. Pages read back are decoded with ReadDbbm and compared with
 * hand-worked cases or, for random bad blocks, with ModelHeader.
 */
#include <gtest/gtest.h>

#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

constexpr const char* kFile = "..\\BBMgr_Datalight_v33";
// ORed into the slots of the two header pair blocks; the low bits still hold the block's own
// number.
constexpr uint32_t kHdr = 0x10000000;

TEST(DatalightV33, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xCE, "Datalight FlashFX Pro 3.3", kFile);
}

// The reference CRC meets the standard check value.
TEST(DatalightV33, ReferenceCrcMeetsTheCheckValue) {
    const uint8_t s[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(BitwiseCrc32(s, 9), 0xCBF43926u);
}

// Headers by bad-block set on DUT 2 (R 48, reserve 50, image of 8 blocks so
// the header is logical 6): the header pair, the slots and where logical 5
// lands.
TEST(DatalightV33, WritesEachSocketsHeader) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        // Both are searched from the top of the device: next is the highest good block, hdr the
        // next good one below it. The header page is written to hdr.
        uint32_t next, hdr;
        std::map<uint32_t, uint32_t> slots;  // k -> value
        uint32_t phys5;
    };
    // Slot k describes physical block 2048 - k. A bad block there holds its own number, and a
    // replacement holds the number of the block it stands in for. With 5 and 2047 bad, slot 1 is
    // 2047, slots 2 and 3 are the pair 2046 and 2045, and slot 4 is 5, so logical 5 lands in 2044.
    const Case cases[] = {
        {"no bad blocks", {}, 2047, 2046, {{1, 2047 | kHdr}, {2, 2046 | kHdr}}, 5},
        {"bad 5 and 2047",
         {5, 2047},
         2046,
         2045,
         {{1, 2047}, {2, 2046 | kHdr}, {3, 2045 | kHdr}, {4, 5}},
         2044},
        {"two bad top blocks apart",
         {2045, 2047},
         2046,
         2044,
         {{1, 2047}, {2, 2046 | kHdr}, {3, 2045}, {4, 2044 | kHdr}},
         5},
        {"bad block of the declared reserve below the top R",
         {5, 1999},
         2047,
         2046,
         {{1, 2047 | kHdr}, {2, 2046 | kHdr}, {3, 5}, {49, 1999}},
         2045},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d;
        d.MakeImage(8);
        d.SetBadBlocks(2, c.bad);
        d.Construct(0xCE);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        // Phys has one physical block per socket. Sockets 0, 1 and 3 have no bad blocks and keep
        // their places, so only the third entry may move.
        EXPECT_EQ(d.placement().blocks.at(6), (Phys{2046, 2046, c.hdr, 2046}));
        EXPECT_EQ(d.placement().blocks.at(5), (Phys{5, 5, c.phys5, 5}));
        const Bytes raw = d.RawPage(2, c.hdr, 0);
        const DbbmHeader h = ReadDbbm(raw, true, 50);
        EXPECT_EQ(h.signature, "dBBM5.00");
        EXPECT_EQ(h.serial, 0u);
        EXPECT_EQ(h.twelve, 12u);
        EXPECT_EQ(h.pages, 64u);
        EXPECT_EQ(h.shift, 11u);
        EXPECT_EQ(h.reserve16, 50u);
        EXPECT_EQ(h.user_blocks, 1998u);
        EXPECT_EQ(h.reserve2, 50u);
        EXPECT_EQ(h.one, 1u);
        EXPECT_EQ(h.next, c.next);
        EXPECT_EQ(h.zero40, 0u);
        EXPECT_TRUE(h.crc_ok);
        std::vector<uint32_t> want(50, 0xFFFFFFFF);
        // Slots are numbered from 1, and those not listed stay 0xFFFFFFFF.
        for (const auto& [k, v] : c.slots) want[k - 1] = v;
        EXPECT_EQ(h.slots, want);
        // Past the header the main area is blank; the spare area is the image's.
        const uint64_t at = uint64_t(6) * 64 * 2112;
        // The header ends at 248: 48 bytes up to and including the CRC, then 50 slots of 4 bytes.
        for (uint32_t i = 248; i < 2048; ++i) ASSERT_EQ(raw[i], 0xFF) << i;
        for (uint32_t i = 2048; i < 2112; ++i)
            ASSERT_EQ(raw[i], SchemeDriver::ImageByte(at + i)) << i;
        // Page 1 of the header's block is plain image data and must follow the header, for example
        // to block 2044 on socket 2 while socket 0 has it in 2046.
        EXPECT_EQ(d.RawPage(2, c.hdr, 1), d.RawPage(0, 2046, 1));
    }
}

// The no-bad header of this device has the CRC 0x20AC4D95, stored low byte
// first at 44 of the logical header.
TEST(DatalightV33, StoresTheKnownCrc) {
    SchemeDriver d;
    d.MakeImage(4);
    d.Construct(0xCE);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const Bytes raw = d.RawPage(0, 2046, 0);
    // Low byte first the CRC reads 95 4D AC 20; on this x16 part the raw page has the two bytes of
    // each word swapped, which gives 4D 95 20 AC.
    EXPECT_EQ(Bytes(raw.begin() + 44, raw.begin() + 48), (Bytes{0x4D, 0x95, 0x20, 0xAC}));
}

// The header's fields by geometry and features.
TEST(DatalightV33, SizesTheHeaderFromGeometryAndFeatures) {
    struct Case {
        const char* what;
        Geometry g;
        int64_t max_allowed, serial;
        uint32_t reserve;
        uint8_t shift;
    };
    // The reserve is the allowed bad blocks plus two for the header pair, so 10 gives 12 and
    // leaves 2036 user blocks. A limit of 2048 on a 2048-block device is ignored and the default
    // of 50 stays. The shift is the base-2 logarithm of the main page size: 4096 gives 12, 512
    // gives 9.
    const Case cases[] = {
        {"x8 4096", Geometry::X8_4K(), -1, -1, 50, 12},
        {"x8 512", Geometry{2048, 32, 512, 16, 8}, -1, 0x12345678, 50, 9},
        {"BB: max allowed 10", Geometry::X8_2K(), 10, -1, 12, 11},
        {"BB: max allowed past the device ignored", Geometry::X8_2K(), 2048, -1, 50, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        d.MakeImage(3);
        if (c.max_allowed >= 0) d.host().SetFeature("BB: max allowed", uint32_t(c.max_allowed));
        if (c.serial >= 0) d.host().SetFeature("Serial Number", uint32_t(c.serial));
        d.Construct(0xCE);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const DbbmHeader h = ReadDbbm(d.RawPage(1, 2046, 0), false, c.reserve);
        EXPECT_EQ(h.shift, c.shift);
        EXPECT_EQ(h.reserve16, c.reserve);
        EXPECT_EQ(h.user_blocks, 2048 - c.reserve);
        EXPECT_EQ(h.serial, c.serial >= 0 ? uint32_t(c.serial) : 0u);
        EXPECT_EQ(h.pages, c.g.pages_per_blk);
        EXPECT_TRUE(h.crc_ok);
        EXPECT_EQ(h.slots[0], 2047 | kHdr);
        EXPECT_EQ(h.slots[1], 2046 | kHdr);
        EXPECT_EQ(h.slots[2], 0xFFFFFFFFu);
    }
}

// A whole-device image: every block of the declared reserve is left out of
// the program list but the header's logical block, and with every user
// block the reserve can replace bad, the replacements stay inside it.
TEST(DatalightV33, KeepsImageDataOutOfTheDeclaredReserve) {
    SchemeDriver d(Geometry::ThisDevice(256));  // R 6, reserve 248-255
    // Only the image size is set, with no data made; that is enough because the test looks at the
    // program list and the translation and never calls Program.
    d.params().image_blocks = 256;
    const std::vector<uint32_t> bad = {3, 9, 30, 31, 100, 247};
    d.SetBadBlocks(1, bad);
    d.Construct(0xCE);
    // Logical 254 is the image size less two, the header's block, so it alone is committed out of
    // 248-255.
    for (uint32_t b = 240; b < 256; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 248 || b == 254) << b;
    EXPECT_TRUE(LogHas(d,
                       "Please note the blocks from #248 to #255 of data file will be "
                       "truncated as this is bad block reserved area!\n"));
    ASSERT_EQ(d.PowerUp(), 0);
    std::set<uint32_t> used;
    // The pair takes 255 and 254, which leaves 248-253: exactly six blocks for the six bad ones.
    // The insert fails if two bad blocks are given the same replacement.
    for (uint32_t b : bad) {
        const uint32_t r = Translate(d, b)[1];
        EXPECT_GE(r, 248u) << b;
        EXPECT_LE(r, 253u) << b;
        EXPECT_TRUE(used.insert(r).second) << b;
    }
    EXPECT_EQ(Translate(d, 254), (Phys{254, 254, 254, 254}));
}

// A header pair that cannot be found in the top R refuses the socket; a
// host that stops ends the power up at that socket.
TEST(DatalightV33, RefusesASocketWithoutAHeaderPair) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        std::string line;
    };
    // The next block is looked for first. With 250-255 all bad it is not found; with 255 good it
    // is found there, and the search then fails for the header block itself.
    const Case cases[] = {
        {"top R all bad",
         {250, 251, 252, 253, 254, 255},
         "FAILED to found m_HeaderPhyBlockNext at dut1"},
        {"one good block in the top R",
         {250, 251, 252, 253, 254},
         "FAILED to found m_HeaderPhyBlock at dut1"},
    };
    for (const Case& c : cases)
        for (bool go_on : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (go_on ? " go on" : " stop"));
            SchemeDriver d(Geometry::ThisDevice(256));  // R 6
            d.MakeImage(4);
            d.SetBadBlocks(1, c.bad);
            d.SetBadBlocks(2, {1});
            d.host().SetMisCompareDisables(false);
            // This scripts the host's answer to the mis-compare: true lets the power up carry on
            // with the other sockets, false makes PowerUp return 1.
            d.host().ScriptMisCompare({go_on});
            d.Construct(0xCE);
            EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
            EXPECT_TRUE(LogHas(d, c.line));
            ASSERT_EQ(d.host().MisCompares().size(), 1u);
            EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
            if (!go_on) continue;
            d.Program();
            // Socket 1 gets no header, while socket 2 is unaffected: its pair is 255 and 254, so
            // its bad block 1 moves to the next one down, 253.
            EXPECT_FALSE(d.Programmed(1, 254, 0));
            EXPECT_TRUE(ReadDbbm(d.RawPage(2, 254, 0), true, 8).crc_ok);
            EXPECT_EQ(Translate(d, 1)[2], 253u);
        }
}

TEST(DatalightV33, RefusesImagesWithoutAHeaderBlock) {
    // The header is logical block image size less two, so sizes 0 and 1 have no place for it, and
    // 257 is one more than the device holds.
    for (uint32_t blocks : {0u, 1u, 257u}) {
        SCOPED_TRACE(blocks);
        SchemeDriver d(Geometry::ThisDevice(256));
        d.params().image_blocks = blocks;
        const std::string msg = "Image blks " + std::to_string(blocks) + ": 2 to 256 needed";
        ExpectError(Raised([&] { d.Construct(0xCE); }), 41, kFile, msg.c_str());
    }
}

TEST(DatalightV33, RefusesAReserveFillingTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(4);
    // 254 allowed bad blocks and the header pair make 256, the whole device, leaving no user
    // block. Being below the block count, the value is refused rather than ignored.
    d.host().SetFeature("BB: max allowed", 254);
    ExpectError(Raised([&] { d.Construct(0xCE); }), 553, kFile,
                "Invalid value of BB: max allowed: 254");
}

TEST(DatalightV33, RefusesWithoutMemoryAndReturnsItsBuffers) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(4);
    // Construct fails partway for lack of memory, and Destroy must still give back whatever was
    // allocated by then.
    d.host().FailMemAllocFrom(6);
    ExpectError(Raised([&] { d.Construct(0xCE); }), 553, kFile, "NO enough memory gotten\n");
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v33: dtor\n"));
}

TEST(DatalightV33, PostsItsNotes) {
    SchemeDriver d;
    d.MakeImage(8);
    d.Construct(0xCE);
    // Block 6 is the image's 8 blocks less two: the header page goes there, so image data in it
    // would be lost.
    EXPECT_TRUE(LogHas(d,
                       "WARNNING!!!!Only #8 blocks had been supported by the algo while this chips "
                       "has #2048 blocks, Please note the block#6th within your data file have to "
                       "be empty, otherwise this BBM CANNOT work properly!\n"));
    EXPECT_TRUE(LogHas(d, "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 8u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 8u);
}

}  // namespace

namespace {
using namespace ffxtest;

// Random bad blocks on four sockets (fixed seed, up to R each, some at the
// top): each socket's header read back matches the model, CRC included,
// and every image block lands where the header says.
TEST(DatalightV33, HeadersMatchTheModel) {
    std::mt19937 rng(33);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The declared reserve is max + 2 = 14 blocks, 498-511. A socket with all 12 bad blocks
        // uses it up exactly, since the header pair and each bad block take one slot.
        const uint32_t blocks = 512, max = 12, image = 12;
        SchemeDriver d(Geometry::ThisDevice(blocks));
        d.MakeImage(image);
        std::set<uint32_t> bad[4];
        for (int n = 0; n < 4; ++n) {
            const uint32_t count = rng() % (max + 1);
            // Bad blocks fall in 1-11 or 502-511, so block 0 stays good and so do 500 and 501,
            // which means a header pair can be found on each socket. The 21 candidates exceed the
            // largest count of 12, so the loop ends.
            while (bad[n].size() < count)
                bad[n].insert(rng() % 2 ? 1 + rng() % (image - 1) : blocks - 1 - rng() % (max - 2));
            d.SetBadBlocks(n, std::vector<uint32_t>(bad[n].begin(), bad[n].end()));
        }
        d.Construct(0xCE);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        for (int n = 0; n < 4; ++n) {
            const HeaderModel m = ModelHeader(bad[n], blocks, max);
            const DbbmHeader h = ReadDbbm(d.RawPage(n, m.hdr, 0), true, max + 2);
            EXPECT_TRUE(h.crc_ok) << n;
            EXPECT_EQ(h.next, m.next) << n;
            EXPECT_EQ(h.slots, m.slots) << n;
            for (uint32_t l = 0; l < image; ++l) {
                // The header rule comes first: logical 10 goes to the header block even when
                // physical block 10 is bad. Other blocks go to their replacement if they have one,
                // or else stay where they are.
                const uint32_t want = l == image - 2 ? m.hdr : m.repl.count(l) ? m.repl.at(l) : l;
                EXPECT_EQ(d.placement().blocks.at(l)[n], want) << n << " " << l;
            }
        }
    }
}

}  // namespace
