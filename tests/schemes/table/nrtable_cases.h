// Cases shared by the relocation-table schemes (the three Monahans schemes and
// Boot ROM), with a reader of the "NR" table written from its layout and a
// model of the downward replacement.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"

namespace nrtest {

using namespace skiptest;

// The table as a target reads it: the device's bytes in address order,
// 16-bit values low byte first. On a x16 device a page's bytes are its bus
// words, upper byte first, so a value is the bus word itself.
struct NrTable {
    uint16_t tag = 0, count = 0;
    std::vector<std::pair<uint16_t, uint16_t>> entries;  // bad block, replacement
};

inline uint16_t NrField(const std::vector<uint8_t>& raw, size_t at, bool x16) {
    return x16 ? be16(&raw[at]) : le16(&raw[at]);
}

inline NrTable ReadNrTable(const std::vector<uint8_t>& raw, bool x16, uint32_t reserve) {
    NrTable t;
    t.tag = NrField(raw, 0, x16);
    t.count = NrField(raw, 2, x16);
    for (uint32_t k = 0; k < t.count && k < reserve; ++k)
        t.entries.push_back({NrField(raw, 4 + 4 * k, x16), NrField(raw, 6 + 4 * k, x16)});
    return t;
}

// The k-th bad block (ascending) takes the (k+1)-th good block counting down
// from top - 1; a bad block of the pool [top - reserve, top) is written 0xFFFF.
inline std::vector<std::pair<uint16_t, uint16_t>> ModelTable(const std::set<uint32_t>& bad,
                                                             uint32_t top, uint32_t reserve) {
    std::vector<uint32_t> good;
    for (uint32_t c = top; c-- > 0;)
        if (!bad.count(c)) good.push_back(c);
    std::vector<std::pair<uint16_t, uint16_t>> out;
    size_t k = 0;
    for (uint32_t b : bad) {
        const uint16_t r = b >= top - reserve ? 0xFFFF : uint16_t(good.at(k));
        out.push_back({uint16_t(b), r});
        ++k;
    }
    return out;
}

// A scheme of the family: its ID, file-name string, class name and the
// features that size its pool.
struct Family {
    uint32_t id;
    const char* file;
    const char* class_name;
    const char* reserve_feature;
    const char* top_feature;  // T itself (Monahans) or the pool's start (Boot ROM)
    bool top_is_start;
};

inline void SetPool(SchemeDriver& d, const Family& f, uint32_t reserve, uint32_t top) {
    d.host().SetFeature(f.reserve_feature, reserve);
    d.host().SetFeature(f.top_feature, f.top_is_start ? top - reserve : top);
}

// The worked example: R 16, top 2048, bad blocks 5 and 2047 on DUT 1. The
// table page holds 52 4E 00 02 00 05 07 FE 07 FF FF FF on x16 (entries
// 05 00 FE 07, FF 07 FF FF on x8), 0xFF up to byte 3 + 4R, then the image;
// logical 5 goes to 2046 on DUT 1 only; sockets without bad blocks hold an
// empty table.
inline void ExpectWorkedExample(const Family& f, Geometry g) {
    const bool x16 = g.dev_word_bits == 16;
    SchemeDriver d(g);
    d.MakeImage(8);
    d.SetBadBlocks(1, {5, 2047});
    d.host().SetFeature(f.reserve_feature, 16);
    d.Construct(f.id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().blocks.at(5), (Phys{5, 2046, 5, 5}));
    const auto raw = d.RawPage(1, 0, 63);
    const std::vector<uint8_t> head(raw.begin(), raw.begin() + 12);
    if (x16)
        EXPECT_EQ(head, (std::vector<uint8_t>{0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x07, 0xFE, 0x07,
                                              0xFF, 0xFF, 0xFF}));
    else
        EXPECT_EQ(head, (std::vector<uint8_t>{0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x07, 0xFF,
                                              0x07, 0xFF, 0xFF}));
    for (uint32_t i = 12; i < 68; ++i) EXPECT_EQ(raw[i], 0xFF) << i;
    const uint32_t page_bytes = g.PageBytes(), main = g.page_size * g.WordBytes();
    const uint64_t image_at = uint64_t(63) * page_bytes;
    for (uint32_t i = 68; i < main; ++i)
        ASSERT_EQ(raw[i], SchemeDriver::ImageByte(image_at + i)) << i;
    const auto empty = d.RawPage(0, 0, 63);
    const NrTable t = ReadNrTable(empty, x16, 16);
    EXPECT_EQ(t.tag, 0x524E);
    EXPECT_EQ(t.count, 0);
    for (uint32_t i = 4; i < 68; ++i) EXPECT_EQ(empty[i], 0xFF) << i;
    // Every other page of block 0 is the image's.
    EXPECT_EQ(d.RawPage(1, 0, 62)[100], SchemeDriver::ImageByte(uint64_t(62) * page_bytes + 100));
}

// Random bad blocks on four sockets, with pools at the device's top and
// lower down: each socket's table as the reader sees it matches the model,
// every logical block lands where the table says, and no page is written
// twice.
inline void ExpectTablesMatchTheModel(const Family& f) {
    std::mt19937 rng(20);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const uint32_t blocks = 128, image = 24;
        const uint32_t reserve = 4 + rng() % 12;
        const uint32_t top =
            round % 3 == 0 ? blocks : image + reserve + rng() % (blocks - image - reserve);
        SchemeDriver d(Geometry::ThisDevice(blocks));
        d.MakeImage(image);
        std::set<uint32_t> bad[4];
        for (int n = 0; n < 4; ++n) {
            const uint32_t count = rng() % (reserve + 1);
            while (bad[n].size() < count) bad[n].insert(1 + rng() % (blocks - 1));
            d.SetBadBlocks(n, std::vector<uint32_t>(bad[n].begin(), bad[n].end()));
        }
        SetPool(d, f, reserve, top);
        d.Construct(f.id);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        for (int n = 0; n < 4; ++n) {
            const NrTable t = ReadNrTable(d.RawPage(n, 0, 63), true, reserve);
            EXPECT_EQ(t.tag, 0x524E);
            EXPECT_EQ(t.count, bad[n].size());
            EXPECT_EQ(t.entries, ModelTable(bad[n], top, reserve)) << "DUT " << n;
            for (uint32_t l = 0; l < image; ++l) {
                uint32_t want = l;
                for (const auto& e : t.entries)
                    if (e.first == l) want = e.second;
                EXPECT_EQ(d.placement().blocks.at(l)[n], want) << "DUT " << n << " block " << l;
            }
        }
    }
}

