#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "jvh_test_support.h"
#include "support/engine_ops.h"

namespace {
using namespace jvhtest;

const char* const kFile = "..\\BBMgr_Skip_MX31";
constexpr uint32_t kBlocks = 32, kPage = 2112, kBlock = 64 * kPage, kWindow = 8 * kPage;

// 32 blocks, 2 bad blocks allowed: A = 26, the boot blocks 28-31. The
// image's block 28 starts with the header: records 0-2 (tag 0) name blocks
// 5, 9 and 0, record 3 (tag 255) block 0xFFFFFFFF, the others tag 255.
struct Mx31Job {
    SchemeDriver d{Geometry::ThisDevice(kBlocks)};
    std::vector<uint8_t> img;

    explicit Mx31Job(const std::function<void(uint8_t*)>& edit = nullptr) {
        d.params().blk_bad_max = 2;
        d.MakeImage(kBlocks);
        img = d.host().Image();
        uint8_t* hdr = &img[size_t(28) * kBlock];
        const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::copy(sig, sig + 4, hdr);
        const uint32_t blocks[4] = {5, 9, 0, 0xFFFFFFFF};
        for (uint32_t n = 0; n < 16; ++n) {
            HeaderSet(hdr, RecordTagAt(n), 16, n < 3 ? 0 : 255);
            HeaderSet(hdr, RecordBlockAt(n), 16, n < 4 ? blocks[n] : 0xFFFFFFFF);
        }
        if (edit) edit(hdr);
        d.SetImage(img);
        d.host().SetWorkspaceSize(5 * kWindow);
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
        const auto at = img.begin() + long(size_t(block) * kBlock + page * kPage);
        return std::vector<uint8_t>(at, at + kPage);
    }
};

TEST(SkipMX31, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x86, "Skip_MX31", "..\\BBMgr_Skip_MX31");
}

// Each socket's four boot blocks hold the same patched first eight pages:
// the start block and records mapped on that socket, the count of its bad
// blocks, the twelve sector codes of pages 0-2 made anew; their later pages
// are each block's own image pages. The data area skips, the blocks between
// it and the boot blocks are left out.
TEST(SkipMX31, WritesEachSocketsPatchedBootPages) {
    Mx31Job job;
    SchemeDriver& d = job.d;
    d.SetBadBlocks(1, {5});
    d.SetBadBlocks(2, {29, 31});
    d.SetBadBlocks(3, {2});
    d.Construct(0x86);
    for (uint32_t b = 0; b < kBlocks; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 26 || b >= 28) << b;
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(31), (Phys{31, 31, 30, 31}));
    EXPECT_EQ(d.placement().blocks.at(28), (Phys{28, 28, 26, 28}));
    EXPECT_EQ(d.placement().blocks.at(7), (Phys{7, 8, 7, 8}));
    EXPECT_EQ(d.placement().blocks.count(26), 0u);
    struct Want {
        uint32_t start, count, r0, r1, r2;
    };
    const Want want[4] = {{26, 0, 5, 9, 0}, {27, 1, 6, 10, 0}, {26, 2, 5, 9, 0}, {27, 1, 6, 10, 0}};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        for (uint32_t logical = 28; logical < 32; ++logical) {
            const uint32_t phys = d.placement().blocks.at(logical)[n];
            std::vector<uint8_t> copy;
            for (uint32_t p = 0; p < 8; ++p) {
                const auto page = d.RawPage(n, phys, p);
                copy.insert(copy.end(), page.begin(), page.end());
            }
            EXPECT_EQ(HeaderGet(copy, 52, 16), want[n].start);
            EXPECT_EQ(HeaderGet(copy, 68, 16), want[n].count);
            EXPECT_EQ(HeaderGet(copy, RecordBlockAt(0), 16), want[n].r0);
            EXPECT_EQ(HeaderGet(copy, RecordBlockAt(1), 16), want[n].r1);
            EXPECT_EQ(HeaderGet(copy, RecordBlockAt(2), 16), want[n].r2);
            EXPECT_EQ(HeaderGet(copy, RecordBlockAt(3), 16), 0xFFFFFFFFu);
            for (uint32_t s = 0; s < 12; ++s) {
                const uint8_t* sec = &copy[528 * s];
                EXPECT_EQ(uint32_t(sec[518] | sec[519] << 8 | sec[520] << 16), NaiveImxEcc512(sec))
                    << s;
                EXPECT_EQ(uint32_t(sec[521] | sec[522] << 8), NaiveImxEcc3(sec + 512)) << s;
                EXPECT_EQ(sec[523], job.img[size_t(28) * kBlock + 528 * s + 523]) << s;
            }
            for (uint32_t p = 3; p < 8; ++p)
                EXPECT_EQ(d.RawPage(n, phys, p), job.ImagePage(28, p)) << p;
            EXPECT_EQ(d.RawPage(n, phys, 8), job.ImagePage(logical, 8));
        }
    }
}

