// Placement of every XSR and GBBM scheme over random bad-block sets (fixed
// seed): each user block on its own block or on a good RBA block, the
// control blocks on good RBA blocks, no physical block taken twice, no bad
// block programmed, and every page verifying. A small device of small pages
// keeps the whole-device walk quick.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr uint32_t kBlocks = 256;
constexpr uint32_t kRba = 200;

struct Family {
    const char* name;
    uint32_t id;
    uint32_t uba_start;  // first block of the user area
    uint32_t controls;
};

TEST(XsrPlacement, RandomBadBlocksKeepEveryBlockInItsPlaceOrInTheReserve) {
    const Family families[] = {{"GBBM2", 0x21, 8, 3},         {"GBBM2_UPCB", 0x1C, 8, 3},
                               {"ADI", 0xAC, 0, 6},           {"GBBM 2.2 QTV", 0x5F, 8, 6},
                               {"GBBM 2.2 QELM", 0x70, 8, 6}, {"PIA", 0x4D, 8, 6}};
    std::mt19937 rng(2026);
    for (const auto& f : families) {
        for (int round = 0; round < 12; ++round) {
            SchemeDriver d(Geometry{kBlocks, 8, 512, 16, 8});
            d.MakeImage(kBlocks);
            sim::SimHost& h = d.host();
            SetAreas(h, {kRba, kBlocks - kRba, f.uba_start, 100});
            h.SetFeature("LPCB location in image file", 0);
            h.SetFeature("BootCode SizeBlock", 3);
            h.SetFeature("NumOfPartEntry", 0);
            h.SetFeature("EPIAID", 1);
            h.SetFeature("EPIASize", 2);
            h.SetWorkspaceSize(28 * 528);
            std::set<uint32_t> bad[4];
            for (int dut = 0; dut < 4; ++dut) {
                const uint32_t n = rng() % (kBlocks - kRba - f.controls + 1);
                while (bad[dut].size() < n) bad[dut].insert(1 + rng() % (kBlocks - 1));
                d.SetBadBlocks(dut, std::vector<uint32_t>(bad[dut].begin(), bad[dut].end()));
            }
            d.Construct(f.id);
            ASSERT_EQ(d.PowerUp(), 0) << f.name << " round " << round;
            d.Program();
            ASSERT_TRUE(d.flags().clean()) << f.name << " round " << round;
            EXPECT_TRUE(d.Verify().empty()) << f.name << " round " << round;

            BBMgr_XsrBase* s = Xsr(d);
            const uint32_t user = s->m_usUBABlkAmount;
            const uint8_t active = d.ActiveMask();
            for (int dut = 0; dut < 4; ++dut) {
                if (!(active >> dut & 1)) continue;
                auto good_rba = [&](uint32_t b) {
                    return b >= kRba && b < kBlocks && !bad[dut].count(b);
                };
                for (const auto& [logical, phys] : d.placement().blocks) {
                    const uint32_t p = phys[size_t(dut)];
                    if (logical >= user) {
                        EXPECT_TRUE(good_rba(p)) << f.name << " control " << logical;
                        continue;
                    }
                    if (f.id == 0xAC && logical < 8) {
                        // Boot code: the (logical + 1)-th good block from 0.
                        uint32_t seen = 0, b = 0;
                        for (;; ++b)
                            if (!bad[dut].count(b) && seen++ == logical) break;
                        EXPECT_EQ(p, b) << f.name << " boot block " << logical;
                        continue;
                    }
                    const uint32_t own = logical + f.uba_start;
                    if (bad[dut].count(own))
                        EXPECT_TRUE(good_rba(p)) << f.name << " logical " << logical;
                    else
                        EXPECT_EQ(p, own) << f.name << " logical " << logical;
                }
            }
        }
    }
}

}  // namespace
