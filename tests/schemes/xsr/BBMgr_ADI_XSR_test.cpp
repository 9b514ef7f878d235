// XSR with ADI solution (0xAC): the boot area, the six control blocks, the
// partition page and the codes of its large control pages.
#include <gtest/gtest.h>

#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr uint32_t kBytes = 2112;

struct Adi {
    explicit Adi(uint32_t boot = 3) {
        sim::SimHost& h = d.host();
        SetAreas(h, {2000, 48, 0, 100}, false);
        h.ClearFeature("UBA area: Start block");
        h.SetFeature("BootCode SizeBlock", boot);
        h.SetFeature("Partition Table Format start size", 0);
        SetPartition(h, 1, 0x10, 0, 8, 92);
        SetPartition(h, 2, 0x20, 1, 100, 1900);
        h.SetFeature("Partition 3 ID", 0x30);
        h.SetHostFlag(HOST_FLAG_WORD_ORDER, true);
        for (uint32_t b = 0; b < 2048; ++b) {
            h.SectorSelSet(SECTOR_LIST_ERASE, b, false);
            if (b >= 2000 && b < 2006) h.SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        }
        h.SectorSelUpdate();
    }
    BBMgr_XsrBase* Start() {
        d.Construct(0xAC);
        EXPECT_EQ(d.PowerUp(), 0);
        return Xsr(d);
    }
    SchemeDriver d{Geometry::ThisDevice(2048)};
};

TEST(BBMgr_ADI_XSR, TheExampleGivesItsCountsSelectionControlBlocksAndBootMap) {
    Adi x;
    x.d.SetBadBlocks(0, {1, 5, 50, 150, 2000, 2047});
    BBMgr_XsrBase* s = x.Start();
    EXPECT_EQ(s->m_blk_bad_max, 42u);
    EXPECT_EQ(s->NumBlocksProgGet(), 2006u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2006u);
    const sim::SimHost& h = x.d.host();
    for (uint32_t b : {0u, 2u, 3u, 7u, 8u, 1999u, 2000u, 2005u, 2006u, 2047u}) {
        const bool program = b < 3 || (b >= 8 && b < 2006);
        EXPECT_EQ(h.Committed(SECTOR_LIST_PROGRAM, b), program) << b;
        // The control blocks are programmed, so they are erased as well.
        EXPECT_EQ(h.Committed(SECTOR_LIST_ERASE, b), b >= 2000 && b < 2006) << b;
    }
    EXPECT_EQ(h.EventLog()[3], "m_usRBAStartNo=2000, m_usRBABlkAmount=48 m_dwBootLoaderBlks = 3");
    EXPECT_EQ(h.EventLog()[4], "m_UnlockedAreaStartBlk=100");

    struct Case {
        const char* name;
        uint32_t logical;
        Phys phys;
    };
    const Case cases[] = {
        {"block 0 is never skipped", 0, {0, 0, 0, 0}},
        {"boot code skips bad 1", 1, {2, 1, 1, 1}},
        {"boot code", 2, {3, 2, 2, 2}},
        {"boot code", 3, {4, 3, 3, 3}},
        {"boot code skips bad 5 as well", 7, {9, 7, 7, 7}},
        {"boot code skips bad 1 and 5", 5, {7, 5, 5, 5}},
        {"locked area from the top", 50, {2044, 50, 50, 50}},
        {"unlocked area from the bottom", 150, {2005, 150, 150, 150}},
        {"reserved 1", 2000, {2001, 2000, 2000, 2000}},
        {"reserved 2", 2001, {2002, 2001, 2001, 2001}},
        {"first UPCB", 2002, {2003, 2002, 2002, 2002}},
        {"second UPCB", 2003, {2004, 2003, 2003, 2003}},
        {"first LPCB", 2004, {2046, 2047, 2047, 2047}},
        {"second LPCB", 2005, {2045, 2046, 2046, 2046}},
    };
    for (const auto& c : cases) EXPECT_EQ(Translate(s, c.logical), c.phys) << c.name;
    EXPECT_EQ(Raised([&] { Translate(s, 2006); }).code, 40u);

    // Headers: the UPCB names the second UPCB, the LPCB the second LPCB.
    EXPECT_EQ(ReadHeader(s->m_upcb_buf[1]).block, 2003u);
    EXPECT_EQ(ReadHeader(s->m_lpcb_buf[1]).block, 2046u);
    EXPECT_EQ(ReadHeader(s->m_upcb_buf[0]).block, 2004u);
    EXPECT_EQ(ReadHeader(s->m_lpcb_buf[0]).block, 2045u);
    // The locked remap of DUT 0 holds only 50: 1 and 5 lie in the boot area.
    EXPECT_EQ(ReadRemap(s->m_locked_map_buf[0]),
              (std::vector<std::pair<uint16_t, uint16_t>>{{50, 44}}));
    EXPECT_EQ(ReadRemap(s->m_unlocked_map_buf[0]),
              (std::vector<std::pair<uint16_t, uint16_t>>{{150, 5}}));
}

