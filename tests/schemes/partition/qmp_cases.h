// Cases every QMP-style partition scheme shares: the worked placement of one
// partition, an overfull partition, random bad blocks against the model,
// and the layouts refused at Initialize.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "support/partition_model.h"

namespace qmptest {

using namespace skiptest;
using parttest::kUnused;
using parttest::Part;

struct QmpFamily {
    uint32_t id;
    const char* file;
    const char* not_enough_fmt;            // with the partition index and the socket number
    const char* prefix = "QMP Partition";  // of the feature names
    uint32_t first = 1;                    // number of the first partition
    // Further features the scheme requires.
    std::vector<std::pair<std::string, uint32_t>> extra = {};
    // Whether the used partitions must come first and in ascending order.
    bool leading = true;
};

// The partitions and the scheme's further features.
inline void Setup(SchemeDriver& d, const QmpFamily& f, const std::vector<Part>& parts) {
    parttest::SetPartitions(d.host(), parts, f.prefix, f.first);
    for (const auto& [name, value] : f.extra) d.host().SetFeature(name, value);
}

inline std::string NotEnough(const QmpFamily& f, int part, int socket) {
    char line[128];
    std::snprintf(line, sizeof line, f.not_enough_fmt, part, socket);
    return line;
}

inline size_t CallCount(SchemeDriver& d, const std::string& call) {
    const auto& calls = d.host().Calls();
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// Partition [100, 199] with 97 image blocks, bad blocks 120, 150 and 151 on
// one socket: image blocks 100..119 on 100..119, 120..148 on 121..149 and
// 149..196 on 152..199; spare room exactly used up, so nothing is reported.
// A fourth bad block in the range fails that socket alone.
inline void ExpectWorkedExample(const QmpFamily& f) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT index 0
        bool host_goes_on;
        int result;
        bool fails;
    } cases[] = {
        {"three bad blocks fill the spare room", {120, 150, 151}, true, 0, false},
        {"bad blocks outside the range do not count", {99, 120, 150, 151, 201}, true, 0, false},
        {"a fourth one fails the socket, the host goes on", {120, 150, 151, 160}, true, 0, true},
        {"a fourth one fails the socket, the host stops", {120, 150, 151, 160}, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(256));
        Setup(d, f, {{100, 199, 97}});
        d.SetBadBlocks(0, c.bad);
        d.SetBadBlocks(2, {100});
        d.host().ScriptMisCompare({c.host_goes_on});
        d.Construct(f.id);
        EXPECT_EQ(d.PowerUp(), c.result);
        const std::set<uint32_t> bad0(c.bad.begin(), c.bad.end());
        const auto model0 = parttest::Place(bad0, {100, 199, 97});
        const auto model2 = parttest::Place({100}, {100, 199, 97});
        ASSERT_TRUE(model2);
        for (uint32_t i = 0; i < 97; ++i) {
            const Phys p = Translate(d, 100 + i);
            EXPECT_EQ(p[1], 100 + i);
            EXPECT_EQ(p[2], (*model2)[i]);
            if (model0) {
                EXPECT_EQ(p[0], (*model0)[i]) << i;
            }
        }
        if (!c.fails) {
            EXPECT_EQ(Translate(d, 119)[0], 119u);
            EXPECT_EQ(Translate(d, 120)[0], 121u);
            EXPECT_EQ(Translate(d, 148)[0], 149u);
            EXPECT_EQ(Translate(d, 149)[0], 152u);
            EXPECT_EQ(Translate(d, 196)[0], 199u);
            EXPECT_TRUE(d.host().MisCompares().empty());
            continue;
        }
        // The overfull socket's last image blocks have no block left in the
        // partition: unmapped, never the next blocks of the device.
        EXPECT_EQ(Translate(d, 195)[0], 199u);
        EXPECT_EQ(Translate(d, 196)[0], 0xFFFFFFFFu);
        EXPECT_TRUE(LogHas(d, NotEnough(f, 0, 4)));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        const auto& m = d.host().MisCompares()[0];
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.mask, 0x01);
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.expected, 1u);
    }
}

// Blocks outside every partition translate to no block; the spare logical
// blocks of a partition only to blocks inside it.
inline void ExpectNoBlockOutsideItsPartition(const QmpFamily& f) {
    SchemeDriver d(Geometry::ThisDevice(256));
    Setup(d, f, {{10, 29, 15}, {40, 59, 20}});
    d.SetBadBlocks(1, {12, 50});
    d.Construct(f.id);
    ASSERT_EQ(d.PowerUp(), 0);
    for (uint32_t l : {0u, 9u, 30u, 39u, 60u, 255u})
        EXPECT_EQ(Translate(d, l), (Phys{~0u, ~0u, ~0u, ~0u}));
    for (uint32_t l = 25; l < 30; ++l) {
        const Phys p = Translate(d, l);
        for (int n = 0; n < 4; ++n) EXPECT_TRUE(p[n] == ~0u || (p[n] >= 10 && p[n] <= 29)) << l;
    }
    EXPECT_EQ(Translate(d, 29)[1], 0xFFFFFFFFu);  // past End on the socket with block 12 bad
    EXPECT_EQ(Translate(d, 28)[1], 29u);
}

