#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"
#include "mtk_reader.h"

namespace {
using namespace skiptest;
using namespace mtktest;

const char* const kFile = "..\\BBMgr_MTK";

// Four code partitions (2 and 3 carry block lists), then a file system of
// two regions at block 20 with ten data blocks: headers at logical 30 and 31,
// the pattern table in logical block 32.
const std::vector<Part> kLayout = {
    {0, 4, 1, 0}, {4, 4, 1, 1}, {8, 4, 1, 1}, {12, 4, 1, 0}, {20, 512, 0, 10}};
const std::vector<uint32_t> kPattern = {0, 1, 2, 3, 4, 5, 230, 231, 232, 233};

// An image of the layout with the pattern values as the target reads them.
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks, uint32_t table_block,
                               const std::vector<uint32_t>& pattern) {
    std::vector<uint8_t> image(size_t(blocks) * g.BlockBytes());
    for (size_t i = 0; i < image.size(); ++i) image[i] = SchemeDriver::ImageByte(i);
    uint8_t* t = image.data() + size_t(table_block) * g.BlockBytes();
    for (size_t k = 0; k < pattern.size(); ++k) {
        uint8_t v[4];
        put_le32(v, pattern[k]);
        if (g.WordBytes() == 2) std::swap(v[0], v[1]), std::swap(v[2], v[3]);
        std::copy(v, v + 4, t + 4 * k);
    }
    return image;
}

// The good blocks of a region in order: the first is the header, the u-th
// after it takes the region's u-th data block.
std::vector<uint32_t> Goods(uint32_t rs, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> g;
    for (uint32_t b = rs; b < rs + 256; ++b)
        if (std::find(bad.begin(), bad.end(), b) == bad.end()) g.push_back(b);
    return g;
}

std::vector<uint32_t> Skipped(uint32_t count, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> v;
    for (uint32_t b = 0; v.size() < count; ++b)
        if (std::find(bad.begin(), bad.end(), b) == bad.end()) v.push_back(b);
    return v;
}

TEST(MTK, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x63, "MTK File Trans format", kFile);
}