// More bad blocks than the pool holds (R 2, three on DUT 1) fail that socket
// with the line and a READ failure. With the host going on, the socket has
// no table: it is neither translated through the replacements nor written a
// table page, and the others are placed as usual.
inline void ExpectTooManyBadBlocksFailTheSocket(const Family& f) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.params().blk_bad_max = 8;
        d.MakeImage(8);
        d.SetBadBlocks(1, {2, 3, 4});
        d.SetBadBlocks(2, {3});
        d.host().SetMisCompareDisables(false);
        d.host().ScriptMisCompare({go_on});
        d.host().SetFeature(f.reserve_feature, 2);
        d.Construct(f.id);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d, "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x02);
        EXPECT_EQ(d.host().MisCompares()[0].address, 0u);
        EXPECT_EQ(d.host().MisCompares()[0].expected, 1);
        if (!go_on) continue;
        for (uint32_t l : {2u, 3u, 4u}) EXPECT_EQ(Translate(d, l)[1], l);
        EXPECT_EQ(Translate(d, 3), (Phys{3, 3, 63, 3}));
        d.Program();
        EXPECT_FALSE(d.Programmed(1, 0, 63));
        EXPECT_TRUE(d.Programmed(2, 0, 63));
    }
}

// The checks of the pool, each before anything is selected or allocated.
inline void ExpectPoolChecks(const Family& f) {
    const std::string over_r =
        std::string("the value of '") + f.reserve_feature + "' is over range!";
    const std::string over_t = std::string("the value of '") + f.top_feature + "' is over range!";
    struct Case {
        const char* what;
        uint32_t image_blocks;
        int64_t reserve;  // -1: missing
        int64_t top;      // -1: missing
        const std::string* msg;
    };
    const std::string missing = std::string("Missed Special Feature '") + f.reserve_feature + "'";
    const std::string no_space = "No Enough space for the BB table\n";
    const Case cases[] = {
        {"reserve missing", 8, -1, -1, &missing},
        {"reserve of no block", 8, 0, -1, &over_r},
        {"reserve past the device", 8, 2049, -1, &over_r},
        {"table filling the main area", 8, 511, -1, &no_space},
        {"pool inside the image's blocks", 2048, 16, 1024, &over_t},
        {"pool past the device", 8, 16, 2049, &over_t},
        {"pool below block 0", 8, 16, 15, &over_t},
        {"table just fits", 8, 510, -1, nullptr},
        {"pool just above the image", 1008, 16, 1024, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(Geometry::ThisDevice());
        d.params().image_blocks = c.image_blocks;
        if (c.reserve >= 0) d.host().SetFeature(f.reserve_feature, uint32_t(c.reserve));
        if (c.top >= 0) {
            // The Boot ROM's start feature is T - R; below 0 it cannot be set.
            const int64_t v = f.top_is_start ? c.top - c.reserve : c.top;
            if (v < 0) continue;
            d.host().SetFeature(f.top_feature, uint32_t(v));
        }
        d.host().RecordAllCalls(true);
        if (c.msg == nullptr) {
            d.Construct(f.id);
            continue;
        }
        ExpectError(Raised([&] { d.Construct(f.id); }), 553, f.file, c.msg->c_str());
        for (const std::string& call : d.host().Calls()) {
            EXPECT_EQ(call.rfind("SectorSelSet", 0), std::string::npos) << call;
            EXPECT_EQ(call.rfind("MemAlloc", 0), std::string::npos) << call;
        }
    }
}

// Only large pages (64 spare bytes) are taken.
inline void ExpectLargePagesOnly(const Family& f) {
    SchemeDriver d(Geometry::X8_4K(64));
    d.host().SetFeature(f.reserve_feature, 4);
    ExpectError(Raised([&] { d.Construct(f.id); }), 553, f.file,
                "Only Large page devices supportted by this BBM now");
}

// The top R blocks of the device are deselected, whatever the pool's top;
// the rest stays as the host had it.
inline void ExpectTopReserveDeselected(const Family& f) {
    SchemeDriver d(Geometry::ThisDevice(128));
    d.MakeImage(8);
    SetPool(d, f, 6, 64);
    d.Construct(f.id);
    for (uint32_t b = 0; b < 128; ++b)
        EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), b < 122) << b;
}