// Random layouts of up to four partitions and random bad blocks per socket:
// each partition's image blocks where the model puts them, a socket failed
// exactly when a partition overflows there, no block used twice.
inline void ExpectRandomPlacementAsTheModel(const QmpFamily& f, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const uint32_t dev = 128;
        std::vector<Part> parts;
        uint32_t at = uint32_t(rng() % 4);
        const uint32_t count = 1 + rng() % 4;
        for (uint32_t i = 0; i < count && at + 8 < dev; ++i) {
            const uint32_t size = 4 + rng() % 24;
            const uint32_t end = std::min(at + size - 1, dev - 1);
            const uint32_t length = uint32_t(rng() % (end - at + 2));
            parts.push_back({at, end, length});
            at = end + 1 + rng() % 3;
        }
        SchemeDriver d(Geometry::ThisDevice(dev));
        d.params().blk_bad_max = 20;
        Setup(d, f, parts);
        std::set<uint32_t> bad[4];
        for (int n = 0; n < 4; ++n) {
            const uint32_t k = rng() % 12;
            for (uint32_t i = 0; i < k; ++i) bad[n].insert(1 + rng() % (dev - 1));
            d.SetBadBlocks(n, std::vector<uint32_t>(bad[n].begin(), bad[n].end()));
        }
        d.Construct(f.id);
        ASSERT_EQ(d.PowerUp(), 0);
        uint8_t failed = 0;
        for (const auto& m : d.host().MisCompares()) failed |= m.mask;
        for (int n = 0; n < 4; ++n) {
            std::set<uint32_t> used;
            bool overflow = false;
            for (const Part& p : parts) {
                const auto model = parttest::Place(bad[n], p);
                overflow = overflow || !model;
                for (uint32_t i = 0; i < p.length; ++i) {
                    const uint32_t phys = Translate(d, p.start + i)[n];
                    if (model) {
                        EXPECT_EQ(phys, (*model)[i]) << "DUT " << n;
                    }
                    if (phys == ~0u) continue;
                    EXPECT_TRUE(phys >= p.start && phys <= p.end);
                    EXPECT_FALSE(bad[n].count(phys));
                    EXPECT_TRUE(used.insert(phys).second) << "block " << phys << " twice";
                }
            }
            EXPECT_EQ(bool(failed >> n & 1), overflow) << "DUT " << n;
        }
        // The program list holds exactly the partitions' data blocks.
        const auto outside = parttest::OutsideData(parts, dev);
        for (uint32_t b = 0; b < dev; ++b)
            EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), !outside.count(b)) << b;
    }
}

// Layouts the maps cannot hold: refused at Initialize with the feature named
// and the host's list untouched.
inline void ExpectRefusedLayouts(const QmpFamily& f) {
    const bool leading = f.leading;
    char s1[64], l1[64], s2[64], s3[64];
    std::snprintf(s1, sizeof s1, "Parameter out of range: %s %u Start", f.prefix, f.first);
    std::snprintf(l1, sizeof l1, "Parameter out of range: %s %u Length", f.prefix, f.first);
    std::snprintf(s2, sizeof s2, "Parameter out of range: %s %u Start", f.prefix, f.first + 1);
    std::snprintf(s3, sizeof s3, "Parameter out of range: %s %u Start", f.prefix, f.first + 2);
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::string msg;
        bool qmp_only;
    } cases[] = {
        {"End past the device",
         {{0, 300, 10}},
         "Partition End Address exceeds device size.",
         false},
        {"End at the device's block count",
         {{0, 256, 10}},
         "Partition End Address exceeds device size.",
         false},
        // The End is the fault, not the next partition's Start inside it.
        {"End at the block count, a partition above",
         {{1, 256, 8}, {11, 30, 16}},
         "Partition End Address exceeds device size.",
         false},
        {"End past the device of a partition not used",
         {{0, 10, 5}, {kUnused, 257, 0}},
         "Partition End Address exceeds device size.",
         false},
        {"Length above the range", {{10, 19, 11}}, l1, false},
        {"data past the device", {{250, 255, 7}}, "Partition Length is invalid value.", false},
        {"Start past the device",
         {{257, 256, 0}},
         "Partition Start Address is invalid value.",
         false},
        {"ranges that overlap", {{0, 20, 5}, {20, 30, 5}}, s2, false},
        {"a range inside another", {{10, 100, 20}, {40, 50, 5}}, s2, false},
        {"the first partition not used", {{kUnused, 0, 0}, {10, 20, 5}}, s1, true},
        {"a used partition after one not used",
         {{0, 9, 5}, {kUnused, 0, 0}, {20, 30, 5}},
         s3,
         true},
        {"descending partitions", {{50, 60, 5}, {10, 20, 5}}, s2, true},
    };
    for (const Case& c : cases) {
        if (c.qmp_only && !leading) continue;
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(256));
        Setup(d, f, c.parts);
        ExpectError(Raised([&] { d.Construct(f.id); }), ERR_ALG_GENERAL, f.file, c.msg.c_str());
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 0u);
        for (uint32_t b = 0; b < 256; ++b) ASSERT_TRUE(d.host().Pending(SECTOR_LIST_PROGRAM, b));
    }
}

