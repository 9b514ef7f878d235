// The FlashFX schemes through the real engine on four simulated devices of
// 256 blocks with a whole-device image (the engine's image spans the
// device), each with bad blocks of its own: the block maps with their
// spare codes, and the FlashFX 3.3 headers with their CRC, read from each
// device's raw pages by the readers written from the layouts, against a
// model of where each socket's structures must lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ffx_test_support.h"
#include "support/engine_fixture.h"
#include "support/engine_ops.h"
#include "support/registry_jobs.h"

namespace {
using namespace ffxtest;

constexpr uint32_t kBlocks = 256, kReserve = 6, kImageBlocks = kBlocks;
const std::set<uint32_t> kBad[4] = {{3}, {2, 254}, {}, {1, 4, 255, 251}};

// A job image whose pages keep the x16 mark positions (spare words 0 and 2)
// erased on the first two pages of each block.
Bytes Image() {
    Bytes img = test::JobImage(kImageBlocks, 11);
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) {
            const size_t at = size_t(b) * test::kBlockBytes + p * test::kPageBytes + 2048;
            img[at + 4] = img[at + 5] = 0xFF;
        }
    return img;
}

test::EngineRig* Job(test::EngineRig& rig, const Bytes& img) {
    // The maker's mark in spare words 0 and 2: the x16 mark table of the
    // 3.0 layouts takes a block as bad when both are marked.
    std::vector<uint16_t> marked(1056, 0xFFFF);
    marked[1024] = marked[1026] = 0x0000;
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : kBad[n]) rig.board->device(n).SetRawPage(b, 0, marked);
    rig.host.SetImage(img);
    rig.Start();
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kImageBlocks);
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
    EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    return &rig;
}

