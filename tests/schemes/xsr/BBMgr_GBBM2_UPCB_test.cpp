// Samsung GBBM2_UPCB (0x1C): control pages mixed with the image, the LPCB's
// place in the image, and the control blocks read back into the image.
#include <gtest/gtest.h>

#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr uint32_t kBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kBytes;

TEST(BBMgr_GBBM2_UPCB, TheLpcbLocationIsLoggedAndAnUnknownOneFallsBackToZero) {
    struct Case {
        uint32_t value;
        std::string line;
        uint32_t location;
    };
    const Case cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2", 0},
        {1, "m_LPCB_Location=1, Last block of device image", 1},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", 2},
        {3, "Error: m_LPCB_Location = 3 is larger than 2", 0},
    };
    for (const auto& c : cases) {
        SchemeDriver d(Geometry::ThisDevice(2048));
        SetAreas(d.host(), {2000, 48, 8, 100});
        d.host().SetFeature("LPCB location in image file", c.value);
        d.host().SetSectorCount(2048, false);
        d.Construct(0x1C);
        BBMgr_XsrBase* s = Xsr(d);
        EXPECT_EQ(d.host().EventLog().back(), c.line);
        EXPECT_EQ(s->m_LPCB_Location, c.location);
        // The control blocks are read back: nothing is selected.
        EXPECT_EQ(s->NumBlocksReadGet(), 1995u);
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 1992));
    }
    SchemeDriver d(Geometry::ThisDevice(2048));
    SetAreas(d.host(), {2000, 48, 8, 100});
    const auto e = Raised([&] { d.Construct(0x1C); });
    EXPECT_EQ(e.msg, "Missing parameter: LPCB location in image file");
    EXPECT_EQ(e.file, "..\\BBMgr_GBBM2_UPCB");
}

// 16-bit bus, word-order flag off: the second UPCB names the socket's own
// first UPCB, exchanged like the rest of the page.
TEST(BBMgr_GBBM2_UPCB, TheSecondUpcbNamesEachSocketsFirst) {
    SchemeDriver d(Geometry::ThisDevice(2048));
    SetAreas(d.host(), {2000, 48, 8, 100});
    d.host().SetFeature("LPCB location in image file", 0);
    d.SetBadBlocks(2, {2000});
    d.Construct(0x1C);
    ASSERT_EQ(d.PowerUp(), 0);
    Bytes img(kBlockBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 5 + 1);
    ImagePageInfo w = WindowOver(img, 1993, 1, kBlockBytes);
    const Handed h = PageOf(d.scheme(), 1993, 0, w, kBytes);
    EXPECT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int dut : {0, 2}) {
        const Bytes& p = h.bytes[dut];
        const Bytes block = dut == 0 ? Bytes{0x07, 0xD0} : Bytes{0x07, 0xD1};
        EXPECT_EQ(Slice(p, 10, 2), block) << dut;
        EXPECT_EQ(Slice(p, 522, 2), block) << dut;
        EXPECT_EQ(Slice(p, 0, 4), Bytes({0x4C, 0x55, 0x43, 0x4F})) << dut;
        // Sectors 2-3 and slots 2-3 stay the image's.
        EXPECT_EQ(Slice(p, 1024, 1024), Slice(img, 1024, 1024)) << dut;
        EXPECT_EQ(Slice(p, 2080, 32), Slice(img, 2080, 32)) << dut;
    }
    EXPECT_NE(h.ptr[0], h.ptr[2]);
}

// A 64-block device (RBA 56/8, UBA from 0) whose image holds every block.
struct Small {
    explicit Small(uint32_t location) {
        d.MakeImage(64);
        SetAreas(d.host(), {56, 8, 0, 10});
        d.host().SetFeature("LPCB location in image file", location);
        d.host().SetHostFlag(HOST_FLAG_WORD_ORDER, true);
        d.SetBadBlocks(1, {63});
        d.Construct(0x1C);
        EXPECT_EQ(d.PowerUp(), 0);
    }
    Bytes ImagePage(uint32_t block, uint32_t page) {
        const auto& img = d.host().Image();
        const size_t at = (size_t(block) * 64 + page) * kBytes;
        return Bytes(img.begin() + long(at), img.begin() + long(at + kBytes));
    }
    SchemeDriver d{Geometry::ThisDevice(64)};
};

TEST(BBMgr_GBBM2_UPCB, LocationOneTakesTheLpcbPageFromTheImagesLastBlockInOrOutOfTheWindow) {
    Small x(1);
    BadBlockMgr* s = x.d.scheme();
    const Bytes last = x.ImagePage(63, 0);
    // In the window: the host's own page; out of it: fetched into the scheme's.
    auto& img = const_cast<std::vector<uint8_t>&>(x.d.host().Image());
    ImagePageInfo all = WindowOver(img, 0, 64, kBlockBytes);
    ImagePageInfo first = x.d.host().Window(0, kBlockBytes, 0, 1);
    for (ImagePageInfo* w : {&all, &first}) {
        const Handed h = PageOf(s, 58, 0, *w, kBytes);
        EXPECT_EQ(ReadHeader(h.bytes[0].data()).sig, "LOCKPCHD");
        EXPECT_EQ(Slice(h.bytes[0], 1024, 1024), Slice(last, 1024, 1024));
        EXPECT_EQ(Slice(h.bytes[0], 2080, 32), Slice(last, 2080, 32));
    }
    // The image as delivered must hold the whole page.
    Bytes short_img(img.begin(), img.end() - long(kBlockBytes) + 100);
    x.d.SetImage(short_img);
    EXPECT_EQ(Raised([&] { PageOf(s, 58, 0, first, kBytes); }).code, 40u);
}

TEST(BBMgr_GBBM2_UPCB, AReadStoresTheControlBlocksAfterTheUserAreaAndTheLpcbAtTheLastBlock) {
    Small x(1);
    x.d.Program();
    EXPECT_TRUE(x.d.flags().clean());
    BBMgr_XsrBase* s = Xsr(x.d);
    for (int dut : {0, 1}) {
        const Bytes rb = x.d.Read(dut);
        auto page_of = [&](uint32_t block, uint32_t page) {
            return Slice(rb, (size_t(block) * 64 + page) * kBytes, kBytes);
        };
        for (uint32_t page : {0u, 1u, 5u}) {
            EXPECT_EQ(page_of(56, page), x.d.RawPage(dut, s->ControlBlock(0, dut), page));
            EXPECT_EQ(page_of(63, page), x.d.RawPage(dut, s->ControlBlock(2, dut), page)) << dut;
        }
    }
    EXPECT_EQ(Xsr(x.d)->ControlBlock(2, 1), 62u);
    // A read whose window lacks the last block cannot store the LPCB.
    ImagePageInfo first = x.d.host().Window(0, kBlockBytes, 58, 1);
    uint8_t* data = nullptr;
    EXPECT_EQ(Raised([&] { s->PageDataGetRead(58, 0, data, first); }).code, 40u);
}

}  // namespace