struct Walk {
    SchemeDriver d;
    std::vector<uint32_t> bad[4] = {
        {2, 21, 22, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {}, {20}, {276}};
    explicit Walk(const std::vector<uint32_t>& pattern = kPattern) {
        d.SetImage(MakeImage(d.geometry(), 33, 32, pattern));
        d.params().image_blocks = 33;
        SetPartitions(d, kLayout);
        for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
        d.Construct(0x63);
    }
};

// Code blocks skip from block 0; data blocks go to their region by the
// pattern value, the u-th of a region to its u-th good block after the
// header; a region with 12 bad blocks takes 232 data blocks.
TEST(MTK, PlacesCodeBlocksAndDataBlocksByThePatternTable) {
    Walk w;
    ASSERT_EQ(w.d.PowerUp(), 0);
    for (int n = 0; n < 4; ++n) {
        const auto code = Skipped(16, w.bad[n]);
        for (uint32_t u = 0; u < 16; ++u) EXPECT_EQ(Translate(w.d, u)[n], code[u]) << n << " " << u;
        const auto g0 = Goods(20, w.bad[n]), g1 = Goods(276, w.bad[n]);
        const uint32_t cap0 = 244 - uint32_t(256 - g0.size());
        EXPECT_EQ(Translate(w.d, 30)[n], g0[0]) << "header of region 0";
        EXPECT_EQ(Translate(w.d, 31)[n], g1[0]) << "header of region 1";
        uint32_t used[2] = {};
        for (uint32_t k = 0; k < kPattern.size(); ++k) {
            const int t = kPattern[k] < cap0 ? 0 : 1;
            const auto& g = t == 0 ? g0 : g1;
            EXPECT_EQ(Translate(w.d, 20 + k)[n], g[++used[t]]) << "DUT " << n << " data " << k;
        }
    }
    EXPECT_EQ(Translate(w.d, 28)[0], 277u) << "232 is region 1's first value with 12 bad";
    EXPECT_EQ(Translate(w.d, 28)[1], 29u);
}

// Region headers carry the region's bad blocks + 12 at 64 and 320, with a
// header spare; the block table, the list page and the block lists carry
// each socket's physical blocks, with data spares; read on the devices.
TEST(MTK, WritesTheTargetsPagesPerSocket) {
    Walk w;
    ASSERT_EQ(w.d.PowerUp(), 0);
    w.d.Program();
    EXPECT_TRUE(w.d.flags().clean());
    const Geometry& g = w.d.geometry();
    const uint32_t mb = 2048;
    const uint32_t region0_bad[4] = {12, 0, 1, 0}, region1_bad[4] = {0, 0, 0, 1};
    for (int n = 0; n < 4; ++n) {
        for (uint32_t r = 0; r < 2; ++r) {
            const auto v = TargetView(w.d.RawPage(n, Translate(w.d, 30 + r)[n], 0), g);
            const uint32_t want = (r == 0 ? region0_bad[n] : region1_bad[n]) + 12;
            EXPECT_EQ(le32(&v[64]), want) << n << " region " << r;
            EXPECT_EQ(le32(&v[320]), want);
            EXPECT_TRUE(HeaderSpareOk(v, mb, want)) << n << " region " << r;
        }
        const auto code = Skipped(16, w.bad[n]);
        const auto t = TargetView(w.d.RawPage(n, code[0], 0), g);
        for (uint32_t grp = 0; grp < 8; ++grp)
            for (uint32_t j = 1; j <= 6; ++j)
                EXPECT_EQ(le16(&t[50 + 64 * grp + 2 * (j - 1)]), j < 4 ? code[j] : 0u);
        EXPECT_TRUE(DataSpareOk(t, mb));

        const auto l = TargetView(w.d.RawPage(n, code[4], 63), g);
        for (uint32_t j = 1; j <= 10; ++j) {
            const uint8_t* rec = &l[16 * (j - 1)];
            EXPECT_EQ(le32(rec + 8), j < 4 ? code[4 * j] : 0u) << n << " record " << j;
            if (j <= 2) {
                EXPECT_EQ(std::string(rec + 12, rec + 16), "ENFB");
            }
        }
        EXPECT_EQ(le16(&l[160]), 3u);
        EXPECT_TRUE(DataSpareOk(l, mb));

        const auto b = TargetView(w.d.RawPage(n, code[8], 0), g);
        for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(le32(&b[4 * m]), code[9 + m]);
        EXPECT_TRUE(DataSpareOk(b, mb));
    }
    EXPECT_FALSE(w.d.Programmed(1, 16, 0)) << "the gap before the file system";
    EXPECT_FALSE(w.d.Programmed(1, 32, 0)) << "the pattern table";
    EXPECT_TRUE(w.d.Verify().empty());
}

// On a 16-bit bus (32 spare words, 64 spare bytes) the checksum of a page
// the scheme builds takes the last two spare bytes, 62 and 63, as the
// target's reader finds it; the sum covers every spare word but that last
// one, and bytes 30-31 (the spare size in words less two) keep the image's
// bytes.
TEST(MTK, OnASixteenBitBusTheChecksumTakesTheLastTwoSpareBytes) {
    Walk w;
    ASSERT_EQ(w.d.PowerUp(), 0);
    w.d.Program(0, 1);
    const Geometry& g = w.d.geometry();
    ASSERT_EQ(g.WordBytes(), 2u);
    const uint32_t main = 2048, spare_bytes = 64;
    // The target's reader: little-endian words of the spare as it reads them.
    const auto word = [&](const std::vector<uint8_t>& view, uint32_t at) {
        return uint32_t(view[main + at]) | uint32_t(view[main + at + 1]) << 8;
    };
    std::vector<uint8_t> image_page(g.PageBytes());
    for (uint32_t i = 0; i < g.PageBytes(); ++i) image_page[i] = SchemeDriver::ImageByte(i);
    const auto image_view = TargetView(image_page, g);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const auto view = TargetView(w.d.RawPage(n, 0, 0), g);  // the block table
        uint32_t sum = 0;
        for (uint32_t at = 0; at + 2 < spare_bytes; at += 2) sum += word(view, at);
        EXPECT_EQ(word(view, spare_bytes - 2), sum & 0xFFFF);
        EXPECT_EQ(view[main + 30], image_view[main + 30]);
        EXPECT_EQ(view[main + 31], image_view[main + 31]);
    }
}

