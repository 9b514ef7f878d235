#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "fs_engine_job.h"
#include "include/byteorder.h"
#include "mtk_reader.h"
#include "support/engine_fixture.h"
#include "support/engine_ops.h"

namespace {
using namespace skiptest;
using namespace mtktest;

const char* const kFile = "..\\BBMgr_MTK_YXQ";

struct YPart {
    uint32_t start, size, attr, max_blks;
};

using Features = std::map<std::string, uint32_t>;

Features Layout(uint32_t feature_set, uint32_t fmd, const std::vector<YPart>& parts) {
    Features f;
    f["Feature set"] = feature_set;
    f["FMD Version"] = fmd;
    f["ECC Version"] = 1;
    f["Max Partitions"] = uint32_t(parts.size());
    f["FielSystem Start Block"] = 0xFFFFFFFF;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string p = "MTK Partition " + std::to_string(i) + " ";
        f[p + "Start"] = parts[i].start;
        f[p + "Size"] = parts[i].size;
        f[p + "Attribute"] = parts[i].attr;
        f[p + "Max Blks"] = parts[i].max_blks;
    }
    return f;
}

void Apply(SchemeDriver& d, const Features& f) {
    for (const auto& [name, value] : f) d.host().SetFeature(name, value);
}

// A little-endian value as the target reads it from the image.
void PutWord(std::vector<uint8_t>& img, uint64_t off, uint32_t v, const Geometry& g) {
    uint8_t b[4];
    put_le32(b, v);
    if (g.WordBytes() == 2) std::swap(b[0], b[1]), std::swap(b[2], b[3]);
    std::copy(b, b + 4, img.begin() + long(off));
}

std::vector<uint8_t> PatternImage(const Geometry& g, uint32_t blocks) {
    std::vector<uint8_t> img(size_t(blocks) * g.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = SchemeDriver::ImageByte(i);
    return img;
}

TEST(MTK_YXQ, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xB2, "MTK YXQ/JX4/PD7 Style", kFile);
}

// ---- FMD 4 code area ---------------------------------------------------

struct CodeCase {
    const char* name;
    uint32_t feature_set;
    std::vector<YPart> parts;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> want;  // logical -> physical
};

