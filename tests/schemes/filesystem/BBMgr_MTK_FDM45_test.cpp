#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"
#include "mtk_reader.h"

namespace {
using namespace skiptest;
using namespace mtktest;

const char* const kFile = "..\\BBMgr_MTK_FDM45";

struct Part45 {
    uint32_t start, size, code_flag, mrflag, max_blocks;
};

void SetParts(SchemeDriver& d, std::vector<Part45> parts, uint32_t feature_set,
              uint32_t version = 1) {
    parts.resize(16, {0xFFFFFFFF, 0, 1, 0, 0});
    for (int i = 0; i < 16; ++i) {
        const std::string p = "MTK Partition " + std::to_string(i + 1) + " ";
        d.host().SetFeature(p + "Start", parts[i].start);
        d.host().SetFeature(p + "Size", parts[i].size);
        d.host().SetFeature(p + "CodeFlag", parts[i].code_flag);
        d.host().SetFeature(p + "MRFlag", parts[i].mrflag);
        d.host().SetFeature(p + "Max blocks", parts[i].max_blocks);
    }
    d.host().SetFeature("Version", version);
    d.host().SetFeature("Feature set", feature_set);
}

// Partitions 3, 4 and 5 (indices 2-4) with Max blocks 0, 40 and 0.
const std::vector<Part45> kFota = {
    {0, 2, 1, 0, 0}, {2, 2, 1, 1, 0}, {4, 4, 1, 1, 0}, {8, 4, 1, 2, 40}, {12, 4, 1, 0, 0}};

// Feature set fs, bad blocks on DUT 0, constructed and powered up.
void PowerUp(SchemeDriver& d, uint32_t fs, std::vector<uint32_t> bad) {
    d.params().image_blocks = 200;
    SetParts(d, kFota, fs);
    d.SetBadBlocks(0, std::move(bad));
    d.Construct(0x9D);
    ASSERT_EQ(d.PowerUp(), 0);
}

std::vector<uint8_t> SchemePage(SchemeDriver& d, int dut, uint32_t block, uint32_t page,
                                BadBlockMgr::DATA_MODE_E& mode) {
    const Geometry& g = d.geometry();
    std::vector<uint8_t> window(g.PageBytes(), 0xA5);
    ImagePageInfo info{window.data(), window.data() + window.size() - 1,
                       uint32_t((block * g.pages_per_blk + page) * g.PageBytes()), block, 1};
    uint8_t* data[4] = {};
    d.scheme()->PageDataGet(block, page, mode, data, info);
    return TargetView(std::vector<uint8_t>(data[dut], data[dut] + g.PageBytes()), g);
}

TEST(MTK_FDM45, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x9D, "MTK NAND FDM 4.5", kFile);
}

// Everything below partition 4 skips from block 0; partition 4 starts after
// partition 3's last physical block, partition 5 forty blocks after partition
// 4's first, whatever the bad blocks between.
TEST(MTK_FDM45, FotaLayoutPlacesManagedPartitionsInTheirReservations) {
    SchemeDriver d;
    PowerUp(d, 0, {5, 9, 50});
    const uint32_t want[16] = {0, 1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 51, 52, 53, 54};
    for (uint32_t l = 0; l < 16; ++l) {
        EXPECT_EQ(Translate(d, l)[0], want[l]) << l;
        EXPECT_EQ(Translate(d, l)[1], l < 12 ? l : 8 + 40 + l - 12) << l;
    }
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 16));
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 150));
}