// A block list holds a quarter of the page's main bytes as entries: 512 on
// this device (2048 main bytes in 1024 bus words), so a list of 700 blocks
// fills page 0 and goes on with entry 512 at byte 0 of page 1, whose bytes
// after entry 699 keep the image's; page 2 is the image's page.
TEST(MTK, ABlockListHoldsAQuarterOfTheMainBytesAPage) {
    SchemeDriver d;
    d.MakeImage(5);  // the list's block is the fifth
    SetPartitions(d, {{0, 2, 1, 0}, {2, 2, 1, 0}, {4, 700, 1, 1}});
    const std::vector<uint32_t> bad[4] = {{100}, {}, {600, 601}, {3}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(0x63);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(4, 1);
    const Geometry& g = d.geometry();
    std::vector<uint8_t> image_page(g.PageBytes());
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const auto good = Skipped(705, bad[n]);  // logical u on good[u]
        const uint32_t list_block = good[4];
        std::vector<uint32_t> entries;
        for (uint32_t page = 0; page < 2; ++page) {
            const auto view = TargetView(d.RawPage(n, list_block, page), g);
            for (uint32_t m = 0; m < 512 && entries.size() < 700; ++m)
                entries.push_back(le32(&view[4 * m]));
            if (page == 1) {
                const uint64_t at = (uint64_t(4) * 64 + 1) * g.PageBytes();
                for (uint32_t i = 0; i < g.PageBytes(); ++i)
                    image_page[i] = SchemeDriver::ImageByte(at + i);
                const auto image_view = TargetView(image_page, g);
                EXPECT_TRUE(std::equal(view.begin() + 4 * 188, view.begin() + 2048,
                                       image_view.begin() + 4 * 188));
            }
        }
        ASSERT_EQ(entries.size(), 700u);
        for (uint32_t k = 0; k < 700; ++k) EXPECT_EQ(entries[k], good[5 + k]) << k;
        EXPECT_TRUE(DataSpareOk(TargetView(d.RawPage(n, list_block, 1), g), 2048));
        EXPECT_EQ(d.placement().pages.at({4, 2})[size_t(n)].kind, schemetest::PageSource::IMAGE);
    }
}

// A value that goes back to an earlier region takes a block of its own, and
// a first value in region 2 leaves regions 0 and 1 with headers only.
TEST(MTK, EveryDataBlockGetsAPhysicalBlockOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<uint32_t> pattern;
    } cases[] = {
        {"back to region 0", {0, 1, 300, 2, 3, 4, 5, 6, 7, 8}},
        {"first value in region 1", {250, 251, 252, 253, 254, 255, 256, 257, 258, 259}},
    };
    for (const Case& c : cases) {
        Walk w(c.pattern);
        ASSERT_EQ(w.d.PowerUp(), 0) << c.what;
        for (int n = 0; n < 4; ++n) {
            std::set<uint32_t> seen;
            for (uint32_t l = 0; l < 32; ++l) {
                if (l >= 16 && l < 20) continue;  // the deselected gap
                const uint32_t p = Translate(w.d, l)[n];
                EXPECT_TRUE(seen.insert(p).second) << c.what << " DUT " << n << " logical " << l;
                EXPECT_EQ(std::count(w.bad[n].begin(), w.bad[n].end(), p), 0);
            }
        }
    }
    Walk w({250, 251, 252, 253, 254, 255, 256, 257, 258, 259});
    ASSERT_EQ(w.d.PowerUp(), 0);
    EXPECT_EQ(Translate(w.d, 20)[1], 277u) << "the first good block after region 1's header";
}

