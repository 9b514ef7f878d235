// Samsung GBBM2 (0x21): the pages of its three control blocks.
#include <gtest/gtest.h>

#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr uint32_t kBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kBytes;

struct Gbbm2 {
    Gbbm2() {
        SetAreas(d.host(), {2000, 48, 8, 100});
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, true);
        d.SetBadBlocks(0, {150, 2000});
        d.Construct(0x21);
        EXPECT_EQ(d.PowerUp(), 0);
    }
    BadBlockMgr* s() { return d.scheme(); }
    SchemeDriver d{Geometry::ThisDevice(2048)};
};

TEST(BBMgr_GBBM2, RegistersUnderItsIdNameAndFile) {
    Gbbm2 g;
    ASSERT_NE(Xsr(g.d), nullptr);
    EXPECT_EQ(Xsr(g.d)->m_file, std::string("..\\BBMgr_GBBM2"));
    EXPECT_EQ(g.d.host().EventLog().front(), "Bad blocking scheme = Samsung GBBM2");
    g.d.Destroy();
    EXPECT_TRUE(Printed("BBMgr_GBBM2: dtor\n"));
}

TEST(BBMgr_GBBM2, ControlPagesOfLargePagesAreAssembledFromTheirSectors) {
    Gbbm2 g;
    ImagePageInfo none = NoWindow();
    const Bytes upcb_sector = Cat({{0x55, 0x4C, 0x4F, 0x43, 0x4B, 0x50, 0x43, 0x48, 0x01, 0x00,
                                    0xD1, 0x07, 0,    0,    0,    0,    0,    0,    0,    0},
                                   FF(492)});
    const Bytes large_slot = Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}, FF(8)});
    // Socket 1 has no bad blocks: UPCB names 2001.
    const Handed p0 = PageOf(g.s(), 1992, 0, none, kBytes);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(p0.bytes[1],
              Cat({upcb_sector, upcb_sector, FF(1024), large_slot, large_slot, FF(32)}));

    // Page 1: the unlocked remap of socket 0 (150 -> 2003), then bare headers.
    const Handed p1 = PageOf(g.s(), 1992, 1, none, kBytes);
    const Bytes map0 = Cat({{0xFE, 0xFC, 0x01, 0x00, 0x96, 0x00, 0x03, 0x00}, FF(504)});
    const Bytes bare = Cat({{0xFE, 0xFC, 0x01, 0x00}, FF(508)});
    EXPECT_EQ(Slice(p1.bytes[0], 0, 2048), Cat({map0, map0, bare, bare}));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Slice(p1.bytes[0], 2048 + 16 * k, 16), large_slot);

    // Control block 1 is blank on every page; pages 2 and up of the others too.
    for (uint32_t page : {0u, 1u, 63u}) {
        const Handed b = PageOf(g.s(), 1993, page, none, kBytes);
        EXPECT_EQ(b.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(b.bytes[d], FF(kBytes)) << page;
    }
    EXPECT_EQ(PageOf(g.s(), 1994, 2, none, kBytes).bytes[2], FF(kBytes));

    // Control block 2, page 0: LPCB in sectors and slots 0-1, the rest from
    // image block 1994.
    Bytes img(kBlockBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 3);
    ImagePageInfo w = WindowOver(img, 1994, 1, kBlockBytes);
    const Handed l = PageOf(g.s(), 1994, 0, w, kBytes);
    const Header h = ReadHeader(l.bytes[1].data());
    EXPECT_EQ(h.sig, "LOCKPCHD");
    EXPECT_EQ(h.block, 2047u);
    EXPECT_EQ(Slice(l.bytes[1], 1024, 1024), Slice(img, 1024, 1024));
    EXPECT_EQ(Slice(l.bytes[1], 2048, 16), large_slot);
    EXPECT_EQ(Slice(l.bytes[1], 2080, 32), Slice(img, 2080, 32));
    EXPECT_EQ(ReadHeader(l.bytes[0].data() + 512).block, 2047u);

    // Past the control blocks or the block's pages: 40.
    EXPECT_EQ(Raised([&] { PageOf(g.s(), 1995, 0, none, kBytes); }).code, 40u);
    EXPECT_EQ(Raised([&] { PageOf(g.s(), 1992, 64, none, kBytes); }).code, 40u);
}

TEST(BBMgr_GBBM2, PageSizesItDoesNotServeEndTheJob) {
    struct Case {
        const char* name;
        Geometry g;
        std::string text;
    };
    const Case cases[] = {
        {"2048-word pages: built, but not handed out", Geometry::X8_2K(2048), "Under development."},
        {"4096-word pages", Geometry::X8_4K(2048), "Not defined spare area."},
        {"1024 words on an 8-bit bus: the page would not hold the layout",
         Geometry{2048, 64, 1024, 32, 8}, "Not defined spare area."},
    };
    for (const auto& c : cases) {
        SchemeDriver d(c.g);
        SetAreas(d.host(), {2000, 48, 8, 100});
        d.Construct(0x21);
        if (c.g.page_size == 2048) {
            ASSERT_EQ(d.PowerUp(), 0) << c.name;
            ImagePageInfo none = NoWindow();
            const auto e = Raised([&] { PageOf(d.scheme(), 1992, 0, none, c.g.PageBytes()); });
            EXPECT_EQ(e.code, 552u);
            EXPECT_EQ(e.msg, c.text) << c.name;
        } else {
            const auto e = Raised([&] { d.PowerUp(); });
            EXPECT_EQ(e.code, 552u);
            EXPECT_EQ(e.msg, c.text) << c.name;
            EXPECT_TRUE(Printed("m_page_size = " + std::to_string(c.g.page_size) + "\n"));
        }
    }
}

// 8-bit, 512-byte pages: pages 2-3 of control block 2 are the image's, the
// same for all sockets.
TEST(BBMgr_GBBM2, SmallPagesTakeTheImageIntoTheLpcbBlock) {
    SchemeDriver d(Geometry{4096, 32, 512, 16, 8});
    SetAreas(d.host(), {4048, 48, 8, 100});
    d.Construct(0x21);
    ASSERT_EQ(d.PowerUp(), 0);
    BBMgr_XsrBase* s = Xsr(d);
    const uint32_t block_bytes = 32 * 528;
    Bytes img(block_bytes, 0x5A);
    const uint32_t lpcb = s->m_usUBABlkAmount + 2;
    ImagePageInfo w = WindowOver(img, lpcb, 1, block_bytes);
    const Handed h = PageOf(s, lpcb, 2, w, 528);
    EXPECT_EQ(h.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(h.ptr[0], img.data() + 2 * 528);
    EXPECT_EQ(PageOf(s, lpcb, 0, w, 528).ptr[2], s->m_lpcb_buf[2]);
    EXPECT_EQ(PageOf(s, lpcb - 2, 2, w, 528).ptr[2], s->m_blank_page);
}

}  // namespace
