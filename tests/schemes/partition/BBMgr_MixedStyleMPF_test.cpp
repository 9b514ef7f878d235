#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nand/nand_device.h"
#include "partition_test_support.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"
#include "support/mtd_bbt_reader.h"
#include "support/word_bytes.h"

namespace {
using namespace skiptest;
using parttest::SetQmpPartition;

const char* const kFile = "..\\BBMgr_MixedStyleMPF";
constexpr uint32_t kId = 0x9C;

// The map page as a little-endian target reads it off the 16-bit bus: 528-byte
// chunks of 512 data and 16 spare bytes, the pattern at spare byte 2.
const mtdbbt::PageFormat kFormat{2048, 64, 512, 16, true};
const mtdbbt::Descriptor kMain{"Bbt0", 2, -1};
const mtdbbt::Descriptor kMirror{"1tbB", 2, -1};

// The swapped view of a raw page and the naive check of every chunk's code.
bool ChunksValid(const std::vector<uint8_t>& raw) {
    const std::vector<uint8_t> v = test::SwapBytePairs(raw);
    for (uint32_t c = 0; c < 4; ++c)
        if (!mtdbbt::Rs10ChunkValid(&v[528 * c], &v[528 * c + 518])) return false;
    return true;
}

std::set<uint32_t> Bad(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// A map page as the target reads it: the pattern found, the socket's bad
// blocks, every chunk's code valid.
void ExpectMapPage(const std::vector<uint8_t>& raw, const mtdbbt::Descriptor& d, uint32_t blocks,
                   const std::set<uint32_t>& bad) {
    const mtdbbt::Table t = mtdbbt::Read(raw, blocks, d, kFormat);
    ASSERT_TRUE(t.found) << d.pattern;
    EXPECT_EQ(t.Bad(), bad);
    EXPECT_TRUE(ChunksValid(raw));
}

// 64 blocks: a skip partition for blocks 0-49 and the map partition 60-63,
// whose image blocks are 62 and 63 (style 2) or 60 and 61 (style 3).
void TwoPartitions(SchemeDriver& d, uint32_t mapStyle) {
    SetQmpPartition(d.host(), 1, 0, 59, 50);
    d.host().SetFeature("QMP Partition 1 Style", 1);
    SetQmpPartition(d.host(), 2, 60, 63, 2);
    d.host().SetFeature("QMP Partition 2 Style", mapStyle);
}

TEST(MixedStyleMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(kId, "Mixed style Multiple Partition", kFile);
}

TEST(MixedStyleMPF, ReadsStyleLimitAndPaddingFromTheFeatures) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> features;  // of partition 1
        std::string line;
    } cases[] = {
        {"attribute 0x82 with limit 5 in its upper half",
         {{"Attribute", 0x00050082}},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) NO PADDING style = 0x2, "
         "maxBB = #5 [IN BLOCK]\n"},
        {"attribute low byte 0xFF: skip and the spare room",
         {{"Attribute", 0xFFFF00FF}},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) style = 0x1, maxBB = #6 "
         "[IN BLOCK]\n"},
        {"no style at all: skip",
         {},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) style = 0x1, maxBB = #6 "
         "[IN BLOCK]\n"},
        {"style 0: end - start",
         {{"Style", 0}},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) style = 0x0, maxBB = #9 "
         "[IN BLOCK]\n"},
        {"style 3: end - start - 1",
         {{"Style", 3}},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) style = 0x3, maxBB = #8 "
         "[IN BLOCK]\n"},
        {"style over attribute, maxBB over both",
         {{"Style", 2}, {"Attribute", 0x00050080}, {"maxBB", 1}},
         "start = 0xA, end = 0x13, length = 0x4, (datafile start = #10) style = 0x2, maxBB = #1 "
         "[IN BLOCK]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(2);
        SetQmpPartition(d.host(), 1, 10, 19, 4);
        for (auto [f, v] : c.features) d.host().SetFeature(std::string("QMP Partition 1 ") + f, v);
        d.Construct(kId);
        EXPECT_TRUE(LogHas(d, "Partition#0: " + c.line));
    }
    SchemeDriver d(Geometry::ThisDevice(64));
    SetQmpPartition(d.host(), 1, 10, 10, 1);
    d.host().SetFeature("QMP Partition 1 Style", 3);
    d.Construct(kId);
    EXPECT_TRUE(LogHas(d,
                       "Partition#0: start = 0xA, end = 0xA, length = 0x1, (datafile start = #10) "
                       "style = 0x3, maxBB = #0 [IN BLOCK]\n"));
    EXPECT_TRUE(LogHas(d,
                       "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; "
                       "other, not supportted!\n"));
    EXPECT_TRUE(LogHas(d, "BB Mark Location = #536, m_bbmarkmask = 0xFF00\n"));
    EXPECT_TRUE(LogHas(d,
                       "Warning: Mixed style for 16bit device has not been implemented yet. Only "
                       "support remapping function under 16bit mode.\n"));
}

