#include "schemes/skip/BBMgr_Skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "support/scheme_driver.h"

namespace {

using schemetest::Geometry;
using schemetest::PageSource;
using schemetest::SchemeDriver;

// The model: from start S, logical L >= S lands on the (L - S + 1)-th good
// block at or after S; below S it stays where it is.
uint32_t NthGoodFrom(const std::set<uint32_t>& bad, uint32_t start, uint32_t logical) {
    if (logical < start) return logical;
    uint32_t need = logical - start + 1;
    uint32_t b = start;
    for (;; ++b) {
        if (!bad.count(b) && --need == 0) return b;
    }
}

TEST(BBMgr_Skip, PlacementEqualsNthGoodBlockForRandomBadSets) {
    for (unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        SchemeDriver d(Geometry::ThisDevice(96));
        d.params().blk_bad_max = 12;
        std::set<uint32_t> bad[4];
        for (int n = 0; n < 4; ++n) {
            const int count = int(rng() % 13);  // up to the maximum
            while (int(bad[n].size()) < count) bad[n].insert(1 + rng() % 95);
            d.SetBadBlocks(n, {bad[n].begin(), bad[n].end()});
        }
        BadBlockMgr* s = d.Construct(0x01);
        ASSERT_EQ(d.PowerUp(), 0);
        for (uint32_t l = 0; l < s->NumBlocksProgGet(); ++l) {
            uint32_t phys[4];
            s->BlockNumTranslate(l, phys);
            for (int n = 0; n < 4; ++n) EXPECT_EQ(phys[n], NthGoodFrom(bad[n], 0, l)) << l;
        }
        auto* skip = dynamic_cast<BBMgr_Skip*>(s);
        ASSERT_NE(skip, nullptr);
        for (uint32_t start : {0u, 5u, 40u}) {
            for (uint32_t l = 0; l < 60; ++l) {
                uint32_t phys[4];
                skip->BlockNumTranslate(l, phys, start);
                for (int n = 0; n < 4; ++n)
                    EXPECT_EQ(phys[n], NthGoodFrom(bad[n], start, l)) << start << " " << l;
            }
        }
    }
}

TEST(BBMgr_Skip, ProgramWalkPutsEachImagePageOnTheGoodBlocks) {
    SchemeDriver d(Geometry::ThisDevice(32));
    d.params().blk_bad_max = 4;
    d.MakeImage(6);
    d.SetBadBlocks(0, {1, 2});
    d.SetBadBlocks(2, {5});
    d.Construct(0x01);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto& pl = d.placement();
    ASSERT_EQ(pl.blocks.size(), 6u);
    EXPECT_EQ(pl.blocks.at(1)[0], 3u);
    EXPECT_EQ(pl.blocks.at(5)[0], 7u);
    EXPECT_EQ(pl.blocks.at(5)[2], 6u);
    EXPECT_EQ(pl.blocks.at(5)[1], 5u);
    const uint32_t pb = d.geometry().PageBytes();
    for (uint32_t l = 0; l < 6; ++l)
        for (uint32_t p = 0; p < 64; ++p)
            for (int n = 0; n < 4; ++n) {
                const PageSource& src = pl.pages.at({l, p})[n];
                ASSERT_EQ(src.kind, PageSource::IMAGE);
                EXPECT_EQ(src.image_offset, (uint64_t(l) * 64 + p) * pb);
                EXPECT_EQ(src.words, 1056u);
            }
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    EXPECT_EQ(d.Read(0), d.host().Image());
    EXPECT_EQ(d.Read(2), d.host().Image());
}

TEST(BBMgr_Skip, CountsLeaveRoomForTheMaximumOfBadBlocks) {
    SchemeDriver d;  // 2048 blocks, 40 bad at most, image of 2048 blocks
    BadBlockMgr* s = d.Construct(0x01);
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
}

TEST(BBMgr_Skip, TranslationPastTheDeviceIsRefusedOnInactiveSocketsToo) {
    SchemeDriver d(Geometry::ThisDevice(8));
    d.params().blk_bad_max = 2;
    d.SetBadBlocks(3, {6, 7});
    BadBlockMgr* s = d.Construct(0x01);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetActiveMask(0x7);  // DUT 3 has left
    uint32_t phys[4];
    try {
        s->BlockNumTranslate(6, phys);
        FAIL();
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_EQ(e.line, 209);
        EXPECT_EQ(e.file, "..\\BBMgr_Skip");
        EXPECT_FALSE(e.has_msg);
    }
    // The framework's own translation lets an inactive socket pass.
    s->BlockNumTranslate_Skip(6, phys, 0);
    EXPECT_EQ(phys[3], 8u);
    EXPECT_EQ(phys[0], 6u);
}

TEST(BBMgr_Skip, TooManyBadBlocksFailsTheSocketAtPowerUp) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.params().blk_bad_max = 2;
    d.SetBadBlocks(1, {3, 4, 5, 6});
    d.Construct(0x01);
    d.host().ScriptMisCompare({false});
    EXPECT_EQ(d.PowerUp(), 1);
    const auto& log = d.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "To many bad blocks on Skt3, need:4 blocks"),
              log.end());
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x2);
    EXPECT_EQ(d.scheme()->m_bad_blk_listed[1], 2u);
    EXPECT_EQ(d.scheme()->m_bad_blk_found[1], 4u);
}

}  // namespace