// A block list that fills its page exactly carries all its entries; the
// next page is still synthesized with none, the one after is the image's.
TEST(MTK, BlockListPagesEndAtThePartitionSize) {
    SchemeDriver d;
    d.params().image_blocks = 600;
    SetPartitions(d, {{0, 2, 1, 0}, {2, 2, 1, 0}, {4, 512, 1, 1}});
    d.SetBadBlocks(0, {100});
    d.Construct(0x63);
    ASSERT_EQ(d.PowerUp(), 0);
    const Geometry& g = d.geometry();
    auto page = [&](uint32_t p, BadBlockMgr::DATA_MODE_E& mode) {
        std::vector<uint8_t> window(g.PageBytes(), 0xA5);
        ImagePageInfo info{window.data(), window.data() + window.size() - 1,
                           uint32_t((4 * 64 + p) * g.PageBytes()), 4, 1};
        uint8_t* data[4] = {};
        d.scheme()->PageDataGet(4, p, mode, data, info);
        return TargetView(std::vector<uint8_t>(data[0], data[0] + g.PageBytes()), g);
    };
    BadBlockMgr::DATA_MODE_E mode;
    const auto p0 = page(0, mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (uint32_t m = 0; m < 512; ++m) EXPECT_EQ(le32(&p0[4 * m]), 5 + m + (5 + m >= 100 ? 1 : 0));
    const auto p1 = page(1, mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    EXPECT_EQ(p1[0], 0xA5);
    EXPECT_TRUE(DataSpareOk(p1, 2048));
    page(2, mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST(MTK, RefusesSettingsThatReachPastItsTables) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        uint32_t code;
        const char* msg;
    } cases[] = {
        {"start past the device",
         {{0, 4, 1, 0}, {2049, 4, 1, 0}},
         553,
         "Partition Address exceeds device size."},
        {"file system first",
         {{0, 512, 0, 10}},
         553,
         "Parameter out of range: MTK Partition 1 CodeFlag"},
        {"absent code partition",
         {{0, 4, 1, 0}, kAbsent, {20, 512, 0, 10}},
         553,
         "Parameter out of range: MTK Partition 2 Start"},
        {"code running into the file system",
         {{0, 4, 1, 0}, {4, 17, 1, 0}, {20, 512, 0, 10}},
         553,
         "Parameter out of range: MTK Partition 2 Size"},
        {"regions past the device",
         {{0, 4, 1, 0}, {20, 2304, 0, 10}},
         553,
         "Parameter out of range: MTK Partition 2 Size"},
        {"more data blocks than regions hold",
         {{0, 4, 1, 0}, {20, 512, 0, 489}},
         553,
         "Parameter out of range: MTK Partition 2 MFlag"},
        {"pattern table past the image", {{0, 4, 1, 0}, {20, 512, 0, 200}}, 41, nullptr},
    };
    for (const Case& c : cases) {
        SchemeDriver d;
        d.params().image_blocks = 200;
        SetPartitions(d, c.parts);
        ExpectError(Raised([&] { d.Construct(0x63); }), c.code, kFile, c.msg);
        EXPECT_TRUE(d.host().Pending(SECTOR_LIST_PROGRAM, 150)) << c.what;
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 150)) << c.what;
    }
    SchemeDriver d;
    d.params().image_blocks = 200;
    SetPartitions(d, kLayout);
    d.host().ClearFeature("MTK Partition 3 MFlag");
    ExpectError(Raised([&] { d.Construct(0x63); }), 553, kFile,
                "Missing parameter: MTK Partition 3 MFlag");
}

// A pattern value no region can hold is an image error; one past this
// socket's capacity refuses the socket.
TEST(MTK, PatternValuesPastTheRegions) {
    {
        Walk w({0, 1, 2, 488, 4, 5, 6, 7, 8, 9});
        ExpectError(Raised([&] { w.d.PowerUp(); }), 41, kFile, nullptr);
    }
    Walk w({0, 1, 2, 476, 4, 5, 6, 7, 8, 9});  // DUT 0 holds 232 + 244
    EXPECT_EQ(w.d.PowerUp(), 0);
    EXPECT_TRUE(
        LogHas(w.d, "Found too many bad blocks in FS area: 12, on DUT4, max allowed is 478 \n"));
    ASSERT_EQ(w.d.host().MisCompares().size(), 1u);
    EXPECT_EQ(w.d.host().MisCompares()[0].mask, 0x1);
}