// FlashFX 4.1: each device holds its own map in both copies, the status
// byte and both ECC copies of its spare area, and every image block where
// its map says.
TEST(FlashFxOnTheEngine, WritesEachSocketsBlockMapAndSpareCodes) {
    test::EngineOptions o = test::OpsOptions(kBlocks, kReserve);
    o.features["Bad block handling type"] = 0xD2;
    o.features["ECC1 store from"] = 40;
    o.features["ECC2 store from"] = 20;
    test::EngineRig rig(o);
    const Bytes img = Image();
    Job(rig, img);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const MapModel m = ModelMap(kBad[n], kBlocks, kReserve);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const Bytes raw = test::PageBytes(dev, m.copy0 + copy, 0);
            const BmpPage p = ReadBmpPage(raw, 2048, true);
            EXPECT_EQ(p.signature, kBmpSignature);
            EXPECT_EQ(p.tag, copy ? 0xFFFF : 0x0000);
            EXPECT_EQ(p.blocks, OddParity(kBlocks - kReserve, 31));
            EXPECT_EQ(p.reserve, OddParity(kReserve, 15));
            EXPECT_EQ(p.entries, m.entries);
            const Bytes page = Logical(raw, 2112, true);
            Bytes spare(64, 0xFF);
            for (uint32_t u = 0; u < 4; ++u) {
                const Bytes code = NaiveDclBytes(&page[512 * u]);
                std::copy(code.begin(), code.end(), spare.begin() + 40 + 3 * u);
                std::copy(code.begin(), code.end(), spare.begin() + 20 + 3 * u);
            }
            // The status byte at 19 (just below ECC2), written as stored: in
            // logical order the other byte of its pair.
            spare[18] = 0x0F;
            EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), spare);
            for (uint32_t pg : {1u, 63u})
                EXPECT_EQ(test::PageBytes(dev, m.copy0 + copy, pg), Bytes(2112, 0xFF));
        }
        for (uint32_t l = 0; l < kBlocks - kReserve; ++l) {
            const uint32_t phys = m.repl.count(l) ? m.repl.at(l) : l;
            for (uint32_t pg : {0u, 62u})
                EXPECT_EQ(test::PageBytes(dev, phys, pg), test::ImagePage(img, l, pg))
                    << "logical " << l << " page " << pg;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

// FlashFX 3.3: each device holds its own header, its CRC checked bit by
// bit, on the second-highest good block, with the slots of that socket.
TEST(FlashFxOnTheEngine, WritesEachSocketsBadBlockHeader) {
    test::EngineOptions o = test::OpsOptions(kBlocks, kReserve);
    o.features["Bad block handling type"] = 0xCE;
    o.features["Serial Number"] = 0xA5A5;
    test::EngineRig rig(o);
    const Bytes img = Image();
    Job(rig, img);
    const uint32_t reserve = kReserve + 2, low = kBlocks - reserve;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const std::set<uint32_t>& bad = kBad[n];
        const HeaderModel m = ModelHeader(bad, kBlocks, kReserve);
        const uint32_t next = m.next, hdr = m.hdr;
        const auto& slots = m.slots;
        const auto& repl = m.repl;
        const Bytes raw = test::PageBytes(dev, hdr, 0);
        const DbbmHeader h = ReadDbbm(raw, true, reserve);
        EXPECT_EQ(h.signature, "dBBM5.00");
        EXPECT_EQ(h.serial, 0xA5A5u);
        EXPECT_EQ(h.reserve16, reserve);
        EXPECT_EQ(h.user_blocks, low);
        EXPECT_EQ(h.next, next);
        EXPECT_TRUE(h.crc_ok);
        EXPECT_EQ(h.slots, slots);
        // The header page's spare area and the header block's other pages
        // are the image's second-to-last block.
        const uint32_t logical = kBlocks - 2;
        const Bytes image_page = test::ImagePage(img, logical, 0);
        EXPECT_EQ(Bytes(raw.begin() + 2048, raw.end()),
                  Bytes(image_page.begin() + 2048, image_page.end()));
        EXPECT_EQ(test::PageBytes(dev, hdr, 9), test::ImagePage(img, logical, 9));
        for (uint32_t l = 0; l < low; ++l) {
            const uint32_t phys = repl.count(l) ? repl.at(l) : l;
            EXPECT_EQ(test::PageBytes(dev, phys, 5), test::ImagePage(img, l, 5)) << l;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

// FlashFX 3.3 for BCM5892 with default features: the tag of the header
// page's spare area lies in this device's mark word, and the check of the
// image's marks leaves the header page alone, which the scheme builds
// itself. The whole-device job writes each socket's header, and power down
// takes no header block for a new bad block.
TEST(FlashFxOnTheEngine, Bcm5892HeaderPassesTheDefaultMarkCheck) {
    test::EngineOptions o = test::OpsOptions(kBlocks, kReserve);
    o.features["Bad block handling type"] = 0xD0;
    test::EngineRig rig(o);
    const Bytes img = Image();
    Job(rig, img);
    const uint32_t reserve = kReserve + 2;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const HeaderModel m = ModelHeader(kBad[n], kBlocks, kReserve);
        const Bytes raw = test::PageBytes(rig.board->device(n), m.hdr, 0);
        const DbbmHeader h = ReadDbbm(raw, true, reserve);
        EXPECT_EQ(h.signature, "dBBM5.00");
        EXPECT_TRUE(h.crc_ok);
        EXPECT_EQ(h.slots, m.slots);
        const Bytes spare = Logical(Bytes(raw.begin() + 2048, raw.end()), 64, true);
        EXPECT_EQ(Bytes(spare.begin() + 1, spare.begin() + 6),
                  (Bytes{0x0F, 0x42, 0x64, 0xD9, 0x12}));
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {
using namespace ffxtest;

// The host's job with an image of 60 blocks on the real device: program and
// verify over the scheme's whole range reach the two block-map blocks the
// scheme selects for itself (logical 2000 and 2001, far past the image), so
// every device holds its own map in both copies, and the image lands around
// the socket's bad blocks.
TEST(FlashFxOnTheEngine, AShortImagesJobWritesEachSocketsBlockMap) {
    test::EngineOptions o;
    o.features["Bad block handling type"] = 0x4C;
    test::EngineRig rig(o);
    const uint32_t blocks = 2048, reserve = 48;
    const std::set<uint32_t> bad[4] = {{3}, {2, 2046}, {}, {1, 4, 1500, 2043, 2047}};
    test::MarkFactoryBad(rig, bad);
    // The mark table tests spare words 0 and 2: both erased in the mark pages.
    Bytes img = test::JobImage(60, 13);
    test::EraseSpareWords(img, {0, 1}, {0, 2});
    test::StartHostJob(rig, img);
    ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksProgGet(), 2002u);
    ASSERT_NO_FATAL_FAILURE(test::HostEraseProgramVerify(rig));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const MapModel m = ModelMap(bad[n], blocks, reserve);
        ASSERT_NE(m.copy0, 0u);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const Bytes raw = test::PageBytes(dev, m.copy0 + copy, 0);
            const BmpPage p = ReadBmpPage(raw, 2048, true);
            EXPECT_EQ(p.signature, kBmpSignature);
            EXPECT_EQ(p.tag, copy ? 0xFFFF : 0x0000);
            EXPECT_EQ(p.blocks, OddParity(blocks - reserve, 31));
            EXPECT_EQ(p.blocks2, p.blocks);
            EXPECT_EQ(p.block_code, 0x8011);
            EXPECT_EQ(p.reserve, OddParity(reserve, 15));
            EXPECT_EQ(p.page_code, 2048);
            EXPECT_EQ(p.entries, m.entries);
            EXPECT_EQ(Bytes(raw.begin() + 2048, raw.end()), Bytes(64, 0xFF));
            for (uint32_t pg : {1u, 63u})
                EXPECT_EQ(test::PageBytes(dev, m.copy0 + copy, pg), Bytes(2112, 0xFF));
        }
        for (uint32_t l = 0; l < 60; ++l) {
            const uint32_t phys = m.repl.count(l) ? m.repl.at(l) : l;
            EXPECT_EQ(test::PageBytes(dev, phys, 7), test::ImagePage(img, l, 7)) << "logical " << l;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

// The x16 mark table of the 3.0 layouts (and of the 4.1 ones built on them):
// a mark in spare word 0 alone, the device's own factory mark, makes a block
// bad, in page 0 or in page 1, and so does a mark in the low-order byte of
// word 2 alone; the high-order byte of word 2 is no mark.
TEST(FlashFxOnTheEngine, AMarkInWordZeroOrInWordTwoMakesABlockBad) {
    struct Mark {
        uint32_t block, page, word;
        uint16_t value;
        bool bad;
    };
    const Mark marks[] = {
        {3, 0, 0, 0x0000, true},  {4, 1, 0, 0x0000, true}, {5, 0, 0, 0x00FF, true},
        {6, 0, 2, 0xFF00, true},  {7, 1, 2, 0x0000, true}, {8, 0, 2, 0x00FF, false},
        {9, 0, 1, 0x0000, false},
    };
    for (uint32_t id : {0x4Cu, 0x8Eu, 0xD2u, 0xD4u}) {
        SCOPED_TRACE(id);
        test::EngineOptions o = test::OpsOptions(kBlocks, kReserve);
        o.features["Bad block handling type"] = id;
        test::EngineRig rig(o);
        std::map<uint32_t, uint8_t> want;
        for (size_t i = 0; i < std::size(marks); ++i) {
            // The marks dealt out over the sockets.
            const Mark& m = marks[i];
            const int n = int(i % 4);
            auto words = rig.board->device(n).RawPage(m.block, m.page);
            words[1024 + m.word] = m.value;
            rig.board->device(n).SetRawPage(m.block, m.page, words);
            if (m.bad) want[m.block] = uint8_t(1u << n);
        }
        rig.Start();
        EXPECT_EQ(rig.BadBlocks(), want);
        EXPECT_TRUE(rig.Finish());
    }
}

// An image page whose mark word holds half a mark (0x00FF) is refused as
// the device's own mark read would take it: the block would read as bad
// to every later job.
TEST(FlashFxOnTheEngine, RefusesAnImagePageWithHalfAMarkInWordZero) {
    for (uint32_t id : {0x4Cu, 0x8Eu}) {
        SCOPED_TRACE(id);
        test::EngineOptions o = test::OpsOptions(kBlocks, kReserve);
        o.features["Bad block handling type"] = id;
        test::EngineRig rig(o);
        Bytes img = Image();
        const size_t at = size_t(1) * test::kBlockBytes + test::kPageBytes + 2048;
        img[at] = 0x00;
        rig.host.SetImage(img);
        rig.Start();
        ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kImageBlocks);
        ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
        try {
            rig.engine->Program(w);
            ADD_FAILURE() << "the page was programmed";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.file, "stdnand");
            EXPECT_EQ(e.msg,
                      "Datafile has invalid bad block mark: blk=1, page=1 BBmark != NULL i =  0\n");
        }
        EXPECT_TRUE(rig.Finish());
    }
}

}  // namespace