TEST(MixedStyleMPF, WithoutPartitionsNothingIsProgrammed) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(16);
    d.Construct(kId);
    for (uint32_t b = 0; b < 16; ++b) EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    EXPECT_EQ(d.scheme()->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(d.scheme()->BB_TableGetNumPages(), 0);
    ASSERT_EQ(d.PowerUp(), 0);
    ExpectError(Raised([&] { Translate(d, 3); }), 40, kFile, nullptr, 620);
}

TEST(MixedStyleMPF, RefusesAnEndPastTheDevice) {
    struct Case {
        const char* name;
        uint32_t start, end;
        bool refused;
    } cases[] = {
        {"end above the block count", 10, 100, true},
        // Block 64 is not on a 64-block device either.
        {"end at the block count", 10, 64, true},
        {"the last block", 10, 63, false},
        {"an unused partition's end is not looked at", 0xFFFFFFFFu, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(2);
        SetQmpPartition(d.host(), 2, c.start, c.end, 2);
        if (c.refused)
            ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile,
                        "Partition End Address exceeds device size.", 356);
        else
            EXPECT_NO_THROW(d.Construct(kId));
    }
}

// Layouts that would put two image blocks on one physical block are refused
// before the host's lists are touched.
TEST(MixedStyleMPF, RefusesPartitionsThatAreReversedOverfullOrOverlap) {
    struct Part {
        uint32_t start, end, length, style;
    };
    struct Case {
        const char* name;
        Part a, b;
        const char* refused;  // the feature named, or nullptr
    } cases[] = {
        {"apart", {0, 9, 8, 1}, {10, 19, 8, 2}, nullptr},
        {"end before start", {0, 9, 8, 1}, {41, 11, 10, 2}, "QMP Partition 2 End"},
        {"more image blocks than blocks", {0, 9, 11, 1}, {10, 19, 8, 2}, "QMP Partition 1 Length"},
        {"sharing blocks", {24, 58, 34, 2}, {4, 41, 6, 1}, "QMP Partition 2 Start"},
        {"touching at one block", {0, 10, 8, 1}, {10, 19, 8, 0}, "QMP Partition 2 Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(64);
        int n = 1;
        for (const Part& p : {c.a, c.b}) {
            SetQmpPartition(d.host(), n, p.start, p.end, p.length);
            d.host().SetFeature("QMP Partition " + std::to_string(n) + " Style", p.style);
            ++n;
        }
        if (c.refused) {
            ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile,
                        (std::string("Parameter out of range: ") + c.refused).c_str());
            for (uint32_t b = 0; b < 64; ++b)
                EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << b;
        } else {
            EXPECT_NO_THROW(d.Construct(kId));
        }
    }
}