// A record block past the device (with a tag other than 255, as in an
// unused record of erased bytes) is not looked up in the maps: it has no
// physical block.
TEST(SkipMX31, GivesARecordBlockPastTheDeviceNoBlock) {
    Mx31Job job([](uint8_t* hdr) {
        HeaderSet(hdr, RecordBlockAt(1), 16, kBlocks);
        HeaderSet(hdr, RecordTagAt(5), 16, 0xFFFFFFFF);
    });
    job.d.Construct(0x86);
    ASSERT_EQ(job.d.PowerUp(), 0);
    job.d.Program();
    const auto page = job.d.RawPage(0, 31, 0);
    EXPECT_EQ(HeaderGet(page, RecordBlockAt(0), 16), 5u);
    EXPECT_EQ(HeaderGet(page, RecordBlockAt(1), 16), 0xFFFFFFFFu);
    EXPECT_EQ(HeaderGet(page, RecordBlockAt(5), 16), 0xFFFFFFFFu);
}

TEST(SkipMX31, RefusesAWrongSignature) {
    Mx31Job job([](uint8_t* hdr) { hdr[3] = 0x41; });
    ExpectError(Raised([&] { job.d.Construct(0x86); }), 40, kFile, nullptr);
}

// The work space must hold the window and the four copies.
TEST(SkipMX31, RefusesAShortWorkSpace) {
    Mx31Job job;
    job.d.host().SetWorkspaceSize(5 * kWindow - 1);
    ExpectError(Raised([&] { job.d.Construct(0x86); }), 545, kFile, nullptr);
}

// An image that ends before the window is not read from stale bytes.
TEST(SkipMX31, RefusesAnImageEndingBeforeTheWindow) {
    Mx31Job job;
    std::vector<uint8_t> img = job.img;
    img.resize(size_t(28) * kBlock + kWindow - 1);
    job.d.SetImage(img);
    ExpectError(Raised([&] { job.d.Construct(0x86); }), 41, kFile, nullptr);
}

// Marker offset 1 is for 2048-word pages only; on this device it is refused.
TEST(SkipMX31, TakesMarkerOffsetOneOnlyWith2048WordPages) {
    {
        Mx31Job job;
        job.d.host().SetFeature("Bad Block Marker Offset", 1);
        ExpectError(Raised([&] { job.d.Construct(0x86); }), 553, kFile,
                    "Invalid setting for \"BB Marker Offset\"");
    }
    {
        Mx31Job job;
        job.d.host().SetFeature("Bad Block Marker Offset", 2);
        job.d.Construct(0x86);
        EXPECT_EQ(job.d.mark_offset(), 0u);
    }
    SchemeDriver d(Geometry::X8_2K(8));
    d.host().SetFeature("Bad Block Marker Offset", 1);
    d.host().SetWorkspaceSize(5 * kWindow);
    ExpectError(Raised([&] { d.Construct(0x86); }), 41, kFile, nullptr);  // no image
    EXPECT_EQ(d.mark_offset(), 48u);
}

