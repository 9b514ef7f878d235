#include <gtest/gtest.h>

#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

TEST(DatalightV41, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xD2, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41");
}

// The reference code meets the known values: blank units code as FF FF FF,
// and a single bit at byte 0 bit 0 clears LP0..LP8's odd halves' complements.
TEST(DatalightV41, ReferenceCodeMeetsKnownValues) {
    uint8_t unit[512] = {};
    EXPECT_EQ(NaiveDclBytes(unit), (Bytes{0xFF, 0xFF, 0xFF}));
    std::fill(unit, unit + 512, 0xFF);
    EXPECT_EQ(NaiveDclBytes(unit), (Bytes{0xFF, 0xFF, 0xFF}));
    std::fill(unit, unit + 512, 0x00);
    unit[0] = 0x01;
    EXPECT_EQ(NaiveDclBytes(unit), (Bytes{0xAA, 0xAA, 0xAB}));
}

// The spare area of the block-map pages, in logical order, by geometry and
// positions: status byte 0x0F written in stored order (on x16 it lands on
// the other byte of its pair), then per unit the first copy and the second,
// each only where it fits; all else 0xFF.
TEST(DatalightV41, DecoratesTheBlockMapPages) {
    struct Case {
        const char* what;
        Geometry g;
        std::map<std::string, uint32_t> features;
        uint32_t ecc1, ecc2, status;
        std::string status_line;  // empty: none posted
    };
    const Geometry small{2048, 32, 512, 16, 8};
    const Case cases[] = {
        {"x8 2048, defaults overlapping",
         Geometry::X8_2K(),
         {},
         12,
         8,
         7,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"},
        {"x16 2048, defaults",
         Geometry::ThisDevice(),
         {},
         12,
         8,
         7,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"},
        {"x8 512, defaults",
         small,
         {},
         12,
         8,
         7,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"},
        {"positions apart",
         Geometry::X8_2K(),
         {{"ECC1 store from", 40}, {"ECC2 store from", 20}, {"Block Status Position", 2}},
         40,
         20,
         2,
         "Block Status is stored at #2th byte of spare area, 0 based. will be updated\n"},
        {"ECC1 past the spare ignored",
         Geometry::X8_2K(),
         {{"ECC1 store from", 62}},
         12,
         8,
         7,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"},
        {"ECC1 at the last place that fits",
         Geometry::X8_2K(),
         {{"ECC1 store from", 61}},
         61,
         8,
         7,
         "Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"},
        {"no status byte", Geometry::X8_2K(), {{"Block Status Position", 64}}, 12, 8, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        d.MakeImage(2);
        d.SetBadBlocks(2, {1});
        for (const auto& [k, v] : c.features) d.host().SetFeature(k, v);
        d.Construct(0xD2);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const bool x16 = c.g.dev_word_bits == 16;
        const uint32_t main = c.g.page_size * c.g.WordBytes(), spare = c.g.PageBytes() - main;
        EXPECT_TRUE(LogHas(d, "Two copies of ECC result stored from #" + std::to_string(c.ecc1) +
                                  " and #" + std::to_string(c.ecc2) +
                                  " of spare area, 0 based.\n"));
        if (!c.status_line.empty()) {
            EXPECT_TRUE(LogHas(d, c.status_line));
        }
        for (int n : {0, 2}) {
            for (uint32_t copy = 0; copy < 2; ++copy) {
                const uint32_t top = c.g.dev_blocks - 1;
                const Bytes raw = d.RawPage(n, top - 1 + copy, 0);
                const Bytes page = Logical(raw, uint32_t(raw.size()), x16);
                Bytes want(spare, 0xFF);
                if (c.status < spare) want[x16 ? c.status ^ 1 : c.status] = 0x0F;
                for (uint32_t u = 0; u < main / 512; ++u) {
                    const Bytes code = NaiveDclBytes(&page[512 * u]);
                    for (uint32_t at : {c.ecc1, c.ecc2})
                        if (at + 3 * u + 3 <= spare)
                            std::copy(code.begin(), code.end(), want.begin() + at + 3 * u);
                }
                EXPECT_EQ(Bytes(page.begin() + main, page.end()), want) << n << " " << copy;
                EXPECT_EQ(ReadBmpPage(raw, main, x16).tag, copy ? 0xFFFF : 0);
            }
        }
        if (!c.status_line.empty()) continue;
        for (const auto& line : d.host().EventLog())
            EXPECT_EQ(line.find("Block Status"), std::string::npos) << line;
    }
}

// The worked overlap: ECC1 copies would fill 12-23 and ECC2 copies 8-19;
// the final bytes 8-19 are the four ECC2 copies, byte 20 the last byte of
// unit 2's ECC1 copy and 21-23 unit 3's ECC1 copy.
TEST(DatalightV41, KeepsTheOverlappingDefaultBytes) {
    SchemeDriver d(Geometry::X8_2K());
    d.MakeImage(2);
    d.Construct(0xD2);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const Bytes raw = d.RawPage(0, 2046, 0);
    for (uint32_t u = 0; u < 4; ++u) {
        const Bytes code = NaiveDclBytes(&raw[512 * u]);
        EXPECT_EQ(Bytes(raw.begin() + 2048 + 8 + 3 * u, raw.begin() + 2048 + 11 + 3 * u), code);
    }
    const Bytes c2 = NaiveDclBytes(&raw[1024]), c3 = NaiveDclBytes(&raw[1536]);
    EXPECT_EQ(raw[2048 + 20], c2[2]);
    EXPECT_EQ(Bytes(raw.begin() + 2048 + 21, raw.begin() + 2048 + 24), c3);
    EXPECT_EQ(raw[2048 + 7], 0x0F);
}

// User pages stay the image's, and the layout is the 3.0 one.
TEST(DatalightV41, KeepsTheImagePagesAndThe30Layout) {
    SchemeDriver d;
    d.MakeImage(8);
    d.SetBadBlocks(1, {5, 2046});
    d.Construct(0xD2);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.placement().blocks.at(5), (Phys{5, 2047, 5, 5}));
    EXPECT_EQ(d.RawPage(1, 2047, 0), d.RawPage(0, 5, 0));
    EXPECT_EQ(ReadBmpPage(d.RawPage(1, 2044, 0), 2048, true).entries[0], 0x80000005u);
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v41 Initialize()\n"));
    ose::clear_debug();
    d.Destroy();
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v41 Destruct()\n"));
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v3: dtor\n"));
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

}  // namespace

namespace {
using namespace ffxtest;

// The errors of the shared layout carry each scheme's own file name.
TEST(DatalightV41, ReportsErrorsUnderItsOwnFile) {
    for (auto [id, file] : {std::pair<uint32_t, const char*>{0xD2, "..\\BBMgr_Datalight_v41"},
                            {0xD4, "..\\BBMgr_Datalight_v41_OMAP"}}) {
        SchemeDriver d(Geometry::ThisDevice(256));
        d.params().image_blocks = 253;
        ExpectError(Raised([&] { d.Construct(id); }), 41, file,
                    "Image blks 253: 2 to 252, or 256 for the whole device");
    }
}

}  // namespace
