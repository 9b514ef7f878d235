#include <gtest/gtest.h>

#include <set>

#include "qmp_cases.h"
#include "support/engine_ops.h"

namespace {
using namespace qmptest;

const char* const kFile = "..\\BBMgr_HX_Z710_04";

void SetUpZ710(SchemeDriver& d, const std::vector<Part>& parts, uint32_t offset_blocks = 0) {
    parttest::SetPartitions(d.host(), parts, "QMP Partition", 0, uint32_t(parts.size()));
    d.host().SetFeature("QMP Max Partitions", uint32_t(parts.size()));
    d.host().SetFeature("QMP Data Offset", offset_blocks * 1056 * 64);
}

// Partition 0 one to one: a bad block there has no block on its socket, and
// that socket gets no data for it; the other partitions skip as v2.1 does.
TEST(HX_Z710_04, PlacesPartitionZeroOneToOne) {
    SchemeDriver d(Geometry::ThisDevice(48));
    d.MakeImage(40);
    SetUpZ710(d, {{0, 9, 8}, {10, 29, 12}});
    d.SetBadBlocks(1, {3, 12});
    d.Construct(0xB6);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 3), (Phys{3, ~0u, 3, 3}));
    EXPECT_EQ(Translate(d, 4), (Phys{4, 4, 4, 4}));
    EXPECT_EQ(Translate(d, 12), (Phys{12, 13, 12, 12}));
    EXPECT_EQ(Translate(d, 21), (Phys{21, 22, 21, 21}));
    EXPECT_TRUE(d.host().MisCompares().empty());
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    EXPECT_EQ(d.placement().pages.at({3, 0})[1].kind, schemetest::PageSource::NONE);
    EXPECT_EQ(d.placement().pages.at({3, 0})[0].kind, schemetest::PageSource::IMAGE);
    EXPECT_FALSE(d.Programmed(1, 3, 0));
    EXPECT_TRUE(d.Verify().empty());
}

TEST(HX_Z710_04, WithAnOffsetPartitionZeroKeepsItsBlocks) {
    SchemeDriver d(Geometry::ThisDevice(48));
    SetUpZ710(d, {{0, 9, 8}}, 2);
    d.SetBadBlocks(2, {5});
    d.Construct(0xB6);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Translate(d, 1), (Phys{~0u, ~0u, ~0u, ~0u}));
    EXPECT_EQ(Translate(d, 2), (Phys{0, 0, 0, 0}));
    EXPECT_EQ(Translate(d, 7), (Phys{5, 5, ~0u, 5}));
    EXPECT_EQ(Translate(d, 11), (Phys{9, 9, 9, 9}));
}

// Two blocks of offset, partition 1 at [100, 199]: its cursor starts at
// block 98 and steps over every bad block it meets, also below Start, so
// the data (logical 102 on) starts after the good blocks the two
// switched-off logical blocks took. A bad block met below Start uses up a
// block of the spare room; without room the socket is failed and the last
// data block stays unmapped.
TEST(HX_Z710_04, StartsALaterPartitionsCursorBelowItsStart) {
    struct Case {
        const char* name;
        uint32_t length;
        std::vector<uint32_t> bad;                          // DUT index 3 (socket 1)
        std::vector<std::pair<uint32_t, uint32_t>> placed;  // logical -> physical on DUT 3
        bool fails;
    } cases[] = {
        {"no bad block", 90, {}, {{102, 100}, {191, 189}}, false},
        {"a bad block just below Start", 90, {99}, {{102, 101}, {103, 102}, {191, 190}}, false},
        {"two bad blocks below Start", 90, {98, 99}, {{102, 102}, {191, 191}}, false},
        {"a bad block below the cursor's start", 90, {97}, {{102, 100}, {191, 189}}, false},
        {"bad blocks below and inside", 90, {99, 150}, {{102, 101}, {150, 149}, {151, 151}}, false},
        {"the block below Start takes the last spare block",
         100,
         {99},
         {{102, 101}, {200, 199}, {201, ~0u}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(256));
        SetUpZ710(d, {{0, 49, 40}, {100, 199, c.length}}, 2);
        d.SetBadBlocks(3, c.bad);
        d.Construct(0xB6);
        ASSERT_EQ(d.PowerUp(), 0);
        for (const auto& [logical, phys] : c.placed)
            EXPECT_EQ(Translate(d, logical)[3], phys) << logical;
        // The other sockets: the data two blocks below its logical number.
        EXPECT_EQ(Translate(d, 102), (Phys{100, 100, 100, Translate(d, 102)[3]}));
        EXPECT_EQ(LogHas(d, "Not enough blocks in partition 1 on DUT1 \n"), c.fails);
        EXPECT_EQ(d.host().MisCompares().size(), c.fails ? 1u : 0u);
        // No block serves two data blocks, and none lies outside [100, 199].
        std::set<uint32_t> used;
        for (uint32_t l = 102; l < 102 + c.length; ++l) {
            const uint32_t p = Translate(d, l)[3];
            if (p == ~0u) continue;
            EXPECT_TRUE(p >= 100 && p <= 199) << l;
            EXPECT_TRUE(used.insert(p).second) << l;
        }
    }
}

TEST(HX_Z710_04, WantsBlockSevenGoodWhenALaterPartitionIsUsed) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool go_on;
        int result;
        bool posted;
    } cases[] = {
        {"partitions 0 and 1 used", {{0, 9, 8}, {10, 19, 5}}, true, 0, true},
        {"the host stops", {{0, 9, 8}, {10, 19, 5}}, false, 1, true},
        {"partition 0 alone", {{0, 9, 8}}, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(48));
        SetUpZ710(d, c.parts);
        d.SetBadBlocks(0, {7});
        d.host().ScriptMisCompare({c.go_on});
        d.Construct(0xB6);
        EXPECT_EQ(d.PowerUp(), c.result);
        EXPECT_EQ(LogHas(d, "Block#7 is bad on DUT4 \n"), c.posted);
        ASSERT_EQ(d.host().MisCompares().size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
            EXPECT_EQ(d.host().MisCompares()[0].op, AlgorithmTypes::READ);
        }
    }
}