// Bad code blocks that push the last code block onto the file system's first
// block refuse the socket; too many bad blocks in the FS area too.
TEST(MTK, RefusesSocketsWhoseBlocksDoNotFit) {
    {
        SchemeDriver d;
        d.SetImage(MakeImage(d.geometry(), 33, 32, kPattern));
        d.params().image_blocks = 33;
        SetPartitions(d, kLayout);
        d.SetBadBlocks(3, {1, 3, 5, 7, 9});
        d.Construct(0x63);
        EXPECT_EQ(d.PowerUp(), 0);
        EXPECT_TRUE(LogHas(d, "FS Image start after 20, on DUT1, currently 20 \n"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x8);
    }
    SchemeDriver d;
    d.params().image_blocks = 2048;
    d.params().blk_bad_max = 100;
    SetPartitions(d, {{0, 4, 1, 0}, {20, 512, 0, 470}});
    d.SetBadBlocks(1, Range(30, 19));
    d.host().SetMisCompareDefault(false);
    d.Construct(0x63);
    EXPECT_EQ(d.PowerUp(), 1);
    EXPECT_TRUE(
        LogHas(d, "Found too many bad blocks in FS area: 19, on DUT3, max allowed is 18 \n"));
}

}  // namespace

#include "fs_engine_job.h"

namespace {
using namespace skiptest;
using namespace mtktest;

// A whole job on the simulated board with different bad blocks per socket:
// each device holds its own block table, list page, block list and region
// headers, with their spare codes, and the data blocks where that socket's
// regions put them.
TEST(MTKOnTheEngine, WritesEachSocketsTablesAndHeaders) {
    const uint32_t blocks = 600;
    const std::vector<uint32_t> bad[4] = {{2, 21, 40}, {}, {20}, {7, 276}};
    auto rig_p = fstest::JobRig(blocks, 20, 0x63, PartitionFeatures(kLayout), bad);
    test::EngineRig& rig = *rig_p;
    auto img = test::JobImage(33, 7);
    uint8_t* t = &img[size_t(32) * test::kBlockBytes];
    for (size_t k = 0; k < kPattern.size(); ++k) {
        const uint32_t v = k < 6 ? uint32_t(k) : 240 + uint32_t(k);  // 246..249: region 1
        t[4 * k] = uint8_t(v >> 8), t[4 * k + 1] = uint8_t(v);
        t[4 * k + 2] = uint8_t(v >> 24), t[4 * k + 3] = uint8_t(v >> 16);
    }
    fstest::ProgramAndVerify(rig, img, 33);
    if (HasFatalFailure()) return;
    const Geometry g = Geometry::ThisDevice(blocks);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const auto code = Skipped(16, bad[n]);
        const auto g0 = Goods(20, bad[n]), g1 = Goods(276, bad[n]);
        const auto tbl = TargetView(test::PageBytes(dev, code[0], 0), g);
        for (uint32_t j = 1; j <= 6; ++j)
            EXPECT_EQ(le16(&tbl[50 + 2 * (j - 1)]), j < 4 ? code[j] : 0u);
        EXPECT_TRUE(DataSpareOk(tbl, 2048));
        const auto list = TargetView(test::PageBytes(dev, code[4], 63), g);
        for (uint32_t j = 1; j <= 3; ++j) EXPECT_EQ(le32(&list[16 * (j - 1) + 8]), code[4 * j]);
        EXPECT_TRUE(DataSpareOk(list, 2048));
        const auto bl = TargetView(test::PageBytes(dev, code[8], 0), g);
        for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(le32(&bl[4 * m]), code[9 + m]);
        EXPECT_TRUE(DataSpareOk(bl, 2048));
        const uint32_t hb[2] = {uint32_t(256 - g0.size()), uint32_t(256 - g1.size())};
        for (uint32_t r = 0; r < 2; ++r) {
            const auto h = TargetView(test::PageBytes(dev, r == 0 ? g0[0] : g1[0], 0), g);
            EXPECT_EQ(le32(&h[64]), hb[r] + 12);
            EXPECT_EQ(le32(&h[320]), hb[r] + 12);
            EXPECT_TRUE(HeaderSpareOk(h, 2048, hb[r] + 12));
        }
        EXPECT_EQ(test::PageBytes(dev, g0[3], 5), test::ImagePage(img, 22, 5));
        EXPECT_EQ(test::PageBytes(dev, g1[2], 5), test::ImagePage(img, 27, 5));
        EXPECT_EQ(test::PageBytes(dev, code[15], 5), test::ImagePage(img, 15, 5));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