// Format 3 maps the first partition's start onto block 0 and skips from
// there; format 2 gives the partitions from the first with Max Blks their
// reservations; format 1 leaves five blocks free in front of partition 3.
TEST(MTK_YXQ, PlacesTheCodeAreaByFormat) {
    const std::vector<YPart> f3 = {{2, 3, 0, 0}, {5, 3, 0, 0}};
    const std::vector<YPart> f2 = {{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 2, 0, 10}, {6, 2, 0, 0}};
    const std::vector<YPart> f1 = {{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}};
    const CodeCase cases[] = {
        {"F=3 with S0 = 2: logical 2 at physical 0", 3, f3, {}, {{2, 0}, {3, 1}, {7, 5}}},
        {"F=3 steps over a bad block", 3, f3, {1}, {{2, 0}, {3, 2}, {7, 6}}},
        {"F=2: partition 3 starts 10 blocks after partition 2's first",
         2,
         f2,
         {4},
         {{1, 0}, {3, 2}, {4, 3}, {5, 5}, {6, 13}, {7, 14}}},
        {"F=1: partition 3 at p + 6", 1, f1, {}, {{4, 3}, {5, 9}, {6, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        d.MakeImage(20);
        Features f = Layout(c.feature_set, 0x400, c.parts);
        if (c.feature_set == 1) f["Ex-Header Block"] = 2 | 3u << 16;
        Apply(d, f);
        d.SetBadBlocks(1, c.bad);
        d.Construct(0xB2);
        ASSERT_EQ(d.PowerUp(), 0);
        for (const auto& [l, p] : c.want) EXPECT_EQ(Translate(d, l)[1], p) << l;
        for (uint32_t b = 0; b < c.parts[0].start; ++b)
            EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << b;
        d.Program();
        EXPECT_TRUE(d.flags().clean());
    }
}

// ---- FMD 4 file system ---------------------------------------------------

// Code partitions at 2..9 (physical 0..7), a file system of three data blocks
// at logical 10 placed in the region at physical 20, its header at logical
// 13, the count and pattern table behind the template page of block 14.
struct Fmd4 {
    SchemeDriver d;
    std::vector<uint8_t> img;
    explicit Fmd4(const std::vector<uint32_t>& bad) {
        const Geometry& g = d.geometry();
        img = PatternImage(g, 15);
        const uint64_t table = 14ull * g.BlockBytes() + g.PageBytes();
        PutWord(img, table, 3, g);
        for (uint32_t k = 0; k < 3; ++k) PutWord(img, table + 4 + 4 * k, k, g);
        d.SetImage(img);
        d.params().image_blocks = 15;
        Features f = Layout(3, 0x400, {{2, 4, 0, 0}, {6, 4, 0, 0}});
        f["FielSystem Start Block"] = 10;
        f["FielSystem Start Physical Block"] = 20;
        f["FileSystem Physical number of Blocks"] = 256;
        f["Map Table Offset"] = uint32_t(table);
        Apply(d, f);
        d.SetBadBlocks(2, bad);
        d.Construct(0xB2);
    }
};

TEST(MTK_YXQ, Fmd4RegionsStartOnTheirPhysicalBlock) {
    Fmd4 w({20, 22});
    ASSERT_EQ(w.d.PowerUp(), 0);
    EXPECT_EQ(Translate(w.d, 13)[0], 20u);
    EXPECT_EQ(Translate(w.d, 13)[2], 21u) << "the region's first good block heads it";
    EXPECT_EQ(Translate(w.d, 10)[2], 23u);
    EXPECT_EQ(Translate(w.d, 12)[2], 25u);
    EXPECT_FALSE(w.d.host().Committed(SECTOR_LIST_PROGRAM, 14));
    w.d.Program();
    EXPECT_TRUE(w.d.flags().clean());
    const Geometry& g = w.d.geometry();
    const auto tmpl =
        TargetView(std::vector<uint8_t>(w.img.begin() + long(14 * g.BlockBytes()),
                                        w.img.begin() + long(14 * g.BlockBytes() + g.PageBytes())),
                   g);
    for (int n : {0, 2}) {
        const auto h = TargetView(w.d.RawPage(n, Translate(w.d, 13)[n], 0), g);
        const uint32_t v = (n == 2 ? 2 : 0) + 12;
        EXPECT_EQ(le32(&h[64]), v);
        EXPECT_EQ(le32(&h[320]), v);
        EXPECT_EQ(h[100], tmpl[100]) << "the header is built on the template page";
        EXPECT_TRUE(HeaderSpareOk(h, 2048, v, 4));
    }
}

// ---- FMD 5 -------------------------------------------------------------

// Partition 0 at 1..2, partition 1 at 3..4 (attribute ENFB), the map table in
// block 0 (entry i = physical block i, behind the count 6 of the disk's
// blocks), one region at logical 5: descriptor block 5, mapping table 6, data
// blocks 7..10 on list entries 20..23 of groups 0, 1, 0, 1, reserved entries
// 30..35 alternating groups 0 and 1.
constexpr uint32_t kTable = 32;
Features Fmd5Features() {
    Features f = Layout(3, 0x500, {{1, 2, 0, 0}, {3, 2, 1, 0}});
    f["FielSystem Start Block"] = 5;
    f["Map Table Offset"] = 0;
    return f;
}

std::vector<uint8_t> Fmd5Image(const Geometry& g, std::vector<uint8_t> img = {}) {
    if (img.empty()) img = PatternImage(g, 12);
    PutWord(img, 0, 6, g);
    for (uint32_t i = 0; i < 40; ++i) PutWord(img, 4 + 4 * i, i, g);
    const uint64_t d = 5ull * g.BlockBytes();
    const uint32_t desc[8] = {1, 2, 10, 4, 0, 4, 0, kTable};
    for (uint32_t w = 0; w < 8; ++w) PutWord(img, d + 4 * w, desc[w], g);
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t block = k < 4 ? 20 + k : 30 + (k - 4);
        PutWord(img, d + 48 + 4 * k, block << 8 | (k % 2), g);
    }
    return img;
}

using Patches = std::vector<std::pair<uint32_t, uint16_t>>;

// The mapping table on a device: the image's entries but those of the
// replaced data blocks (slots) and of the groups that supplied them (next).
void ExpectMappingTable(const std::vector<uint8_t>& device, const std::vector<uint8_t>& image,
                        const Patches& slots, const Patches& next) {
    const auto t = ReadMappingTable(device, kTable, 4, 2);
    const auto untouched = ReadMappingTable(image, kTable, 4, 2);
    auto want = [](uint16_t v, const Patches& p, uint32_t k) {
        for (const auto& [i, s] : p)
            if (i == k) v = s;
        return v;
    };
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.slot[i], want(untouched.slot[i], slots, i)) << i;
    for (uint32_t g = 0; g < 2; ++g) EXPECT_EQ(t.next[g], want(untouched.next[g], next, g)) << g;
}

struct Fmd5Case {
    const char* name;
    std::vector<uint32_t> bad;
    uint32_t data_block[4];  // physical blocks of logical 7..10
    Patches slots, next;     // data index -> slot, group -> next slot
};

// A bad data block takes its group's next reserved entry; the mapping-table
// page carries its slot at entry i and the group's next slot in the table's
// last 16 bytes; a bad candidate is consumed and the last record decides.
TEST(MTK_YXQ, Fmd5ReplacesBadDataBlocksFromTheirGroup) {
    const Fmd5Case cases[] = {
        {"no bad block: no record", {}, {20, 21, 22, 23}, {}, {}},
        {"bad group-0 data block takes entry 4", {22}, {20, 21, 30, 23}, {{2, 2}}, {{0, 3}}},
        {"its first candidate bad as well", {22, 30}, {20, 21, 32, 23}, {{2, 3}}, {{0, 4}}},
        {"a group-1 block takes entry 5", {21}, {20, 31, 22, 23}, {{1, 2}}, {{1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        const Geometry& g = d.geometry();
        const auto img = Fmd5Image(g);
        d.SetImage(img);
        d.params().image_blocks = 12;
        Apply(d, Fmd5Features());
        d.SetBadBlocks(1, c.bad);
        d.Construct(0xB2);
        ASSERT_EQ(d.PowerUp(), 0);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Translate(d, 7 + i)[1], c.data_block[i]) << i;
        EXPECT_EQ(Translate(d, 6)[1], 34u) << "the last good group-0 entry";
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 5));
        d.Program(0, 11);
        EXPECT_TRUE(d.flags().clean());
        const auto view = TargetView(d.RawPage(1, 34, 0), g);
        const auto image =
            TargetView(std::vector<uint8_t>(img.begin() + long(6 * g.BlockBytes()),
                                            img.begin() + long(6 * g.BlockBytes() + g.PageBytes())),
                       g);
        ExpectMappingTable(view, image, c.slots, c.next);
        EXPECT_TRUE(HeaderSpareOk(view, 2048, le32(&image[2048 + 4]), 4));
    }
}

// Code blocks follow the map table from the entry after partition 0's last
// block, stepping over bad entries; the list page and the boot page carry
// the map-table index and the physical block.
TEST(MTK_YXQ, Fmd5CodeBlocksFollowTheMapTable) {
    SchemeDriver d;
    const Geometry& g = d.geometry();
    d.SetImage(Fmd5Image(g));
    d.params().image_blocks = 12;
    Apply(d, Fmd5Features());
    d.SetBadBlocks(3, {2});
    d.Construct(0xB2);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 3)[0], 2u);
    EXPECT_EQ(Translate(d, 3)[3], 3u);
    EXPECT_EQ(Translate(d, 4)[3], 4u);
    d.Program(0, 11);
    EXPECT_TRUE(d.flags().clean());
    const auto list = TargetView(d.RawPage(3, 3, 63), g);
    EXPECT_EQ(le32(&list[8]), 3u) << "partition 1's first map-table index";
    EXPECT_EQ(std::string(&list[12], &list[16]), "ENFB");
    EXPECT_EQ(le32(&list[160]), 1u);
    EXPECT_TRUE(DataSpareOk(list, 2048));
    const auto boot = TargetView(d.RawPage(3, 0, 0), g);
    EXPECT_EQ(le16(&boot[50]), 1u);
    EXPECT_EQ(le16(&boot[52]), 0u);
    EXPECT_TRUE(DataSpareOk(boot, 2048));
}