TEST(MixedStyleMPF, MapPartitionAtTheTopCarriesEachSocketsTable) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    d.params().blk_bad_max = 8;
    TwoPartitions(d, 2);
    const std::vector<uint32_t> bad[4] = {{}, {5, 33, 63}, {40}, {7, 8, 61}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    for (uint32_t b : {50u, 59u, 60u, 61u})
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    for (uint32_t b : {0u, 49u, 62u, 63u}) EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, b));
    EXPECT_EQ(d.scheme()->BB_QueryStyle(), BBMARK_TABLE);
    ASSERT_EQ(d.scheme()->BB_TableGetNumPages(), 2);
    for (int i = 0; i < 2; ++i) {
        int block = -1, page = -1;
        ASSERT_EQ(d.scheme()->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, 62 + i);
        EXPECT_EQ(page, 0);
    }
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());

    // Logical 63 is the main table; on DUT 1, whose block 63 is bad, it goes
    // one block lower and keeps the main pattern.
    const uint32_t top[4] = {63, 62, 63, 63}, next[4] = {62, 61, 62, 62};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ExpectMapPage(d.RawPage(n, top[n], 0), kMain, 64, Bad(bad[n]));
        ExpectMapPage(d.RawPage(n, next[n], 0), kMirror, 64, Bad(bad[n]));
        // The rest of the table block is the image's.
        EXPECT_EQ(d.RawPage(n, top[n], 1), parttest::ImagePageOf(d, 63, 1));
    }
    // On the bus: "Bbt0" pair-swapped at bytes 514-517, the 1 of chunk 1 at
    // byte 1041, the image's byte beside it.
    const auto raw = d.RawPage(0, 63, 0);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 514, raw.begin() + 518),
              (std::vector<uint8_t>{'b', 'B', '0', 't'}));
    EXPECT_EQ(raw[1041], 1);
    EXPECT_EQ(raw[1040], SchemeDriver::ImageByte(63ull * 64 * 2112 + 1040));
    // A socket without bad blocks: every chunk's data 0xFF and their code.
    const std::vector<uint8_t> ffCode = {0x3F, 0x27, 0x56, 0xF5, 0x29,
                                         0xD8, 0x61, 0xD9, 0x9D, 0x14};
    const std::vector<uint8_t> v = test::SwapBytePairs(raw);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(std::vector<uint8_t>(v.begin() + 528 * c + 518, v.begin() + 528 * c + 528),
                  ffCode);
}

TEST(MixedStyleMPF, ProgramJobsSwapBlockZeroWithTheMapBlock) {
    for (HOST_OP_E op : {HOST_OP_PROGRAM, HOST_OP_PROGRAM_VERIFY, HOST_OP_READ_VERIFY}) {
        SCOPED_TRACE(int(op));
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(64);
        TwoPartitions(d, 2);
        d.host().SetHostOp(op);
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        const bool swap = op != HOST_OP_READ_VERIFY;
        EXPECT_EQ(Translate(d, 0),
                  (Phys{swap ? 63u : 0u, swap ? 63u : 0u, swap ? 63u : 0u, swap ? 63u : 0u}));
        EXPECT_EQ(Translate(d, 63)[2], swap ? 0u : 63u);
        if (!swap) continue;
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        // Each block's data still lands in its own block.
        EXPECT_EQ(d.RawPage(0, 0, 3), d.RawPage(0, 0, 3));
        const auto p = d.placement().pages.at({0, 3})[0];
        EXPECT_EQ(p.kind, schemetest::PageSource::BUFFER);
        EXPECT_EQ(d.RawPage(0, 63, 3), parttest::ImagePageOf(d, 63, 3));
        EXPECT_EQ(d.RawPage(0, 0, 3), parttest::ImagePageOf(d, 0, 3));
        EXPECT_TRUE(mtdbbt::Read(d.RawPage(0, 63, 0), 64, kMain, kFormat).found);
    }
}