// Every feature of every partition is required, used or not.
inline void ExpectRequiredFeatures(const QmpFamily& f) {
    char name[64];
    for (const char* which : {"Start", "End", "Length"}) {
        SchemeDriver d(Geometry::ThisDevice(256));
        Setup(d, f, {{0, 99, 90}});
        std::snprintf(name, sizeof name, "%s %u %s", f.prefix, f.first + 15, which);
        d.host().ClearFeature(name);
        const std::string msg = std::string("Missing parameter: ") + name;
        ExpectError(Raised([&] { d.Construct(f.id); }), ERR_ALG_GENERAL, f.file, msg.c_str());
    }
}

// An End at the device's block count names no block of the device: refused
// at Initialize, before power up, with the host's list untouched.
inline void ExpectEndAtTheDeviceRefused(const QmpFamily& f) {
    SchemeDriver d(Geometry::ThisDevice(256));
    Setup(d, f, {{200, 256, 20}});
    ExpectError(Raised([&] { d.Construct(f.id); }), ERR_ALG_GENERAL, f.file,
                "Partition End Address exceeds device size.");
    EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 0u);
}

// Programmed and verified through the driver: every socket's image blocks
// on the model's blocks, nothing programmed twice or outside a partition.
inline void ExpectProgramAndVerify(const QmpFamily& f) {
    SchemeDriver d(Geometry::ThisDevice(48));
    d.MakeImage(40);
    const std::vector<Part> parts = {{2, 11, 6}, {12, 25, 10}, {30, 39, 4}};
    Setup(d, f, parts);
    const std::set<uint32_t> bad[4] = {{3, 13}, {}, {12, 14, 16, 30}, {5, 6, 7, 8}};
    for (int n = 0; n < 4; ++n)
        d.SetBadBlocks(n, std::vector<uint32_t>(bad[n].begin(), bad[n].end()));
    d.Construct(f.id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_TRUE(d.Verify().empty());
    for (const Part& p : parts)
        for (int n = 0; n < 4; ++n) {
            const auto model = parttest::Place(bad[n], p);
            ASSERT_TRUE(model);
            for (uint32_t i = 0; i < p.length; ++i)
                EXPECT_EQ(d.placement().blocks.at(p.start + i)[n], (*model)[i]);
        }
    EXPECT_EQ(d.placement().blocks.size(), 20u);  // the data blocks only
}

}  // namespace qmptest

namespace qmptest {

// What a QMP-style scheme shares with the QMP map, case for case.
inline void ExpectTheQmpMap(const QmpFamily& f, uint32_t seed) {
    {
        SCOPED_TRACE("worked example");
        ExpectWorkedExample(f);
    }
    {
        SCOPED_TRACE("no block outside its partition");
        ExpectNoBlockOutsideItsPartition(f);
    }
    {
        SCOPED_TRACE("random bad blocks");
        ExpectRandomPlacementAsTheModel(f, seed);
    }
    {
        SCOPED_TRACE("refused layouts");
        ExpectRefusedLayouts(f);
    }
    {
        SCOPED_TRACE("required features");
        ExpectRequiredFeatures(f);
    }
    {
        SCOPED_TRACE("End at the device size");
        ExpectEndAtTheDeviceRefused(f);
    }
    {
        SCOPED_TRACE("program and verify");
        ExpectProgramAndVerify(f);
    }
}

// The scheme's mark table on a geometry, up to and including its end code.
inline std::vector<uint16_t> MarkTable(
    uint32_t id, Geometry g, const std::vector<std::pair<std::string, uint32_t>>& features = {},
    const char* prefix = "QMP Partition") {
    SchemeDriver d(g);
    parttest::SetPartitions(d.host(), {{1, 10, 5}}, prefix);
    for (const auto& [name, value] : features) d.host().SetFeature(name, value);
    d.Construct(id);
    std::vector<uint16_t> out;
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    for (uint32_t i = 0; t && i < 512; ++i) {
        out.push_back(t[i]);
        if (t[i] == SBBM_END) break;
    }
    return out;
}

// A table of n entries: the given codes, 0 elsewhere, 15 last.
inline std::vector<uint16_t> Table(uint32_t n,
                                   const std::vector<std::pair<uint32_t, uint16_t>>& codes) {
    std::vector<uint16_t> t(n, 0);
    t.back() = SBBM_END;
    for (const auto& [i, c] : codes) t[i] = c;
    return t;
}

inline void ExpectDestroyed(uint32_t id, const char* line, const char* prefix = "QMP Partition") {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}}, prefix);
    d.Construct(id);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas(line));
}

}  // namespace qmptest