// ---- refusals ------------------------------------------------------------

struct Refusal {
    const char* name;
    std::map<std::string, uint32_t> change;
    uint32_t code;
    const char* msg;
    bool fmd5 = false;
    uint32_t desc_word = 99, desc_value = 0;
};

TEST(MTK_YXQ, RefusesSettingsAndImagesItCannotFollow) {
    const Refusal cases[] = {
        {"no partitions",
         {{"Max Partitions", 0}},
         553,
         "Image Error: Number of Partitions set to 0."},
        {"more partitions than the tables hold",
         {{"Max Partitions", 17}},
         553,
         "Parameter out of range: Max Partitions"},
        {"format 0 maps no code block",
         {{"Feature set", 0}},
         553,
         "Parameter out of range: Feature set"},
        {"a start past the device",
         {{"MTK Partition 1 Start", 3000}},
         553,
         "Partition Address exceeds device size."},
        {"partitions overlapping",
         {{"MTK Partition 1 Start", 2}},
         553,
         "Parameter out of range: MTK Partition 1 Start"},
        {"format 2 without its FOTA partition",
         {{"Feature set", 2}, {"Max Partitions", 1}},
         553,
         "Parameter out of range: MTK Partition 0 Start"},
        {"an FMD 4 template page before the image",
         {{"FMD Version", 0x400},
          {"FielSystem Start Physical Block", 20},
          {"FileSystem Physical number of Blocks", 256}},
         553,
         "Parameter out of range: Map Table Offset",
         true},
        {"FMD 4 regions past the device",
         {{"FMD Version", 0x400},
          {"FielSystem Start Physical Block", 1900},
          {"FileSystem Physical number of Blocks", 256}},
         553,
         "Parameter out of range: FileSystem Physical number of Blocks",
         true},
        {"no groups", {}, 41, nullptr, true, 1, 0},
        {"more groups than the table holds", {}, 41, nullptr, true, 1, 9},
        {"an erased descriptor", {}, 41, nullptr, true, 0, 0xFFFFFFFF},
        {"a table too short for the data entries", {}, 41, nullptr, true, 7, 20},
        {"a list past the descriptor's blocks", {}, 41, nullptr, true, 2, 40000},
        {"a disk longer than the image", {{"FielSystem Start Block", 8}}, 41, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        const Geometry& g = d.geometry();
        auto img = Fmd5Image(g);
        if (c.desc_word < 8) PutWord(img, 5ull * g.BlockBytes() + 4 * c.desc_word, c.desc_value, g);
        d.SetImage(img);
        d.params().image_blocks = 12;
        Features f = c.fmd5 ? Fmd5Features() : Layout(3, 0x400, {{1, 2, 0, 0}, {3, 2, 1, 0}});
        for (const auto& [k, v] : c.change) f[k] = v;
        Apply(d, f);
        ExpectError(Raised([&] { d.Construct(0xB2); }), c.code, kFile, c.msg);
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 0))
            << "no selection made before the check";
    }
}