TEST(MixedStyleMPF, NoSwapWhenBlockZeroLiesInNoPartition) {
    // Block 0 is deselected, so the engine never asks for it: the map block
    // must be programmed at its own number.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    SetQmpPartition(d.host(), 1, 10, 19, 5);
    SetQmpPartition(d.host(), 2, 60, 63, 2);
    d.host().SetFeature("QMP Partition 2 Style", 3);
    d.Construct(kId);
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 0));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(61), (Phys{61, 61, 61, 61}));
    EXPECT_TRUE(mtdbbt::Read(d.RawPage(2, 61, 0), 64, kMirror, kFormat).found);
}

TEST(MixedStyleMPF, ReadsTheMapBackAtTheNextPowerUp) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    d.params().blk_bad_max = 8;
    TwoPartitions(d, 3);
    const std::vector<uint32_t> bad[4] = {{3}, {}, {20, 21, 55}, {9}};
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, bad[n]);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    ASSERT_TRUE(d.flags().clean());

    // Only the map tells the bad blocks now.
    for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, {});
    d.host().SetFeature("bad block detection", 1);
    d.Construct(kId);
    ASSERT_EQ(d.style(), BBMARK_TABLE);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t b = 0; b < 64; ++b) {
        uint8_t want = 0;
        for (int n = 0; n < 4; ++n)
            if (Bad(bad[n]).count(b)) want |= uint8_t(1u << n);
        EXPECT_EQ(d.bad_block_array()[b], want) << b;
    }
    EXPECT_TRUE(d.host().MisCompares().empty());

    // A socket whose every map page has a broken code cannot be scanned.
    for (uint32_t blk : {60u, 61u}) {
        auto p = d.RawPage(1, blk, 0);
        p[5] ^= 0x10;
        d.SetRawPage(1, blk, 0, p);
    }
    ose::clear_debug();
    d.Construct(kId);
    EXPECT_EQ(d.PowerUp(), -1);
    EXPECT_TRUE(DebugHas("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n"));
    ASSERT_FALSE(d.host().MisCompares().empty());
    EXPECT_EQ(d.host().MisCompares().back().op, AlgorithmTypes::BB_CHECK);
}

TEST(MixedStyleMPF, ReadsEntriesBeyondTheFirstChunkOnALargerDevice) {
    // 8-bit bus, 2048 + 64-byte pages, 4096 blocks: chunk 1 of the map page
    // holds blocks 2048-4095 and carries no pattern of its own.
    SchemeDriver d(Geometry::X8_2K(4096));
    d.MakeImage(2);
    d.params().blk_bad_max = 8;
    SetQmpPartition(d.host(), 1, 0, 0, 1);
    SetQmpPartition(d.host(), 2, 1, 1, 1);
    d.host().SetFeature("QMP Partition 2 Style", 3);
    d.SetBadBlocks(2, {100, 3000, 4095});
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    d.SetBadBlocks(2, {});
    d.host().SetFeature("bad block detection", 1);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t b : {100u, 3000u, 4095u}) EXPECT_EQ(d.bad_block_array()[b], 0x04) << b;
}

// The k-th image block from the top of a style-2 partition lands on the k-th
// good block from the top.
TEST(MixedStyleMPF, BackwardSkipMatchesAModel) {
    std::mt19937 rng(9);
    for (int round = 0; round < 100; ++round) {
        SchemeDriver d(Geometry::ThisDevice(64));
        d.params().image_blocks = 64;
        d.params().blk_bad_max = 16;
        SetQmpPartition(d.host(), 1, 0, 19, 20);
        SetQmpPartition(d.host(), 2, 20, 39, 12);
        d.host().SetFeature("QMP Partition 2 Style", 2);
        d.host().SetHostOp(HOST_OP_READ_VERIFY);  // no swap of block 39 with block 0
        std::set<uint32_t> bad;
        for (int i = int(rng() % 9); i > 0; --i) bad.insert(20 + rng() % 20);
        d.SetBadBlocks(0, {bad.begin(), bad.end()});
        d.Construct(kId);
        ASSERT_EQ(d.PowerUp(), 0);
        std::vector<uint32_t> good;
        for (uint32_t b = 39; b >= 20; --b)
            if (!bad.count(b)) good.push_back(b);
        for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(Translate(d, 39 - k)[0], good[k]) << k;
    }
}

