#include <gtest/gtest.h>

#include "quillarno2_cases.h"

namespace {
using namespace q2test;

const char* const kFile = "..\\BBMgr_Quillarno2";
constexpr uint32_t kBlockBytes = 2112, kUnit = 2048;

// A whole-device image of erased blocks with the given words (block, byte
// offset, value).
struct Word {
    uint32_t block, at, value;
};
std::vector<uint8_t> Image(const std::vector<Word>& words) {
    std::vector<uint8_t> img(size_t(2048) * kBlockBytes, 0xFF);
    for (const auto& w : words)
        put_be32(img.data() + size_t(w.block) * kBlockBytes + w.at, w.value);
    return img;
}

void Start(SchemeDriver& d, std::vector<uint8_t> img) {
    d.params().image_blocks = 2048;
    d.SetImage(std::move(img));
    d.host().SetWorkspaceSize(100 * kBlockBytes);
    d.Construct(0x33);
}

MgmtPage Mgmt(SchemeDriver& d, int dut) {
    const auto& src = d.placement().pages.at({0, 0})[dut];
    EXPECT_EQ(src.kind, schemetest::PageSource::BUFFER);
    return {src.bytes, kUnit};
}

TEST(Quillarno2, WorkedManagementPages) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT 2
        uint32_t entry0;
        std::vector<uint32_t> pairs;
        uint32_t triple;
        uint32_t entry20, entry22;
        std::map<uint32_t, uint32_t> placed;  // logical -> physical on DUT 2
    } cases[] = {
        {"no bad blocks",
         {},
         1,
         {65, 67, 69, 71, 73, 75, 77},
         79,
         193,
         449,
         {{0, 0},
          {1, 1},
          {64, 64},
          {65, 65},
          {78, 78},
          {81, 81},
          {82, 192},
          {192, 192},
          {193, 193},
          {600, 600},
          {1720, 1720},
          {2047, 2047}}},
        {"bad 66",
         {66},
         1,
         {67, 69, 71, 73, 75, 77, 79},
         81,
         193,
         449,
         {{65, 67}, {66, 68}, {79, 81}, {81, 83}, {100, 192}}},
        {"bad 1, 193, 449, 450",
         {1, 193, 449, 450},
         2,
         {65, 67, 69, 71, 73, 75, 77},
         79,
         194,
         451,
         {{1, 2}, {63, 64}, {64, 64}, {193, 194}, {448, 448}, {449, 451}, {512, 512}}},
        // The top region clamps at the last block like every other region.
        {"bad 2000 in the top region",
         {2000},
         1,
         {65, 67, 69, 71, 73, 75, 77},
         79,
         193,
         449,
         {{1999, 1999}, {2000, 2001}, {2046, 2047}, {2047, 2047}}},
        {"bad 80 splits the triple",
         {80},
         1,
         {65, 67, 69, 71, 73, 75, 77},
         81,
         193,
         449,
         {{79, 81}, {80, 82}, {81, 83}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Small());
        d.SetBadBlocks(2, c.bad);
        Start(d, Image({}));
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program(0, 1);
        d.Program(65, 1);
        EXPECT_TRUE(d.flags().clean());
        for (int dut : {0, 2}) {
            const MgmtPage m = Mgmt(d, dut);
            const bool here = dut == 2;
            EXPECT_EQ(m.Signature(), "Quillarno2");
            EXPECT_EQ(m.Block(0), here ? c.entry0 : 1u);
            EXPECT_EQ(m.Block(1), 65u);
            for (uint32_t r = 0; r < 7; ++r) {
                const uint32_t p = here ? c.pairs[r] : 65 + 2 * r;
                EXPECT_EQ(m.Block(2 + 2 * r), p) << "pair " << r;
                EXPECT_EQ(m.Block(3 + 2 * r), p + 2) << "pair " << r;
            }
            const uint32_t t = here ? c.triple : 79;
            EXPECT_EQ(m.Block(16), t);
            EXPECT_EQ(m.Block(17), t + 3);
            EXPECT_EQ(m.Block(18), t + 3);
            EXPECT_EQ(m.Block(19), 193u);
            EXPECT_EQ(m.Block(20), here ? c.entry20 : 193u);
            EXPECT_EQ(m.Block(21), 449u);
            EXPECT_EQ(m.Block(22), here ? c.entry22 : 449u);
            EXPECT_EQ(m.Block(23), 513u);
            EXPECT_EQ(m.Block(24), 2048u - 330);
            EXPECT_EQ(m.Raw(25), 2048u * kUnit);
            EXPECT_EQ(m.Word(114), 0xFFFFFFFFu);  // after entry 25
            EXPECT_TRUE(m.ParityValid(0));
            EXPECT_TRUE(m.ParityValid(1));
            // Language groups 524, 922 and 1320, none touched by these bad blocks.
            for (uint32_t g = 0; g < 3; ++g) {
                const uint32_t gs = 524 + 398 * g;
                EXPECT_EQ(m.Block(100 + 6 * g), gs);
                EXPECT_EQ(m.Block(101 + 6 * g), gs + 2);
                EXPECT_EQ(m.Block(102 + 6 * g), gs + 68);
                EXPECT_EQ(m.Block(103 + 6 * g), gs + 68);
                EXPECT_EQ(m.Block(104 + 6 * g), gs + 69);
                EXPECT_EQ(m.Block(105 + 6 * g), gs + 398);
            }
            for (size_t k = 0; k < (528 - 256) / 4; ++k)
                EXPECT_EQ(m.Raw(200 + uint32_t(k)),
                          here && k < c.bad.size() ? c.bad[k] * kUnit : 0xFFFFFFFFu);
            // Block 65's first page carries the same page.
            EXPECT_EQ(d.placement().pages.at({65, 0})[dut].bytes, m.bytes);
        }
        for (auto [l, p] : c.placed) EXPECT_EQ(Translate(d, l)[2], p) << "logical " << l;
        for (uint32_t l : {0u, 70u, 81u, 100u, 524u, 1000u, 2047u})
            EXPECT_EQ(Translate(d, l)[0], l < 82 || l > 192 ? l : 192u);
    }
}