TEST(BBMgr_ADI_XSR, ThePartitionPageListsTheScannedPartitions) {
    Adi x;
    BBMgr_XsrBase* s = x.Start();
    const Bytes head = {0x58, 0x53, 0x52, 0x50, 0x41, 0x52, 0x54, 0x49, 0x00, 0x00, 0x01, 0x00,
                        0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x08, 0x00, 0x00, 0x00, 0x5C, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x6C, 0x07, 0x00, 0x00};
    const Bytes page(s->m_partinfo_buf[2], s->m_partinfo_buf[2] + 2048);
    EXPECT_EQ(page, Cat({head, FF(2048 - head.size())}));
    const sim::SimHost& h = x.d.host();
    EXPECT_EQ(h.EventLog()[1], "Partition info number is 2 \n");
    EXPECT_EQ(
        h.EventLog()[2],
        "Last partition info = 2, ID =   20, Attribute =    1, Start =   64, m_Length =  76C, "
        "\n");
    EXPECT_TRUE(Printed("m_partition_num = 2\n"));
}

// 16-bit bus, 1024-word pages, word-order flag on: the socket without bad blocks.
TEST(BBMgr_ADI_XSR, LargeControlPagesCarryTheCodeOfEachSector) {
    Adi x;
    BBMgr_XsrBase* s = x.Start();
    ImagePageInfo none = NoWindow();
    const Bytes upcb_slot = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                             0xA9, 0x9A, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Handed u = PageOf(s, 2002, 0, none, kBytes);
    EXPECT_EQ(u.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ReadHeader(u.bytes[1].data()).block, 2003u);
    EXPECT_EQ(Slice(u.bytes[1], 2048, 32), Cat({upcb_slot, upcb_slot}));
    EXPECT_EQ(Slice(u.bytes[1], 2080, 32), FF(32));
    EXPECT_EQ(Slice(u.bytes[1], 1024, 1024), FF(1024));

    const Handed l = PageOf(s, 2004, 0, none, kBytes);
    EXPECT_EQ(ReadPartPage(l.bytes[1].data() + 1024).entries.size(), 2u);
    EXPECT_EQ(Slice(l.bytes[1], 2048 + 32 + 8, 3), Bytes({0xA9, 0x5A, 0xA6}));
    EXPECT_EQ(Slice(l.bytes[1], 2048 + 48 + 8, 3), Bytes({0xA9, 0x5A, 0xA6}));

    // Page 1: the remap in sectors 0-1, the empty remap in 2-3.
    const Handed m = PageOf(s, 2002, 1, none, kBytes);
    EXPECT_EQ(Slice(m.bytes[1], 1024, 4), Bytes({0xFE, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(Slice(m.bytes[1], 2048 + 32 + 8, 3), Bytes({0xFF, 0xCF, 0xCF}));
    uint8_t e[3];
    BBMgr_XsrBase::AdiGetECC(s->m_empty_map_buf, e, 1);
    EXPECT_EQ(Bytes(e, e + 3), Bytes({0xFF, 0x3F, 0x3F}));

    ExpectBlankControlPages(s, kBytes);
}

TEST(BBMgr_ADI_XSR, TooManyBadBlocksForTheBootCodeFailTheSocketOnly) {
    for (bool go_on : {true, false}) {
        Adi x(5);
        x.d.SetBadBlocks(1, {1, 2, 4, 6});
        x.d.Construct(0xAC);
        x.d.host().SetMisCompareDefault(go_on);
        EXPECT_EQ(x.d.PowerUp(), go_on ? 0 : 1);
        const auto& log = x.d.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "There are too many bad blocks in BootLoader Area on the device need:2 "
                            "blocks of padding on DUT3 \n"),
                  log.end());
        ASSERT_EQ(x.d.host().MisCompares().size(), 1u);
        EXPECT_EQ(x.d.host().MisCompares()[0].mask, 2u);
        // The host let the job go on: the other sockets still get their
        // control blocks (not block 0).
        if (go_on) {
            EXPECT_EQ(Translate(x.d.scheme(), 2004)[0], 2047u);
        }
    }
}

TEST(BBMgr_ADI_XSR, EachCheckRefusesWithItsText) {
    struct Case {
        const char* name;
        uint32_t rba_start, rba_blocks, unlocked, boot, image_blocks;
        std::string text;
    };
    const Case cases[] = {
        {"image larger than the device", 2000, 48, 100, 3, 2049, "Image blks exceed device blks"},
        {"RBA past the device", 2001, 48, 100, 3, 2048, "RBA area exceeds device size."},
        {"RBA short of the device end", 1990, 48, 100, 3, 2048,
         "RBA area is not at the end of the device"},
        {"image shorter than the device", 2000, 48, 100, 3, 2040,
         "Image blks do not cover the device blks"},
        {"unlocked start in the boot area", 2000, 48, 7, 3, 2048,
         "Start of second partition is below UBA start"},
        {"unlocked start at the RBA", 2000, 48, 2000, 3, 2048,
         "Start of second partition overlaps with RBA area"},
        {"boot code over the boot area", 2000, 48, 100, 8, 2048,
         "bootloader block size overlaps with XSR area"},
        {"RBA smaller than its control blocks", 2043, 5, 100, 3, 2048,
         "RBA area: Number of blocks is below the 6 control blocks"},
    };
    for (const auto& c : cases) {
        Adi x(c.boot);
        x.d.host().SetFeature("RBA area: Start block", c.rba_start);
        x.d.host().SetFeature("RBA area: Number of blocks", c.rba_blocks);
        x.d.host().SetFeature("Unlocked area: Start block", c.unlocked);
        x.d.params().image_blocks = c.image_blocks;
        const auto e = Raised([&] { x.d.Construct(0xAC); });
        EXPECT_EQ(e.code, 553u) << c.name;
        EXPECT_EQ(e.msg, c.text) << c.name;
        EXPECT_EQ(e.file, "..\\BBMgr_ADI_XSR") << c.name;
    }
    Adi x;
    x.d.host().ClearFeature("BootCode SizeBlock");
    EXPECT_EQ(Raised([&] { x.d.Construct(0xAC); }).msg, "Missing parameter: BootCode SizeBlock");
}

}  // namespace