// The FOTA super block: the list header page keeps the image's spare, the
// space page carries counts, ranges, the 0xFF gap and the checksum, the list
// page starts at partition 3 with ENFB and RESB tags and a 32-bit count.
TEST(MTK_FDM45, FotaSuperBlockPages) {
    SchemeDriver d;
    PowerUp(d, 0, {5, 9, 50});
    BadBlockMgr::DATA_MODE_E mode;
    const auto h = SchemePage(d, 0, 2, 0, mode);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(h[31], 0xA5);
    EXPECT_TRUE(std::all_of(h.begin() + 2048, h.end(), [](uint8_t b) { return b == 0xA5; }));

    const auto s = SchemePage(d, 0, 2, 1, mode);
    EXPECT_EQ(le32(&s[0]), 0xA5A5A5A5u);
    EXPECT_EQ(le32(&s[4]), 3u);
    const uint32_t rec[3][3] = {{4, 8, 8}, {10, 13, 49}, {51, 54, 54}};
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(le32(&s[8 + 12 * j + 4 * v]), rec[j][v]);
    for (uint32_t i = 8 + 36; i < 128; ++i) EXPECT_EQ(s[i], 0) << i;
    for (uint32_t i = 128; i < 144; ++i) EXPECT_EQ(s[i], 0xFF) << i;
    for (uint32_t i = 144; i < 268; ++i) EXPECT_EQ(s[i], 0) << i;
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += le32(&s[4 * w]);
    EXPECT_EQ(le32(&s[268]), sum);
    EXPECT_TRUE(DataSpareOk(s, 2048));

    const auto l = SchemePage(d, 0, 2, 2, mode);
    const uint32_t starts[3] = {4, 10, 51};
    for (uint32_t j = 2; j <= 11; ++j) {
        const uint8_t* r = &l[16 * (j - 2)];
        EXPECT_EQ(le32(r + 8), j < 5 ? starts[j - 2] : 0u) << j;
    }
    EXPECT_EQ(std::string(&l[12], &l[16]), "ENFB");
    EXPECT_EQ(std::string(&l[16 + 12], &l[16 + 16]), "RESB");
    EXPECT_EQ(le32(&l[160]), 3u);
    EXPECT_TRUE(DataSpareOk(l, 2048));
}

// With bit 0 set the code area skips as in the File Trans layout and the
// list page (last page of partition 2's start block) counts in 32 bits.
TEST(MTK_FDM45, FileTransLayoutWithBit0Set) {
    SchemeDriver d;
    PowerUp(d, 1, {5, 9, 50});
    for (uint32_t l = 0; l < 16; ++l) EXPECT_EQ(Translate(d, l)[0], l + (l >= 5) + (l >= 8)) << l;
    BadBlockMgr::DATA_MODE_E mode;
    const auto l = SchemePage(d, 0, 2, 63, mode);
    EXPECT_EQ(le32(&l[8]), 2u);                                        // partition 2 at block 2
    EXPECT_EQ(le32(&l[16 + 8]), 4u);                                   // partition 3 at block 4
    EXPECT_EQ(std::string(&l[2 * 16 + 12], &l[2 * 16 + 16]), "RESB");  // partition 4
    EXPECT_EQ(le32(&l[160]), 4u);
}

// Version 2: the two half-sector codes in each sector's slot, no checksum.
TEST(MTK_FDM45, VersionTwoWritesTheHalfSectorCodes) {
    SchemeDriver d;
    d.params().image_blocks = 200;
    SetParts(d, kFota, 0, 2);
    d.Construct(0x9D);
    ASSERT_EQ(d.PowerUp(), 0);
    BadBlockMgr::DATA_MODE_E mode;
    const auto l = SchemePage(d, 3, 2, 2, mode);
    EXPECT_TRUE(Ver2SpareOk(l, 2048));
    EXPECT_EQ(l[2048 + 62], 0xA5);
    EXPECT_EQ(l[2048 + 63], 0xA5);
}

// A reservation too small for its partition refuses the socket instead of
// handing the next partition's blocks out twice.
TEST(MTK_FDM45, RefusesAPartitionPastItsReservation) {
    SchemeDriver d;
    d.params().image_blocks = 200;
    std::vector<Part45> parts = kFota;
    parts[3].max_blocks = 4;
    SetParts(d, parts, 0);
    d.SetBadBlocks(2, {9});
    d.Construct(0x9D);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Partition 4 runs past its reserved blocks on DUT2 \n"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x4);
}

TEST(MTK_FDM45, MissingFeaturesAreNamed) {
    for (const char* name : {"MTK Partition 2 Max blocks", "Feature set", "Version"}) {
        SchemeDriver d;
        d.params().image_blocks = 200;
        SetParts(d, kFota, 0);
        d.host().ClearFeature(name);
        ExpectError(Raised([&] { d.Construct(0x9D); }), 553, kFile,
                    ("Missing parameter: " + std::string(name)).c_str());
    }
}

}  // namespace