TEST(MixedStyleMPF, BackwardSkipBelowBlockZeroIsAnError) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(16);
    SetQmpPartition(d.host(), 1, 0, 3, 4);
    d.host().SetFeature("QMP Partition 1 Style", 2);
    d.host().SetFeature("QMP Partition 1 maxBB", 3);
    d.SetBadBlocks(1, {2});
    d.host().SetHostOp(HOST_OP_READ_VERIFY);
    d.Construct(kId);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 1), (Phys{1, 0, 1, 1}));
    ExpectError(Raised([&] { Translate(d, 0); }), 40, kFile, nullptr, 573);
    // A socket that has left the job is not checked.
    d.SetActiveMask(0x0D);
    EXPECT_EQ(Translate(d, 0)[0], 0u);
}

TEST(MixedStyleMPF, BadBlocksOfOneToOnePartitionsAreNotProgrammed) {
    SchemeDriver d(Geometry::ThisDevice(16));
    d.MakeImage(16);
    SetQmpPartition(d.host(), 1, 0, 7, 8);
    d.host().SetFeature("QMP Partition 1 Style", 0);
    SetQmpPartition(d.host(), 2, 8, 15, 8);
    d.host().SetFeature("QMP Partition 2 Style", 1);
    d.SetBadBlocks(1, {5});
    d.Construct(kId);
    EXPECT_TRUE(d.disturb_blank_check);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program(0, 8);
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(5), (Phys{5, 5, 5, 5}));
    EXPECT_FALSE(d.Programmed(1, 5, 0));
    EXPECT_TRUE(d.Programmed(0, 5, 0));
}

// A style no block could be translated with, and a Length of -1 under a
// Start (a partition left out unnoticed), are refused at Initialize naming
// the feature, before the host's lists are touched; the style keeps its
// line.
TEST(MixedStyleMPF, RefusesAStyleOrLengthItCannotPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> features;  // of partition 2
        const char* refused;                                     // the feature named
        int line;                                                // -1: not fixed
    } cases[] = {
        {"style 7", {{"Style", 7}}, "QMP Partition 2 Style", 640},
        {"style 7 from the Attribute", {{"Attribute", 0x07}}, "QMP Partition 2 Attribute", 640},
        {"Length -1 under a Start", {{"Length", 0xFFFFFFFFu}}, "QMP Partition 2 Length", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(64);
        TwoPartitions(d, 2);
        for (auto [f, v] : c.features) d.host().SetFeature(std::string("QMP Partition 2 ") + f, v);
        if (c.features[0].first == std::string("Attribute"))
            d.host().ClearFeature("QMP Partition 2 Style");
        ExpectError(Raised([&] { d.Construct(kId); }), 553, kFile,
                    (std::string("Parameter out of range: ") + c.refused).c_str(), c.line);
        for (uint32_t b = 0; b < 64; ++b)
            EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, b)) << b;
    }
    // A partition not used is not looked at: its Start -1 with Length -1, or
    // a style it never uses.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    TwoPartitions(d, 2);
    SetQmpPartition(d.host(), 3, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    d.host().SetFeature("QMP Partition 3 Style", 7);
    EXPECT_NO_THROW(d.Construct(kId));
}