// 128 blocks, 40 bad blocks allowed: A = 84 is the start block; the logical
// blocks between the data area and the boot blocks have no physical block;
// with 125 and 127 bad the boot blocks walk down over them.
TEST(SkipMX31, MapsTheWholeDevice) {
    SchemeDriver d(Geometry::ThisDevice(128));
    std::vector<uint8_t> img(size_t(124) * kBlock + kWindow, 0xFF);
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, img.begin() + long(size_t(124) * kBlock));
    d.SetImage(std::move(img));
    d.params().image_blocks = 128;
    d.host().SetWorkspaceSize(5 * kWindow);
    d.SetBadBlocks(0, {125, 127});
    d.Construct(0x86);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t l = 124; l < 128; ++l) EXPECT_EQ(Translate(d, l)[1], l) << l;
    EXPECT_EQ(Translate(d, 127)[0], 126u);
    EXPECT_EQ(Translate(d, 126)[0], 124u);
    EXPECT_EQ(Translate(d, 125)[0], 123u);
    EXPECT_EQ(Translate(d, 124)[0], 122u);
    for (uint32_t l : {88u, 100u, 123u}) EXPECT_EQ(Translate(d, l)[2], 0xFFFFFFFFu) << l;
    EXPECT_EQ(Translate(d, 84)[3], 84u);
    ExpectError(Raised([&] { Translate(d, 128); }), 40, kFile, nullptr);
}

}  // namespace

namespace {
using namespace jvhtest;

// A whole job on the simulated board: the image covers the 32-block device,
// its block 28 starts with the header. Each device's four highest good
// blocks hold its own patched pages, the data area lies where the skip
// places it, and no page was programmed twice.
TEST(SkipMX31OnTheEngine, WritesEachSocketsBootBlocks) {
    test::EngineOptions o = test::OpsOptions(kBlocks, 2);
    o.features["Bad block handling type"] = 0x86;
    test::EngineRig rig(o);
    const std::set<uint32_t> bad[4] = {{5}, {30}, {}, {3, 29}};
    test::MarkFactoryBad(rig, bad);
    auto img = test::JobImage(kBlocks, 9);
    uint8_t* hdr = &img[size_t(28) * kBlock];
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, hdr);
    for (uint32_t n = 0; n < 16; ++n) {
        HeaderSet(hdr, RecordTagAt(n), 16, n < 2 ? 0 : 255);
        HeaderSet(hdr, RecordBlockAt(n), 16, n == 0 ? 7 : 0);
    }
    rig.host.SetImage(img);
    rig.host.SetWorkspaceSize(5 * kWindow);
    rig.Start();
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, kBlocks));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        std::vector<uint32_t> boot;  // the four highest good blocks
        for (uint32_t b = kBlocks; b-- > 0 && boot.size() < 4;)
            if (!bad[n].count(b)) boot.push_back(b);
        for (uint32_t phys : boot) {
            const auto page = test::PageBytes(dev, phys, 0);
            EXPECT_EQ(HeaderGet(page, 52, 16), test::SkipPlace(bad[n], 26));
            EXPECT_EQ(HeaderGet(page, 68, 16), bad[n].size());
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(0), 16), test::SkipPlace(bad[n], 7));
            EXPECT_EQ(HeaderGet(page, RecordBlockAt(1), 16), test::SkipPlace(bad[n], 0));
            for (uint32_t s = 0; s < 4; ++s)
                EXPECT_EQ(uint32_t(page[528 * s + 518] | page[528 * s + 519] << 8 |
                                   page[528 * s + 520] << 16),
                          NaiveImxEcc512(&page[528 * s]))
                    << s;
            EXPECT_EQ(test::PageBytes(dev, phys, 5), test::ImagePage(img, 28, 5));
        }
        EXPECT_EQ(test::PageBytes(dev, boot[0], 9), test::ImagePage(img, 31, 9));
        for (uint32_t l : {0u, 6u, 25u})
            EXPECT_EQ(test::PageBytes(dev, test::SkipPlace(bad[n], l), 2),
                      test::ImagePage(img, l, 2))
                << l;
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
