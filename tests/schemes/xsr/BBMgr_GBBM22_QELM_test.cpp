// QELM GBBM v2.2 (0x70): the QTV scheme that rebuilds its control pages at
// block 0, page 0 of every programming pass.
#include <gtest/gtest.h>

#include "gbbm22_cases.h"

namespace {

using namespace xsrtest;

TEST(BBMgr_GBBM22_QELM, RebuildsTheControlPagesAtTheFirstPageOfAPassAndQtvDoesNot) {
    for (uint32_t id : {0x70u, 0x5Fu}) {
        Gbbm22 x(id);
        x.d.MakeImage(1);
        x.d.params().image_blocks = 2048;
        x.d.SetBadBlocks(0, {500});
        BBMgr_XsrBase* s = x.Start();
        const Bytes built(s->m_unlocked_map_buf[0], s->m_unlocked_map_buf[0] + kBytes);
        std::memset(s->m_unlocked_map_buf[0], 0, kBytes);
        std::memset(s->m_upcb_buf[1], 0, kBytes);
        auto img = const_cast<std::vector<uint8_t>&>(x.d.host().Image());
        ImagePageInfo w = WindowOver(img, 0, 1, 64 * kBytes);
        PageOf(s, 0, 1, w, kBytes);
        EXPECT_EQ(s->m_upcb_buf[1][0], 0) << id;
        PageOf(s, 0, 0, w, kBytes);
        const bool rebuilt = id == 0x70;
        EXPECT_EQ(Bytes(s->m_unlocked_map_buf[0], s->m_unlocked_map_buf[0] + kBytes) == built,
                  rebuilt)
            << id;
        EXPECT_EQ(ReadHeader(s->m_upcb_buf[1]).sig == "ULOCKPCH", rebuilt) << id;
    }
    EXPECT_TRUE(Printed("BBMgr_GBBM22_QELM::ctor\n"));
}

// A socket refused at power up is not refused again on every pass: the host
// has its answer, and the socket's pages stay as they were.
TEST(BBMgr_GBBM22_QELM, TheRebuildDoesNotRefuseASocketAgain) {
    Gbbm22 x(0x70, {1700, 348, 0, 100});
    x.d.MakeImage(1);
    x.d.params().image_blocks = 2048;
    x.d.SetBadBlocks(1, BlockRun(200, 255));
    x.d.Construct(0x70);
    ASSERT_EQ(x.d.PowerUp(), 0);
    ASSERT_EQ(x.d.host().MisCompares().size(), 1u);
    const size_t lines = x.d.host().EventLog().size();
    x.d.Program(0, 1);
    x.d.Program(0, 1);
    EXPECT_EQ(x.d.host().MisCompares().size(), 1u);
    EXPECT_EQ(x.d.host().EventLog().size(), lines);
    EXPECT_EQ(Xsr(x.d)->m_unlocked_map_buf[1][0], 0xFF);
}

}  // namespace