TEST(Quillarno2, LanguageGroupsStartOnGoodPairs) {
    SchemeDriver d(Small());
    d.SetBadBlocks(1, {525, 592, 593, 923});
    Start(d, Image({}));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(0, 1);
    const MgmtPage m = Mgmt(d, 1);
    // Group 0 (524): first pair at 526, second at 528; its second part from
    // 592 finds 594 and 595.
    EXPECT_EQ(m.Block(100), 526u);
    EXPECT_EQ(m.Block(101), 528u);
    EXPECT_EQ(m.Block(102), 592u);
    EXPECT_EQ(m.Block(103), 594u);
    EXPECT_EQ(m.Block(104), 595u);
    // Group 1 (922): 923 bad, so the pairs are 924 and 926.
    EXPECT_EQ(m.Block(106), 924u);
    EXPECT_EQ(m.Block(107), 926u);
    EXPECT_TRUE(m.ParityValid(1));
    const std::map<uint32_t, uint32_t> placed = {{524, 526}, {525, 527}, {526, 528},  {527, 529},
                                                 {528, 530}, {589, 591}, {592, 594},  {593, 595},
                                                 {921, 921}, {922, 924}, {1320, 1320}};
    for (auto [l, p] : placed) EXPECT_EQ(Translate(d, l)[1], p) << "logical " << l;
    // Clamped at the end of the part: the two bad blocks there pile its last
    // logical blocks up on its last block, as the layout has it.
    EXPECT_EQ(Translate(d, 590)[1], 591u);
    EXPECT_EQ(Translate(d, 591)[1], 591u);
}