TEST(HX_Z710_04, FailsASocketWhosePartitionOverflows) {
    SchemeDriver d(Geometry::ThisDevice(48));
    SetUpZ710(d, {{0, 9, 8}, {10, 19, 9}});
    d.SetBadBlocks(3, {11, 12});
    d.Construct(0xB6);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Not enough blocks in partition 1 on DUT1 \n"));
    EXPECT_EQ(Translate(d, 17)[3], 19u);
    EXPECT_EQ(Translate(d, 18)[3], ~0u);
}

TEST(HX_Z710_04, TakesTheMarkPositionAsAnEntry) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetUpZ710(d, {{1, 10, 5}});
    d.host().SetFeature("BB Mark position", 6);
    d.Construct(0xB6);
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    EXPECT_EQ(std::vector<uint16_t>(t, t + 64), Table(64, {{0, 2}, {6, 2}}));
}

TEST(HX_Z710_04, ReturnsItsHostMemoryWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    SetUpZ710(d, {{1, 10, 5}});
    d.Construct(0xB6);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_HX_Z710_04: dtor\n"));
}

TEST(HX_Z710_04, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xB6, "Haldorix Z710 0.4", kFile);
}

}  // namespace

namespace {

// On the engine: a socket whose partition-0 block is bad gets no data for
// it (the block keeps its factory mark), every other block of partition 0
// lands one to one, and verify passes.
TEST(HX_Z710_04OnTheEngine, LeavesABadPartitionZeroBlockUnprogrammed) {
    test::EngineOptions o = test::OpsOptions(16, 4);
    o.features["Bad block handling type"] = 0xB6;
    o.features["QMP Max Partitions"] = 1;
    o.features["QMP Data Offset"] = 0;
    o.features["QMP Partition 0 Start"] = 1;
    o.features["QMP Partition 0 End"] = 9;
    o.features["QMP Partition 0 Length"] = 6;
    test::EngineRig rig(o);
    rig.board->device(1).MarkFactoryBad(3);
    rig.Start();
    const auto img = test::JobImage(8, 710);
    rig.host.SetImage(img);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, 8));
    EXPECT_EQ(rig.host.FailedMask(), 0);
    for (int n = 0; n < 4; ++n)
        for (uint32_t b = 1; b <= 6; ++b) {
            if (n == 1 && b == 3) continue;
            EXPECT_EQ(test::PageBytes(rig.board->device(n), b, 5), test::ImagePage(img, b, 5))
                << "DUT " << n << " block " << b;
        }
    EXPECT_NE(rig.board->device(1).RawPage(3, 0)[1024], 0xFFFF);  // still marked bad
    EXPECT_EQ(test::PageBytes(rig.board->device(1), 3, 5),
              std::vector<uint8_t>(test::kPageBytes, 0xFF));
    EXPECT_EQ(rig.board->device(1).programs_without_erase(), 0u);
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