namespace {

// 512 words on a 16-bit bus: the page's first sector is handed out twice,
// with the spare bytes of the 16-bit layout.
TEST(BBMgr_ADI_XSR, SmallSixteenBitPagesRepeatTheirFirstSector) {
    SchemeDriver d(Geometry{2048, 64, 512, 16, 16});
    sim::SimHost& h = d.host();
    SetAreas(h, {2000, 48, 0, 100}, false);
    h.SetFeature("BootCode SizeBlock", 3);
    h.SetHostFlag(HOST_FLAG_WORD_ORDER, true);
    d.Construct(0xAC);
    ASSERT_EQ(d.PowerUp(), 0);
    ImagePageInfo none = NoWindow();
    const Handed u = PageOf(d.scheme(), 2002, 0, none, 1056);
    EXPECT_EQ(u.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(ReadHeader(u.bytes[0].data()).block, 2003u);
    EXPECT_EQ(Slice(u.bytes[0], 512, 512), Slice(u.bytes[0], 0, 512));
    Bytes spare = FF(22);
    spare[5] = spare[21] = 0xFE;
    EXPECT_EQ(Slice(u.bytes[0], 1024, 22), spare);
    EXPECT_EQ(PageOf(d.scheme(), 2002, 1, none, 1056).ptr[0], Xsr(d)->m_blank_page);
    EXPECT_EQ(PageOf(d.scheme(), 2004, 4, none, 1056).mode, BadBlockMgr::DATA_MODE_COMMON);
    const Handed p = PageOf(d.scheme(), 2004, 1, none, 1056);
    EXPECT_EQ(ReadPartPage(p.bytes[0].data()).sig, "XSRPARTI");
}

}  // namespace