// A host without memory for the buffers.
inline void ExpectNoMemoryRefused(const Family& f) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature(f.reserve_feature, 4);
    d.host().FailMemAllocFrom(1);
    ExpectError(Raised([&] { d.Construct(f.id); }), 553, f.file, "No Enough memory allocated\n");
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

// A read job reads every block from where it was placed, the table page
// into the image's own place of that page.
inline void ExpectReadGetsTheImage(const Family& f) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(4);
    d.SetBadBlocks(0, {2});
    d.host().SetFeature(f.reserve_feature, 4);
    d.Construct(f.id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    std::vector<uint8_t> want = d.host().Image();
    const auto table = d.RawPage(0, 0, 63);
    std::copy(table.begin(), table.end(), want.begin() + 63 * 2112);
    EXPECT_EQ(d.Read(0), want);
}

// The buffers go back to the host with the scheme, after the class's line.
inline void ExpectDestructorReturnsBuffers(const Family& f) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().SetFeature(f.reserve_feature, 4);
    d.Construct(f.id);
    EXPECT_EQ(d.host().LiveAllocations(), 8u);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas(std::string(f.class_name) + ": dtor\n"));
}

}  // namespace nrtest

#include "support/engine_ops.h"

namespace nrtest {

// The spare area of one socket's table page as the scheme must have written
// it, checked by the caller (raw page bytes, the image's page).
using SpareCheck =
    std::function<void(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image)>;

// A whole job on the simulated board: four devices with different factory
// bad blocks, erase, program and verify. Each device's block 0 last page
// holds that socket's table, read from its raw bytes, with the image behind
// it and the spare code spare_check expects; each logical block lies where
// the table says; no page was programmed twice.
inline void ExpectEngineJob(const Family& f, const std::map<std::string, uint32_t>& features,
                            const SpareCheck& spare_check) {
    const uint32_t blocks = 64, reserve = 8, image_blocks = 6;
    test::EngineOptions o = test::OpsOptions(blocks, 8);
    o.features["Bad block handling type"] = f.id;
    o.features[f.reserve_feature] = reserve;
    for (const auto& [k, v] : features) o.features[k] = v;
    test::EngineRig rig(o);
    const std::set<uint32_t> bad[4] = {{3}, {2, 60}, {}, {1, 4, 62}};
    test::MarkFactoryBad(rig, bad);
    rig.Start();
    const auto img = test::JobImage(image_blocks, 7);
    rig.host.SetImage(img);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, image_blocks));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const auto raw = test::PageBytes(dev, 0, 63);
        const NrTable t = ReadNrTable(raw, true, reserve);
        EXPECT_EQ(t.tag, 0x524E);
        EXPECT_EQ(t.count, bad[n].size());
        EXPECT_EQ(t.entries, ModelTable(bad[n], blocks, reserve));
        for (uint32_t i = 4 + 4 * uint32_t(bad[n].size()); i < 4 + 4 * reserve; ++i)
            EXPECT_EQ(raw[i], 0xFF) << i;
        const auto image_page = test::ImagePage(img, 0, 63);
        for (uint32_t i = 4 + 4 * reserve; i < 2048; ++i) ASSERT_EQ(raw[i], image_page[i]) << i;
        spare_check(raw, image_page);
        for (uint32_t l = 0; l < image_blocks; ++l) {
            uint32_t phys = l;
            for (const auto& e : t.entries)
                if (e.first == l) phys = e.second;
            for (uint32_t p : {0u, 1u, 62u})
                EXPECT_EQ(test::PageBytes(dev, phys, p), test::ImagePage(img, l, p))
                    << "logical " << l << " page " << p;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace nrtest

// The cases every scheme of the family passes, as tests of suite `suite`.
#define NRTABLE_FAMILY_TESTS(suite, family)                                             \
    TEST(suite, WritesTheWorkedExampleOnThisDevice) {                                   \
        nrtest::ExpectWorkedExample(family, nrtest::Geometry::ThisDevice());            \
    }                                                                                   \
    TEST(suite, WritesTheWorkedExampleOnX8) {                                           \
        nrtest::ExpectWorkedExample(family, nrtest::Geometry::X8_2K());                 \
    }                                                                                   \
    TEST(suite, TablesMatchTheModel) { nrtest::ExpectTablesMatchTheModel(family); }     \
    TEST(suite, TooManyBadBlocksFailTheSocket) {                                        \
        nrtest::ExpectTooManyBadBlocksFailTheSocket(family);                            \
    }                                                                                   \
    TEST(suite, ChecksThePool) { nrtest::ExpectPoolChecks(family); }                    \
    TEST(suite, TakesLargePagesOnly) { nrtest::ExpectLargePagesOnly(family); }          \
    TEST(suite, DeselectsTheTopReserve) { nrtest::ExpectTopReserveDeselected(family); } \
    TEST(suite, RefusesWithoutMemory) { nrtest::ExpectNoMemoryRefused(family); }        \
    TEST(suite, ReadGetsTheImage) { nrtest::ExpectReadGetsTheImage(family); }           \
    TEST(suite, ReturnsItsBuffers) { nrtest::ExpectDestructorReturnsBuffers(family); }

namespace nrtest {

// Without "Spare area", or with it 0, the table page's spare area is the
// image's.
inline void ExpectImageSpareWithoutSpareArea(const Family& f) {
    for (int64_t v : {-1, 0}) {
        SCOPED_TRACE(v);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(4);
        d.host().SetFeature(f.reserve_feature, 4);
        if (v >= 0) d.host().SetFeature("Spare area", uint32_t(v));
        d.Construct(f.id);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        const auto raw = d.RawPage(0, 0, 63);
        for (uint32_t i = 2048; i < 2112; ++i)
            EXPECT_EQ(raw[i], SchemeDriver::ImageByte(uint64_t(63) * 2112 + i)) << i;
    }
}

// Only the value 1 of "MON: Force filling FF to reserved bad block tables"
// leaves pages 40-62 of block 0 erased.
inline void ExpectForceFillOnlyForOne(const Family& f) {
    for (uint32_t v : {0u, 1u, 2u}) {
        SCOPED_TRACE(v);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(4);
        d.host().SetFeature(f.reserve_feature, 4);
        d.host().SetFeature("MON: Force filling FF to reserved bad block tables", v);
        d.Construct(f.id);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        for (uint32_t p = 38; p < 64; ++p) {
            const bool erased = v == 1 && p >= 40 && p <= 62;
            EXPECT_EQ(d.Programmed(3, 0, p), !erased) << p;
        }
        EXPECT_TRUE(d.Programmed(3, 1, 50));
    }
}

}  // namespace nrtest

// The cases of the three Monahans schemes beyond the family's.
#define MONAHANS_TESTS(suite, family)                          \
    TEST(suite, KeepsTheImageSpareWithoutSpareArea) {          \
        nrtest::ExpectImageSpareWithoutSpareArea(family);      \
    }                                                          \
    TEST(suite, LeavesTheReservedTablePagesErasedOnlyForOne) { \
        nrtest::ExpectForceFillOnlyForOne(family);             \
    }