TEST(MixedStyleMPF, TooManyBadBlocksInAPartitionFailTheSocket) {
    struct Case {
        const char* name;
        bool go_on;
        int result;
    } cases[] = {{"host goes on", true, 0}, {"host stops", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(16));
        d.MakeImage(16);
        SetQmpPartition(d.host(), 1, 0, 9, 8);
        SetQmpPartition(d.host(), 2, 10, 15, 4);
        d.SetBadBlocks(2, {3, 4, 5});
        d.SetBadBlocks(0, {11, 12, 13});
        d.host().ScriptMisCompare({c.go_on, true});
        d.Construct(kId);
        EXPECT_EQ(d.PowerUp(), c.result);
        EXPECT_TRUE(LogHas(d,
                           "There are too many bad blocks(3) in partition#1 on DUT0, only #2 BB "
                           "allowed\n"));
        const auto& m = d.host().MisCompares();
        ASSERT_EQ(m.size(), c.go_on ? 2u : 1u);
        EXPECT_EQ(m[0].op, AlgorithmTypes::BB_CHECK);
        EXPECT_EQ(m[0].mask, 0x01);
        EXPECT_EQ(m[0].expected, 1);
        if (c.go_on) {
            EXPECT_EQ(m[1].mask, 0x04);
        }
    }
}

TEST(MixedStyleMPF, ALimitAboveTheSpareRoomStopsAtAnotherPartition) {
    struct Case {
        const char* name;
        bool second;  // the map partition [10, 13] is used
        std::vector<uint32_t> bad;
        const char* line;  // null: the socket passes
    } cases[] = {
        {"forward into the map partition",
         true,
         {1, 2, 3, 4, 5},
         "There are too many bad blocks(5) in partition#0 on DUT1, only #4 BB allowed\n"},
        {"forward into blocks of no partition", false, {1, 2, 3, 4, 5}, nullptr},
        {"backward into the boot partition",
         true,
         {11, 12, 13},
         "There are too many bad blocks(3) in partition#1 on DUT1, only #2 BB allowed\n"},
        {"within the limits", true, {3, 12}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(14);
        SetQmpPartition(d.host(), 1, 0, 9, 6);
        d.host().SetFeature("QMP Partition 1 maxBB", 10);
        if (c.second) {
            SetQmpPartition(d.host(), 2, 10, 13, 2);
            d.host().SetFeature("QMP Partition 2 Style", 2);
            d.host().SetFeature("QMP Partition 2 maxBB", 4);
        }
        d.SetBadBlocks(1, c.bad);
        d.Construct(kId);
        EXPECT_EQ(d.PowerUp(), 0);
        if (!c.line) {
            EXPECT_TRUE(d.host().MisCompares().empty());
            d.Program();
            EXPECT_TRUE(d.flags().clean());
            continue;
        }
        EXPECT_TRUE(LogHas(d, c.line));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
        EXPECT_EQ(d.host().MisCompares()[0].op, AlgorithmTypes::BB_CHECK);
    }
}

TEST(MixedStyleMPF, WithoutHostMemoryItStopsAndGivesBackWhatItHeld) {
    // Four map-page buffers and the swap page, then the bad-block array.
    parttest::ExpectHostMemoryHandled([](SchemeDriver&) {}, kId,
                                      {{1, ERR_NO_MEMORY}, {5, ERR_NO_MEMORY}, {6, ERR_ASSERT}}, 6,
                                      "BBMgr_MixedStyleMPF: dtor\n");
}

}  // namespace

