#include <gtest/gtest.h>

#include "../table/six_byte_reference.h"
#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

constexpr const char* kFile = "..\\BBMgr_Datalight_v3_MVECC";
constexpr uint32_t M = 0x7FFFFFFF, B = 0x7FFFFFFE;

TEST(DatalightV3Mvecc, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x8E, "FlashFX Pro 3.0 with MarvelECC", kFile);
}

// The downward sweep by bad-block set on DUT 0 (R 48): copy 0's block, the
// map read back from it and where logical 5 and 7 land.
TEST(DatalightV3Mvecc, SweepsDownFromTheTop) {
    const MapCase cases[] = {
        {"no bad blocks", {}, 2046, {{0, M}, {1, M}}, 5, 7},
        {"bad 5 and 2046: 2047 given up",
         {5, 2046},
         2044,
         {{0, B}, {1, B}, {2, M}, {3, M}, {4, 0x80000005}},
         2043,
         7},
        {"bad reserve blocks below the used part stay free",
         {5, 2040, 2043, 2044},
         2046,
         {{0, M}, {1, M}, {2, 0x80000005}},
         2045,
         7},
        {"bad top block", {7, 2047}, 2045, {{0, B}, {1, M}, {2, M}, {3, 0x80000007}}, 5, 2044},
        {"bad reserve block met by a replacement",
         {5, 7, 2044},
         2046,
         {{0, M}, {1, M}, {2, 0x80000005}, {3, B}, {4, 0x80000007}},
         2045,
         2043},
    };
    for (const MapCase& c : cases)
        ExpectMapCase(0x8E, 0, c, [](SchemeDriver& d) {
            for (const auto& line : d.host().EventLog())
                EXPECT_EQ(line.find("RBA area bad blocks"), std::string::npos);
        });
}

// Spare bytes 0-39 are 0xFF and 40 + 6u .. 45 + 6u hold unit u's code of the
// bytes as stored, on x16 as bus words low byte first. The copies differ
// only in bytes 14-15, two whole bytes inverted, which leaves every parity of
// the code as it was: both copies carry the same codes.
TEST(DatalightV3Mvecc, CodesTheBlockMapPages) {
    for (Geometry g : {Geometry::ThisDevice(), Geometry::X8_2K(), Geometry::X8_4K()}) {
        SCOPED_TRACE(int(g.page_size));
        SchemeDriver d(g);
        d.MakeImage(2);
        d.SetBadBlocks(1, {1});
        d.Construct(0x8E);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const bool x16 = g.dev_word_bits == 16;
        const uint32_t main = g.page_size * g.WordBytes(), bytes = g.PageBytes();
        Bytes codes[2];
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const Bytes raw = d.RawPage(1, 2046 + copy, 0);
            Bytes want(bytes - main, 0xFF);
            for (uint32_t u = 0; u < main / 512; ++u) {
                const auto e = NaiveSixByte(&raw[512 * u], x16 ? 2 : 1);
                for (uint32_t i = 0; i < 6; ++i) want[40 + 6 * u + i] = e[x16 ? i ^ 1 : i];
            }
            EXPECT_EQ(Bytes(raw.begin() + main, raw.end()), want) << copy;
            codes[copy] = Bytes(raw.begin() + main + 40, raw.begin() + main + 46);
        }
        EXPECT_EQ(codes[0], codes[1]);
    }
}

// A blank unit codes as six zero bytes.
TEST(DatalightV3Mvecc, ReferenceCodeOfABlankUnitIsZero) {
    uint8_t ff[512];
    std::fill(ff, ff + 512, 0xFF);
    EXPECT_EQ(NaiveSixByte(ff, 1), (std::array<uint8_t, 6>{}));
}

// Once the sweep has taken the whole reserve, the next replacement would be
// a user block: the socket is refused and gets no map instead.
TEST(DatalightV3Mvecc, RefusesASocketWhoseReserveRunsOut) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on);
        SchemeDriver d(Geometry::ThisDevice(256));  // R 6: reserve 250-255
        d.MakeImage(8);
        d.SetBadBlocks(2, {1, 2, 3, 254});  // 255 given up, pair 252/253, 251 and 250
        d.SetBadBlocks(3, {1, 2, 254});
        d.host().SetMisCompareDisables(false);
        d.host().ScriptMisCompare({go_on});
        d.Construct(0x8E);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d, "Reserved block array too small, need:4 blocks on DUT3 \n"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x04);
        if (!go_on) continue;
        EXPECT_EQ(Translate(d, 1), (Phys{1, 1, 1, 251}));
        EXPECT_EQ(Translate(d, 2), (Phys{2, 2, 2, 250}));
        d.Program();
        EXPECT_FALSE(d.Programmed(2, 252, 0));
        EXPECT_TRUE(d.Programmed(3, 252, 0));
        for (uint32_t b = 0; b < 256; ++b) EXPECT_FALSE(d.Programmed(2, b, 1) && b >= 250) << b;
    }
}

TEST(DatalightV3Mvecc, RefusesASpareAreaTooSmallForTheCodes) {
    SchemeDriver d(Geometry{2048, 32, 512, 16, 8});
    d.MakeImage(2);
    ExpectError(Raised([&] { d.Construct(0x8E); }), 553, kFile,
                "Spare area too small for the MarvelECC");
}

TEST(DatalightV3Mvecc, ReturnsItsBuffers) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(2);
    d.Construct(0x8E);
    ASSERT_EQ(d.PowerUp(), 0);
    ose::clear_debug();
    d.Destroy();
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v3MVECC: dtor\n"));
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

}  // namespace
