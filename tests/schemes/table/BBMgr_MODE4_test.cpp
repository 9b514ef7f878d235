// Mode4, and the cases Mode5 shares with it (each runs on both).
#include <gtest/gtest.h>

#include "listpage_test_support.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kMode4 = 0x35, kMode5 = 0x48;
const char* const kFile4 = "..\\BBMgr_MODE4";
const char* const kFile5 = "..\\BBMgr_MODE5";

TEST(Mode4, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kMode4, "Fennimar Mode4 style", kFile4);
    ExpectRegistered(kMode5, "Fennimar Mode5 style", kFile5);
}

// dev 2048, 40 bad blocks allowed, 100 image blocks, no offset: 101 blocks
// programmed, the table block (logical 100) on block 0, image block a on a + 1.
TEST(Mode4, PlacesTheTableBlockOnTheFirstGoodBlock) {
    SchemeDriver d;
    d.params().image_blocks = 100;
    d.Construct(kMode4);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 101u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 100u);
    EXPECT_EQ(Translate(d, 100), (Phys{0, 0, 0, 0}));
    for (uint32_t a : {0u, 1u, 50u, 99u}) EXPECT_EQ(Translate(d, a)[2], a + 1) << a;
    const auto page = SchemePage(d, 100, 0, 0);
    const std::string tag = "NAND128MMODE4";
    ExpectBytes(page, 0, std::vector<uint8_t>(tag.begin(), tag.end()), 19);
    ExpectBytes(page, 13, {0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00}, 19);
}

struct ListCase {
    const char* name;
    uint32_t id;
    const char* tag;
    uint32_t count_at;
    std::vector<uint8_t> want;  // from byte 16
};

// Bad blocks 5 and 300 on a socket: its list page, with 0xFF from the list's
// end to the very end of the 2112-byte page; the other sockets list nothing.
TEST(Mode4, ListPagesMeetTheWorkedExamples) {
    const ListCase cases[] = {
        {"Mode4", kMode4, "NAND128MMODE4", 16, {0x03, 0x00, 0x00, 0x05, 0x00, 0x2C, 0x01}},
        {"Mode5", kMode5, "NAND002GMODE5", 16, {0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x2C, 0x01}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        d.params().image_blocks = 100;
        d.SetBadBlocks(1, {5, 300});
        d.Construct(c.id);
        ASSERT_EQ(d.PowerUp(), 0);
        const uint32_t table = d.scheme()->NumBlocksProgGet() - 1;
        const auto page = SchemePage(d, table, 63, 1);
        ASSERT_EQ(page.size(), 2112u);
        const std::string tag = c.tag;
        ExpectBytes(page, 0, std::vector<uint8_t>(tag.begin(), tag.end()), 16 + c.want.size());
        ExpectBytes(page, 13, {0x00, 0xFF, 0xFF}, 16 + c.want.size());
        ExpectBytes(page, 16, c.want, 16 + c.want.size());
        const auto other = SchemePage(d, table, 0, 3);
        EXPECT_EQ(other[16], 0x01);
        EXPECT_EQ(other[c.id == kMode4 ? 19 : 20], 0xFF);
    }
}

// Through the whole program walk on a short device: every page of each
// socket's table block is its list page, the image goes around the bad
// blocks from the second good block on, nothing is programmed twice.
TEST(Mode4, ProgramsEveryPageOfTheTableBlockWithTheList) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        SchemeDriver d(ShortBlocks(32, 4));
        d.params().blk_bad_max = 4;
        d.MakeImage(8);
        d.SetBadBlocks(0, {0, 2});
        d.SetBadBlocks(2, {1, 7});
        d.host().SetMisCompareDisables(false);  // block 0 bad: the host goes on with it
        d.Construct(id);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        const uint32_t n = d.scheme()->NumBlocksProgGet();
        EXPECT_EQ(n, id == kMode4 ? 9u : 8u);
        EXPECT_EQ(d.placement().blocks.at(n - 1), (Phys{1, 0, 0, 0}));
        EXPECT_EQ(d.placement().blocks.at(0), (Phys{3, 1, 2, 1}));
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(d.RawPage(0, 1, p), SchemePage(d, n - 1, 0, 0)) << p;
            EXPECT_EQ(d.RawPage(2, 0, p)[id == kMode4 ? 19 : 20], 0x01) << p;
        }
        EXPECT_EQ(d.RawPage(0, 3, 2), d.RawPage(1, 1, 2));  // image block 0
    }
}

// A socket with exactly the maximum of bad blocks and a full image: the last
// image block still lands on the device.
TEST(Mode4, ReservesRoomForTheTableBlock) {
    for (uint32_t id : {kMode4, kMode5}) {
        for (uint32_t offset : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(id) + " offset " + std::to_string(offset));
            SchemeDriver d(ShortBlocks(32, 2));
            d.params().blk_bad_max = 4;
            d.MakeImage(32);
            d.host().SetFeature("device blocks offset", offset);
            d.SetBadBlocks(1, {3, 9, 20, 30});
            d.Construct(id);
            ASSERT_EQ(d.PowerUp(), 0);
            d.Program();
            EXPECT_TRUE(d.flags().clean());
            const uint32_t n = d.scheme()->NumBlocksProgGet();
            const uint32_t last_image = offset == 0 ? n - 2 : n - 1;
            EXPECT_EQ(d.placement().blocks.at(last_image)[1], 31u);
            EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 32u - offset - 1 - 4);
        }
    }
}