// Every feature but "Max Partitions" counts as 0 when missing; without it
// there are no partitions.
TEST(MTK_YXQ, MissingMaxPartitionsMeansNoPartitions) {
    SchemeDriver d;
    d.MakeImage(20);
    Apply(d, Layout(3, 0x400, {{1, 2, 0, 0}, {3, 2, 1, 0}}));
    d.host().ClearFeature("Max Partitions");
    ExpectError(Raised([&] { d.Construct(0xB2); }), 553, kFile,
                "Image Error: Number of Partitions set to 0.");
}

TEST(MTK_YXQ, UImageMustBeTheLastCodePartition) {
    SchemeDriver d;
    d.MakeImage(20);
    Features f = Layout(1, 0x400, {{1, 1, 0, 0}, {2, 2, 0x10, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}});
    f["Ex-Header Block"] = 2;
    Apply(d, f);
    ExpectError(Raised([&] { d.Construct(0xB2); }), 553, kFile,
                "U-Image is not the last code image");
}

// A socket whose reserved entries run out is refused, not placed on a bad
// block.
TEST(MTK_YXQ, Fmd5RefusesASocketWhoseGroupRunsOut) {
    SchemeDriver d;
    d.SetImage(Fmd5Image(d.geometry()));
    d.params().image_blocks = 12;
    Apply(d, Fmd5Features());
    d.SetBadBlocks(2, {20, 30, 32, 34});
    d.Construct(0xB2);
    EXPECT_EQ(d.PowerUp(), 0);
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x4);
    EXPECT_TRUE(LogHas(d, "Found too many bad blocks on DUT2, Can not replace FS block 7 \n"));
}

}  // namespace