TEST(Quillarno2, AddressesMoveWithTheirBlocks) {
    const uint32_t g0 = 524;
    SchemeDriver d(Small());
    d.SetBadBlocks(3, {5});
    Start(d, Image({
                 {g0, 0, 10 * kUnit + 0x24},      // block 10, moves on DUT 3
                 {g0, 8, 600 * kUnit + 4},        // block 600: nowhere else
                 {g0, 12, 3000 * kUnit},          // not on the device
                 {g0 + 1, 2100, 20 * kUnit},      // in the spare area of the last page
                 {g0 + 68, 16, 100 * kUnit + 1},  // the 82-192 region: 192 everywhere
                 {79, 0, 70 * kUnit + 8},         // the patched single block
                 {79, 4, 81 * kUnit},             // already on logical 81's place
             }));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(g0, 4);
    d.Program(g0 + 68, 2);
    d.Program(79, 2);
    EXPECT_TRUE(d.flags().clean());
    const auto page = [&](uint32_t l, uint32_t p, int dut) {
        const auto& s = d.placement().pages.at({l, p})[dut];
        EXPECT_EQ(s.kind, schemetest::PageSource::BUFFER);
        return s.bytes;
    };
    const auto word = [](const std::vector<uint8_t>& b, uint32_t at) {
        return be32(b.data() + at);
    };
    // DUT 3: block 10 went to 11.
    EXPECT_EQ(word(page(g0, 0, 3), 0), 11 * kUnit + 0x24);
    EXPECT_EQ(word(page(g0 + 2, 0, 3), 0), CodeOf(11 * kUnit + 0x24));
    EXPECT_EQ(word(page(g0, 0, 0), 0), 10 * kUnit + 0x24);
    EXPECT_EQ(word(page(g0 + 2, 0, 0), 0), 0xFFFFFFFFu);  // code block keeps the image
    EXPECT_EQ(word(page(g0, 0, 3), 8), 600 * kUnit + 4);
    EXPECT_EQ(word(page(g0 + 2, 0, 3), 8), 0xFFFFFFFFu);
    EXPECT_EQ(word(page(g0, 0, 3), 12), 3000 * kUnit);
    EXPECT_EQ(word(page(g0, 0, 3), 16), 0xFFFFFFFFu);
    // Block 20 also went to 21 on DUT 3 (spare bytes of page 3 of G0 + 1).
    EXPECT_EQ(word(page(g0 + 1, 3, 3), 2100 - 3 * 528), 21 * kUnit);
    EXPECT_EQ(word(page(g0 + 3, 3, 3), 2100 - 3 * 528), CodeOf(21 * kUnit));
    EXPECT_EQ(word(page(g0 + 1, 3, 1), 2100 - 3 * 528), 20 * kUnit);
    // Block 100 lies on 192 on every socket.
    for (int dut = 0; dut < 4; ++dut) {
        EXPECT_EQ(word(page(g0 + 68, 0, dut), 16), 192 * kUnit + 1);
        EXPECT_EQ(word(page(g0 + 69, 0, dut), 16), CodeOf(192 * kUnit + 1));
    }
    // Block 79's addresses all go to logical 81's place, 81 on every socket.
    for (int dut = 0; dut < 4; ++dut) {
        EXPECT_EQ(word(page(79, 0, dut), 0), 81 * kUnit + 8);
        EXPECT_EQ(word(page(80, 0, dut), 0), CodeOf(81 * kUnit + 8));
        EXPECT_EQ(word(page(79, 0, dut), 4), 81 * kUnit);
        EXPECT_EQ(word(page(80, 0, dut), 4), 0xFFFFFFFFu);
    }
    // A second power up starts from the image again.
    d.SetBadBlocks(3, {});
    ASSERT_EQ(d.PowerUp(), 0);
    d.EraseAll();
    d.Program(g0, 1);
    EXPECT_EQ(word(page(g0, 0, 3), 0), 10 * kUnit + 0x24);
}

TEST(Quillarno2, WorkSpaceImageAndTableLimits) {
    {
        SchemeDriver d(Small());
        d.params().image_blocks = 2048;
        d.SetImage(Image({}));
        d.host().SetWorkspaceSize(100 * kBlockBytes - 1);
        EXPECT_EQ(Raised([&] { d.Construct(0x33); }).code, 545u);
    }
    {
        SchemeDriver d(Small());
        d.params().image_blocks = 1389;
        d.SetImage(
            std::vector<uint8_t>(size_t(1389) * kBlockBytes, 0xFF));  // ends before 1320 + 69
        d.host().SetWorkspaceSize(100 * kBlockBytes);
        EXPECT_EQ(Raised([&] { d.Construct(0x33); }).code, 41u);
    }
    {
        // The bad-block entries from byte 256 of a 528-byte page: 68 fit.
        SchemeDriver d(Small());
        d.params().blk_bad_max = 69;
        d.params().image_blocks = 2048;
        d.SetImage(Image({}));
        d.host().SetWorkspaceSize(100 * kBlockBytes);
        ExpectError(Raised([&] { d.Construct(0x33); }), 553, kFile,
                    "Parameter out of range: BB: max allowed");
    }
    {
        SchemeDriver d(Geometry::ThisDevice(1500));
        EXPECT_EQ(Raised([&] { d.Construct(0x33); }).code, 40u);
    }
}

TEST(Quillarno2, SelectsBlock65AndFreesItsPagesAtTheEnd) {
    SchemeDriver d(Small());
    d.host().SectorSelSet(SECTOR_LIST_PROGRAM, 65, false);
    d.host().SectorSelUpdate();
    Start(d, Image({}));
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 65));
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_Quillarno2: dtor\n"));
}