// With an offset there is no table block: image block a on skip(a + offset + 1).
TEST(Mode4, AnOffsetOnlyShiftsTheImage) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        SchemeDriver d(ShortBlocks(64, 2));
        d.params().blk_bad_max = 4;
        d.MakeImage(10);
        d.host().SetFeature("device blocks offset", 3);
        d.SetBadBlocks(0, {5});
        d.Construct(id);
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 10u);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_EQ(d.placement().blocks.at(0), (Phys{4, 4, 4, 4}));
        EXPECT_EQ(d.placement().blocks.at(1), (Phys{6, 5, 5, 5}));
        for (const auto& [key, src] : d.placement().pages)
            EXPECT_EQ(src[0].kind, schemetest::PageSource::IMAGE) << key.first;
    }
}

// An offset that leaves no room behind the maximum of bad blocks.
TEST(Mode4, RefusesAnOffsetPastTheDevice) {
    for (uint32_t id : {kMode4, kMode5}) {
        SchemeDriver d(ShortBlocks(64, 2));
        d.params().blk_bad_max = 4;
        d.params().image_blocks = 10;
        d.host().SetFeature("device blocks offset", 59);
        ExpectError(Raised([&] { d.Construct(id); }), 553, id == kMode4 ? kFile4 : kFile5,
                    "device blocks offset exceeds device size.");
        d.host().SetFeature("device blocks offset", 58);
        d.Destroy();
        EXPECT_NO_THROW(d.Construct(id));
    }
}

// The table block is selected for erase and program whatever the host
// chose; Mode5 selects logical block n - 1 also with an offset, and an empty
// image selects nothing.
TEST(Mode4, SelectsTheTableBlock) {
    struct Case {
        uint32_t id, image, offset;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {kMode4, 10, 0, {"SectorSelSet(1,10,1)", "SectorSelSet(0,10,1)", "SectorSelUpdate"}},
        {kMode4, 10, 2, {}},
        {kMode4, 0, 0, {"SectorSelSet(1,0,1)", "SectorSelSet(0,0,1)", "SectorSelUpdate"}},
        {kMode5, 10, 0, {"SectorSelSet(1,9,1)", "SectorSelSet(0,9,1)", "SectorSelUpdate"}},
        {kMode5, 10, 2, {"SectorSelSet(1,9,1)", "SectorSelSet(0,9,1)", "SectorSelUpdate"}},
        {kMode5, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.image));
        SchemeDriver d(ShortBlocks(64, 2));
        d.params().blk_bad_max = 4;
        d.params().image_blocks = c.image;
        d.host().SetFeature("device blocks offset", c.offset);
        d.host().SetSectorCount(64, false);
        d.Construct(c.id);
        EXPECT_EQ(SelectionCalls(d), c.want);
    }
}

// The list of "BB: max allowed" entries must fit the page, and Mode4's count
// byte must hold the count + 1.
TEST(Mode4, RefusesAMaximumTheListPageCannotHold) {
    ExpectMaxBound(kMode4, kFile4, 254);
    ExpectMaxBound(kMode5, kFile5, 1046);
}

TEST(Mode4, RefusesABlockOrPageOutOfRange) {
    SchemeDriver d(ShortBlocks(64, 2));
    d.params().blk_bad_max = 4;
    d.params().image_blocks = 10;
    d.Construct(kMode4);
    ASSERT_EQ(d.PowerUp(), 0);
    for (auto [block, page] : {std::pair{11u, 0u}, std::pair{10u, 2u}}) {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4];
        ImagePageInfo info{};
        ExpectError(Raised([&] { d.scheme()->PageDataGet(block, page, mode, data, info); }), 40,
                    kFile4, nullptr);
    }
}

// A socket the framework refuses leaves the list pages as they were.
TEST(Mode4, AFailedPowerUpKeepsTheLastLists) {
    SchemeDriver d(ShortBlocks(64, 2));
    d.params().blk_bad_max = 2;
    d.params().image_blocks = 10;
    d.SetBadBlocks(0, {7});
    d.Construct(kMode4);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetBadBlocks(0, {7, 8, 9, 10});
    d.host().SetMisCompareDefault(false);
    ASSERT_NE(d.PowerUp(), 0);
    const auto page = SchemePage(d, 10, 0, 0);
    EXPECT_EQ(page[16], 0x02);
    EXPECT_EQ(page[19], 0x07);
    EXPECT_EQ(page[21], 0xFF);
}

TEST(Mode4, GivesItsPagesBackWhenDestroyed) {
    ExpectHeldAndGivenBack(ShortBlocks(64, 2), kMode4, 4, "BBMgr_MODE4: dtor\n");
    ExpectHeldAndGivenBack(ShortBlocks(64, 2), kMode5, 4, "BBMgr_MODE5: dtor\n");
}

}  // namespace