namespace {
using namespace skiptest;
using namespace mtktest;

std::vector<uint8_t> ImageView(const std::vector<uint8_t>& img, const Geometry& g, uint32_t block,
                               uint32_t page) {
    const size_t at = size_t(block) * g.BlockBytes() + size_t(page) * g.PageBytes();
    return TargetView(
        std::vector<uint8_t>(img.begin() + long(at), img.begin() + long(at + g.PageBytes())), g);
}

// Format 2: the FOTA super block in partition 1's start block (list header,
// space and list pages), block lists from partition 3.
TEST(MTK_YXQ, Format2FotaSuperBlock) {
    SchemeDriver d;
    const Geometry& g = d.geometry();
    d.MakeImage(30);
    Apply(d, Layout(2, 0x400,
                    {{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 2, 2, 0}, {5, 3, 1 | 8, 10}, {20, 2, 0, 0}}));
    d.SetBadBlocks(1, {3});
    d.Construct(0xB2);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    ASSERT_TRUE(d.flags().clean());
    std::vector<uint8_t> img(size_t(30) * g.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = SchemeDriver::ImageByte(i);
    // DUT 0 has no bad block, DUT 1 loses block 3.
    const uint32_t space[2][3][3] = {{{2, 3, 3}, {4, 6, 13}, {14, 15, 15}},
                                     {{2, 4, 4}, {5, 7, 14}, {15, 16, 16}}};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const uint32_t fota = Translate(d, 2)[n];
        const auto h = TargetView(d.RawPage(n, fota, 0), g);
        const auto hi = ImageView(img, g, 2, 0);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
        EXPECT_EQ(h[31], hi[31]);
        EXPECT_TRUE(std::equal(h.begin() + 2048, h.end(), hi.begin() + 2048))
            << "the list header page keeps the image's spare";

        const auto sv = TargetView(d.RawPage(n, fota, 1), g);
        const SpacePage s = ReadSpacePage(sv);
        EXPECT_EQ(le32(&sv[0]), le32(&ImageView(img, g, 2, 1)[0]));
        EXPECT_EQ(s.count, 3u);
        for (uint32_t j = 0; j < 14; ++j)
            for (uint32_t v = 0; v < 3; ++v)
                EXPECT_EQ(s.records[j][v], j < 3 ? space[n][j][v] : 0u) << j << " " << v;
        EXPECT_TRUE(std::all_of(s.gap.begin(), s.gap.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(s.sum_ok);
        EXPECT_TRUE(DataSpareOk(sv, 2048));

        const auto l = TargetView(d.RawPage(n, fota, 2), g);
        EXPECT_EQ(le32(&l[8]), space[n][1][0]) << "bit 3: partition 3's start in record 2's field";
        EXPECT_EQ(std::string(&l[12], &l[16]), "RESB");
        EXPECT_EQ(le32(&l[16 + 8]), space[n][1][0]);
        EXPECT_EQ(std::string(&l[16 + 12], &l[16 + 16]), "ENFB");
        EXPECT_EQ(le32(&l[32 + 8]), space[n][2][0]);
        for (uint32_t j = 3; j < 10; ++j) EXPECT_EQ(le32(&l[16 * j + 8]), 0u) << j;
        EXPECT_EQ(le32(&l[160]), 3u);
        EXPECT_TRUE(DataSpareOk(l, 2048));

        const auto b = TargetView(d.RawPage(n, Translate(d, 5)[n], 0), g);
        EXPECT_EQ(le32(&b[0]), Translate(d, 6)[n]);
        EXPECT_EQ(le32(&b[4]), Translate(d, 7)[n]);
        EXPECT_TRUE(DataSpareOk(b, 2048));
    }
}

// Format 1 with a U-image as the last code partition: the list page stops one
// partition earlier, the space page carries the U-image's blocks in the gap,
// the ex-header (here across a page end) carries partition 1's blocks and the
// boot page's chunks are XORed with the ex-header's words.
TEST(MTK_YXQ, Format1ExHeaderAndUImage) {
    SchemeDriver d;
    const Geometry& g = d.geometry();
    d.MakeImage(20);
    Features f =
        Layout(1, 0x400, {{1, 1, 0, 0}, {2, 3, 0, 0}, {5, 1, 0, 0}, {6, 2, 1, 0}, {8, 2, 0x10, 0}});
    f["Ex-Header Block"] = 2 | 3u << 16;
    f["Ex-Header Addr"] = 2048 - 32;
    Apply(d, f);
    d.Construct(0xB2);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    ASSERT_TRUE(d.flags().clean());
    std::vector<uint8_t> img(size_t(20) * g.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = SchemeDriver::ImageByte(i);
    const int n = 0;
    EXPECT_EQ(Translate(d, 5)[n], 4u);
    EXPECT_EQ(Translate(d, 6)[n], 10u) << "five blocks left free in front of partition 3";

    const auto l = TargetView(d.RawPage(n, 4, 2), g);
    EXPECT_EQ(le32(&l[8]), 0u) << "record 2 is not written in format 1";
    EXPECT_EQ(le32(&l[16 + 8]), 10u);
    EXPECT_EQ(std::string(&l[16 + 12], &l[16 + 16]), "ENFB");
    EXPECT_EQ(le32(&l[32 + 8]), 0u) << "the U-image has no record";
    EXPECT_EQ(le32(&l[160]), 2u);

    const SpacePage s = ReadSpacePage(TargetView(d.RawPage(n, 4, 1), g));
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.records[0], (std::array<uint32_t, 3>{10, 11, 11}));
    EXPECT_EQ(s.records[1], (std::array<uint32_t, 3>{0, 0, 0})) << "the U-image has no record";
    EXPECT_EQ(le32(&s.gap[0]), 12u);
    EXPECT_EQ(le32(&s.gap[4]), 13u);
    for (uint32_t i = 8; i < 16; ++i) EXPECT_EQ(s.gap[i], 0xFF) << i;
    EXPECT_TRUE(s.sum_ok);

    for (uint32_t blk : {1u, 2u}) {  // logical 2 and 3
        const auto p0 = TargetView(d.RawPage(n, blk, 0), g);
        const auto p1 = TargetView(d.RawPage(n, blk, 1), g);
        std::vector<uint8_t> ex(p0.begin() + 2016, p0.begin() + 2048);
        ex.insert(ex.end(), p1.begin(), p1.begin() + 96);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(le32(&ex[32 + 8 * i]), 1 + i) << i;
        EXPECT_EQ(le32(&ex[108]), 3u);
        const auto im = ImageView(img, g, 2, 1);
        EXPECT_EQ(ex[36], im[4]) << "other bytes as in the image";
        EXPECT_TRUE(DataSpareOk(p1, 2048));
        if (blk == 1) {
            uint32_t x = 0;
            for (uint32_t w = 0; w < 32; ++w) x ^= le32(&ex[4 * w]);
            const auto boot = TargetView(d.RawPage(n, 0, 0), g);
            const auto bi = ImageView(img, g, 1, 0);
            for (uint32_t k = 0; k < 8; ++k) {
                EXPECT_EQ(le32(&boot[64 * k + 24]), le32(&bi[64 * k + 24]) ^ x) << k;
                EXPECT_EQ(le16(&boot[64 * k + 50]), 0u) << "partition 1 starts at S0 + 1";
            }
        }
    }
}

}  // namespace

namespace {
using namespace skiptest;
using namespace mtktest;

// A whole FMD 5 job on the simulated board, each socket with its own bad
// blocks: every device holds its own boot page, list page and mapping table
// (slots and next slots of its replacements) with their spare codes, and the
// data blocks where that socket's replacements put them.
TEST(MTK_YXQOnTheEngine, WritesEachSocketsMappingTableAndListPage) {
    const uint32_t blocks = 64;
    const std::vector<uint32_t> bad[4] = {{}, {22}, {22, 30}, {2, 21}};
    auto rig_p = fstest::JobRig(blocks, 8, 0xB2, Fmd5Features(), bad);
    test::EngineRig& rig = *rig_p;
    const Geometry g = Geometry::ThisDevice(blocks);
    const auto img = Fmd5Image(g, test::JobImage(12, 5));
    fstest::ProgramAndVerify(rig, img, 12);
    if (HasFatalFailure()) return;
    // Physical blocks of logical 7..10, the list page's index of partition
    // 1, and the mapping-table entries each socket's replacements set.
    struct Want {
        uint32_t data[4], part1, part1_index;
        Patches slots, next;
    };
    const Want want[4] = {
        {{20, 21, 22, 23}, 2, 2, {}, {}},
        {{20, 21, 30, 23}, 2, 2, {{2, 2}}, {{0, 3}}},
        {{20, 21, 32, 23}, 2, 2, {{2, 3}}, {{0, 4}}},
        {{20, 31, 22, 23}, 3, 3, {{1, 2}}, {{1, 3}}},
    };
    const auto table_image = TargetView(test::ImagePage(img, 6, 0), g);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const Want& w = want[n];
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(test::PageBytes(dev, w.data[i], 3), test::ImagePage(img, 7 + i, 3)) << i;

        const auto view = TargetView(test::PageBytes(dev, 34, 0), g);
        ExpectMappingTable(view, table_image, w.slots, w.next);
        EXPECT_TRUE(HeaderSpareOk(view, 2048, le32(&table_image[2048 + 4]), 4));
        EXPECT_EQ(test::PageBytes(dev, 34, 1), test::ImagePage(img, 6, 1));

        const auto raw_list = test::PageBytes(dev, w.part1, 63);
        EXPECT_EQ(std::string(&raw_list[12], &raw_list[16]), "NEBF")
            << "tags written on the target's view of a 16-bit bus";
        const auto list = TargetView(raw_list, g);
        EXPECT_EQ(le32(&list[8]), w.part1_index);
        EXPECT_EQ(le32(&list[160]), 1u);
        EXPECT_TRUE(DataSpareOk(list, 2048));

        const auto boot = TargetView(test::PageBytes(dev, 0, 0), g);
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(le16(&boot[64 * k + 50]), 1u) << "logical 2 on physical 1";
            EXPECT_EQ(le16(&boot[64 * k + 52]), 0u);
        }
        EXPECT_TRUE(DataSpareOk(boot, 2048));
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {
using namespace skiptest;
using namespace mtktest;

// A map table or block list that names one block twice would place two
// logical blocks on it: every socket is refused instead.
TEST(MTK_YXQ, RefusesSocketsWhereTwoBlocksShareOne) {
    struct Case {
        const char* name;
        uint64_t word;  // image offset in block units of the word changed
        uint32_t value;
    };
    const Geometry g = Geometry::ThisDevice();
    const Case cases[] = {
        {"map-table entry 3 repeats entry 2", 4 + 4 * 3, 2},
        {"a data block on partition 1's block", 5ull * g.BlockBytes() + 48, 3u << 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d;
        auto img = Fmd5Image(g);
        PutWord(img, c.word, c.value, g);
        d.SetImage(img);
        d.params().image_blocks = 12;
        Apply(d, Fmd5Features());
        d.Construct(0xB2);
        EXPECT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(d.host().MisCompares().size(), 4u);
        EXPECT_TRUE(LogHas(d, "Block " + std::to_string(c.value >> (c.value > 255 ? 8 : 0)) +
                                  " placed twice or on a bad block on DUT4 \n"));
    }
}

}  // namespace

namespace {
using namespace skiptest;
using namespace mtktest;

// Format 1 under FMD 5: the file-system partitions (attribute bit 2) are the
// disks; the ex-header carries partition 1's map-table index.
TEST(MTK_YXQ, Fmd5Format1TakesItsDisksFromThePartitions) {
    SchemeDriver d;
    const Geometry& g = d.geometry();
    d.SetImage(Fmd5Image(g));
    d.params().image_blocks = 12;
    Features f = Layout(1, 0x500, {{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {5, 6, 4, 0}});
    f["Map Table Offset"] = 0;
    f["Ex-Header Block"] = 2;
    Apply(d, f);
    d.SetBadBlocks(1, {22});
    d.Construct(0xB2);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 2)[1], 1u);
    EXPECT_EQ(Translate(d, 3)[1], 2u);
    EXPECT_EQ(Translate(d, 9)[1], 30u);
    EXPECT_EQ(Translate(d, 6)[1], 34u);
    d.Program(0, 11);
    EXPECT_TRUE(d.flags().clean());
    const auto ex = TargetView(d.RawPage(1, 1, 0), g);
    EXPECT_EQ(le32(&ex[32]), 1u);
    EXPECT_EQ(le32(&ex[108]), 1u);
    const auto t = ReadMappingTable(TargetView(d.RawPage(1, 34, 0), g), kTable, 4, 2);
    EXPECT_EQ(t.slot[2], 2u);
    EXPECT_EQ(t.next[0], 3u);
}

}  // namespace

namespace {
using namespace skiptest;
using namespace mtktest;

// Format 1 has no FMD 4 file system: every socket is refused, none is left
// unmapped.
TEST(MTK_YXQ, Format1RefusesEverySocketUnderFmd4) {
    SchemeDriver d;
    d.MakeImage(20);
    Apply(d, Layout(1, 0x400, {{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {5, 6, 4, 0}}));
    d.Construct(0xB2);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.host().MisCompares().size(), 4u);
    EXPECT_TRUE(LogHas(d, "Format 3 does not use FMD4x \n"));
}

}  // namespace