namespace {

// The whole job on the simulated board, 2048 blocks: four devices with their
// own factory bad blocks get their own maps, coded, at the top of the map
// partition; a later power up that reads the maps only finds the same bad
// blocks, one of whose marks has since been lost.
TEST(MixedStyleMPFOnTheEngine, WritesEachSocketsMapAndReadsItBack) {
    test::EngineOptions o = test::OpsOptions(2048, 8);
    o.features["Bad block handling type"] = kId;
    o.features["QMP Partition 1 Start"] = 0;
    o.features["QMP Partition 1 End"] = 9;
    o.features["QMP Partition 1 Length"] = 6;
    o.features["QMP Partition 2 Start"] = 10;
    o.features["QMP Partition 2 End"] = 13;
    o.features["QMP Partition 2 Length"] = 2;
    o.features["QMP Partition 2 Style"] = 2;
    test::EngineRig rig(o);
    const std::vector<uint32_t> bad[4] = {{3, 1500}, {12, 700, 2047}, {}, {5, 8, 2000}};
    test::MarkFactoryBad(rig, bad);
    rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    rig.Start();
    const std::map<uint32_t, uint8_t> want = test::BadMask(bad);
    ASSERT_EQ(rig.BadBlocks(), want);

    const auto img = test::JobImage(14, 5);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerify(rig, img, 14));

    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        // The map partition's image blocks from the top down over good blocks;
        // below the device's last block every map page carries the mirror
        // pattern.
        std::vector<uint32_t> good;
        for (uint32_t b = 13; b >= 10; --b)
            if (!Bad(bad[n]).count(b)) good.push_back(b);
        ExpectMapPage(test::PageBytes(dev, good[0], 0), kMirror, 2048, Bad(bad[n]));
        ExpectMapPage(test::PageBytes(dev, good[1], 0), kMirror, 2048, Bad(bad[n]));
        // Block 0 and the map block kept their own data through the swap.
        EXPECT_EQ(test::PageBytes(dev, 0, 7), test::ImagePage(img, 0, 7));
        EXPECT_EQ(test::PageBytes(dev, good[0], 7), test::ImagePage(img, 13, 7));
    }
    EXPECT_EQ(rig.board->device(0).programs_without_erase(), 0u);
    rig.PowerDown();

    // Block 1500's mark on socket 4 is gone; its map still names it.
    test::LoseMark(rig, 0, 1500);
    test::PowerUpWithDetection(rig);
    EXPECT_EQ(rig.BadBlocks(), want);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

// The example job as a user runs it: nandprog with the example features on
// a devices directory with factory bad blocks; every device file then holds
// its socket's maps, and a scan that reads the maps finds the same bad
// blocks.
TEST(MixedStyleMPFRun, TheExampleJobLeavesEachSocketsMapsInTheDeviceFiles) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    const test::ExampleJob job("mixed_style_run");
    ASSERT_TRUE(job.ok());
    const auto features = test::ExampleFeatures("mixed_style_mpf.features");
    // By socket number (socket s is DUT index 4 - s).
    const std::set<uint32_t> bad[5] = {{}, {40}, {12, 300}, {}, {5, 2040}};
    auto r = job.CreateDevices("--bad 1:40 --bad 2:12,300 --bad 4:5,2040");
    ASSERT_EQ(r.exit_code, 0) << r.out;

    const auto img = test::JobImage(14, 21);
    job.WriteImage(img);
    r = job.Run(features, "--ops power-up,erase,program,verify,power-down");
    ASSERT_EQ(r.exit_code, 0) << r.out;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        sim::nand::Device dev;
        job.LoadDevice(4 - s, dev);
        std::vector<uint32_t> good;
        for (uint32_t b = 13; b >= 10; --b)
            if (!bad[s].count(b)) good.push_back(b);
        for (uint32_t k = 0; k < 2; ++k) {
            ExpectMapPage(test::PageBytes(dev, good[k], 0), kMirror, 2048, bad[s]);
            EXPECT_EQ(test::PageBytes(dev, good[k], 9), test::ImagePage(img, 13 - k, 9));
        }
        const uint32_t first = bad[s].count(0) ? 1 : 0;
        EXPECT_EQ(test::PageBytes(dev, first, 5), test::ImagePage(img, 0, 5));
    }

    // The maps alone tell the bad blocks at the next power up.
    r = job.Scan(features, true);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("BBM Use BBMARK_TABLE BB mark style"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("socket 2: ID pass, PASS; bad blocks (2): 12, 300"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 4: ID pass, PASS; bad blocks (2): 5, 2040"), std::string::npos)
        << r.out;
}

}  // namespace