// Only a logical block with a block of its own gets data there: the blocks
// piled onto the end of a region short of good blocks and the unused ones
// that all share block 192 are not programmed, and neither is a bad block.
TEST(Quillarno2, BlocksWithoutAPlaceOfTheirOwnGetNoData) {
    SchemeDriver d(Small());
    d.SetBadBlocks(0, {10, 64});
    d.SetBadBlocks(1, {10});
    d.SetBadBlocks(2, {192});
    auto img = Image({});
    std::fill(img.begin(), img.begin() + 200 * kBlockBytes, 0x5A);
    Start(d, std::move(img));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(60, 140);
    EXPECT_TRUE(d.flags().clean());
    using K = schemetest::PageSource;
    const auto kind = [&](uint32_t l, int dut) { return d.placement().pages.at({l, 0})[dut].kind; };
    // DUT 0: 62 on 63, 63 and 64 clamped onto the bad 64.
    EXPECT_EQ(Translate(d, 62)[0], 63u);
    EXPECT_EQ(Translate(d, 63)[0], 64u);
    EXPECT_EQ(kind(62, 0), K::IMAGE);
    EXPECT_EQ(kind(63, 0), K::NONE);
    EXPECT_EQ(kind(64, 0), K::NONE);
    // DUT 1: 63 on 64, 64 clamped there too.
    EXPECT_EQ(Translate(d, 64)[1], 64u);
    EXPECT_EQ(kind(63, 1), K::IMAGE);
    EXPECT_EQ(kind(64, 1), K::NONE);
    EXPECT_EQ(kind(64, 3), K::IMAGE);
    // Block 192 belongs to logical 192 only, and not at all on DUT 2.
    for (uint32_t l : {82u, 100u, 191u}) EXPECT_EQ(kind(l, 3), K::NONE) << "logical " << l;
    EXPECT_EQ(kind(192, 3), K::IMAGE);
    EXPECT_EQ(kind(192, 2), K::NONE);
}

TEST(Quillarno2, IsRegisteredUnderItsIdNameAndFile) { ExpectRegistered(0x33, "Quillarno2", kFile); }

}  // namespace

// ---- on the engine ------------------------------------------------------------

#include "support/engine_fixture.h"
#include "support/engine_ops.h"

namespace {
using namespace q2test;

// Bad block 66 on socket 3 (DUT 1) and 193 on socket 1 (DUT 3): the
// management page in page 0 of blocks 0 and 65 of each socket names that
// socket's places, under valid parity.
TEST(Quillarno2Engine, WritesEachSocketsManagementPage) {
    test::EngineOptions o;
    o.features["Bad block handling type"] = 0x33;
    o.features["BB: max allowed"] = 40;
    test::EngineRig rig(o);
    rig.board->device(1).MarkFactoryBad(66);
    rig.board->device(3).MarkFactoryBad(193);
    // The image must reach the last block the layout reads (1320 + 69).
    rig.host.SetImage(std::vector<uint8_t>(size_t(1390) * test::kBlockBytes, 0xFF));
    rig.host.SetWorkspaceSize(100 * test::kBlockBytes);
    rig.Start();
    for (uint32_t block : {0u, 65u}) {
        ImagePageInfo w = rig.host.Window(block * test::kBlockBytes, test::kBlockBytes, block, 1);
        ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
        // Each socket compares with its own page.
        ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
    }
    const uint32_t unit = 1024 * 2 * 64;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE("DUT " + std::to_string(n));
        const uint32_t first_pair = n == 1 ? 67 : 65;
        for (uint32_t block : {0u, first_pair}) {
            const MgmtPage m{test::PageBytes(rig.board->device(n), block, 0), unit};
            EXPECT_EQ(m.Signature(), "Quillarno2");
            EXPECT_EQ(m.Block(1), 65u);
            for (uint32_t r = 0; r < 7; ++r) EXPECT_EQ(m.Block(2 + 2 * r), first_pair + 2 * r);
            EXPECT_EQ(m.Block(16), n == 1 ? 81u : 79u);
            EXPECT_EQ(m.Block(20), n == 3 ? 194u : 193u);
            EXPECT_EQ(m.Block(100), 524u);
            EXPECT_EQ(m.Raw(200), n == 1 ? 66 * unit : n == 3 ? 193 * unit : 0xFFFFFFFFu);
            EXPECT_EQ(m.Raw(201), 0xFFFFFFFFu);
            EXPECT_TRUE(m.ParityValid(0));
            EXPECT_TRUE(m.ParityValid(1));
            EXPECT_EQ(m.Word(2108), 0xFFFFFFFFu);
        }
        EXPECT_EQ(rig.board->device(n).programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.host.MisCompares().empty());
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
