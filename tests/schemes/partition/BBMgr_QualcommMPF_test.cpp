/*
 * Checks scheme 0x1A, from its host calls up to complete jobs. The shared QMP cases come first,
 * then the order in which Construct switches off blocks without data, the mark table, and what
 * happens when host memory runs out. The last two tests program real images, one on the simulated
 * board and one through nandprog with device files. Both compare the result with parttest::Place,
 * the model that works out the expected block from a socket's bad blocks and a partition.
 * Partition features must be set before Construct, which reads them and builds the maps.
 */
#include "schemes/partition/BBMgr_QualcommMPF.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "nand/nand_device.h"
#include "qmp_cases.h"
#include "sim/devices_dir.h"
#include "support/engine_ops.h"
#include "support/example_job.h"

namespace {
using namespace qmptest;

const QmpFamily kQmp = {0x1A, "..\\BBMgr_QualcommMPF",
                        "Not enough blocks in partition %d on SKT %d \n"};

TEST(QualcommMPF, PlacesTheWorkedPartition) { ExpectWorkedExample(kQmp); }
TEST(QualcommMPF, MapsNoBlockOutsideItsPartition) { ExpectNoBlockOutsideItsPartition(kQmp); }
TEST(QualcommMPF, PlacesRandomBadBlocksAsTheModel) { ExpectRandomPlacementAsTheModel(kQmp, 17); }
TEST(QualcommMPF, RefusesLayoutsItCannotMap) { ExpectRefusedLayouts(kQmp); }
TEST(QualcommMPF, RequiresEveryPartitionFeature) { ExpectRequiredFeatures(kQmp); }
TEST(QualcommMPF, EndAtTheDeviceSizeIsRefused) { ExpectEndAtTheDeviceRefused(kQmp); }
TEST(QualcommMPF, ProgramsAndVerifiesThroughTheMaps) { ExpectProgramAndVerify(kQmp); }

// The host's calls of the switch-off pass, as the pass makes them: per
// partition from 16 down to 1 its runs, each from its highest block down,
// and a commit after every partition.
std::vector<std::string> SwitchOffCalls(SchemeDriver& d) {
    std::vector<std::string> out;
    for (const std::string& c : d.host().Calls())
        if (c.rfind("SectorSel", 0) == 0) out.push_back(c);
    return out;
}

// Spells the runs out as the call strings the host records. A partition without runs still adds
// its commit, which makes sixteen commits whatever the layout.
std::vector<std::string> Expected(
    const std::vector<std::pair<int, std::vector<std::pair<uint32_t, uint32_t>>>>& runs) {
    std::vector<std::string> out;
    for (int p = 15; p >= 0; --p) {
        for (const auto& [part, list] : runs) {
            if (part != p) continue;
            // The loop runs downwards on an unsigned block number. For a run ending at 0, b wraps
            // to ~0u after block 0, and the test against ~0u ends it there.
            for (const auto& [hi, lo] : list)
                for (uint32_t b = hi; b + 1 > lo && b != ~0u; --b)
                    out.push_back("SectorSelSet(1," + std::to_string(b) + ",0)");
        }
        out.push_back("SectorSelUpdate");
    }
    return out;
}

TEST(QualcommMPF, SwitchesOffEverythingButTheDataPartitionByPartition) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        // partition index -> its runs (highest, lowest), in the order made
        std::vector<std::pair<int, std::vector<std::pair<uint32_t, uint32_t>>>> runs;
    } cases[] = {
        {"two partitions: the tail goes with partition 3",
         {{4, 9, 3}, {12, 20, 5}},
         {{2, {{63, 17}}}, {1, {{11, 7}}}, {0, {{3, 0}}}}},
        {"first partition at block 0: no run below it",
         {{0, 9, 3}, {10, 20, 5}},
         {{2, {{63, 15}}}, {1, {{9, 3}}}}},
    };
    // In the first case the data is at 4 to 6 and 12 to 16. Index 2, the first unused partition,
    // takes the tail 63 to 17, index 1 the gap 11 to 7, and index 0 the blocks 3 to 0 below the
    // first Start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), c.parts);
        // Drops the calls recorded during set-up, so the list compared holds what follows from
        // Construct.
        d.host().ClearRecords();
        d.Construct(0x1A);
        EXPECT_EQ(SwitchOffCalls(d), Expected(c.runs));
    }
}

TEST(QualcommMPF, AllSixteenUsedLeaveOnlyTheGaps) {
    std::vector<Part> parts;
    // Each partition spans four blocks and uses two, except the last, which uses all of its blocks
    // 60 to 63. Every gap is then two blocks wide.
    for (uint32_t p = 0; p < 16; ++p) parts.push_back({p * 4, p * 4 + 3, p == 15 ? 4u : 2u});
    // With 64 blocks there is nothing behind partition 16; with 70, blocks 64 to 69 form a tail
    // and no unused partition exists to take it.
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "partition 16 ends at the last block" : "a tail after partition 16");
        SchemeDriver d(Geometry::ThisDevice(fill ? 64 : 70));
        parttest::SetPartitions(d.host(), parts);
        d.Construct(0x1A);
        for (uint32_t b = 0; b < d.geometry().dev_blocks; ++b) {
            const bool data = b >= 60 ? b < 64 : b % 4 < 2;
            EXPECT_EQ(d.host().Committed(SECTOR_LIST_PROGRAM, b), data) << b;
        }
        EXPECT_EQ(CallCount(d, "SectorSelUpdate"), 16u);
        auto* s = static_cast<BBMgr_QualcommMPF*>(d.scheme());
        // Index 15 counts the gap of blocks 58 and 59, and in the larger device also the six tail
        // blocks: 2 + 6 = 8. Index 0 has none, since the first partition starts at block 0.
        EXPECT_EQ(s->m_part_gap[15], fill ? 2u : 8u);  // the tail and the gap
        EXPECT_EQ(s->m_part_gap[1], 2u);
        EXPECT_EQ(s->m_part_gap[0], 0u);
    }
}

TEST(QualcommMPF, BuildsItsMarkTableFromTheMarkFeatures) {
    struct Case {
        const char* name;
        Geometry g;
        uint32_t valid, offset, masks;
        std::vector<std::pair<uint32_t, uint16_t>> marks;  // entries other than 0 and the end
        uint32_t entries;
    } cases[] = {
        {"this device, no features", Geometry::ThisDevice(64), 0, 0, 0, {{0, 1}}, 64},
        {"offset 3, masks 2", Geometry::ThisDevice(64), 1, 3, 2, {{0, 6}, {3, 6}}, 64},
        {"offset 3, masks 1", Geometry::ThisDevice(64), 1, 3, 1, {{0, 4}, {3, 4}}, 64},
        {"offset 3, whole words", Geometry::ThisDevice(64), 1, 3, 0, {{0, 2}, {3, 2}}, 64},
        {"offset given but not valid", Geometry::ThisDevice(64), 0, 3, 2, {{0, 1}}, 64},
        {"8-bit bus, offset 6", Geometry::X8_2K(64), 1, 6, 2, {{0, 4}, {6, 4}}, 64},
        {"16-bit bus, 512-byte pages", {64, 32, 256, 8, 16}, 1, 2, 2, {{0, 6}, {2, 6}, {5, 6}}, 16},
        {"8-bit bus, 512-byte pages", {64, 32, 512, 16, 8}, 0, 0, 0, {{0, 4}, {5, 4}}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        parttest::SetPartitions(d.host(), {{1, 10, 5}});
        // The features stay absent when a case has neither a valid flag nor an offset. The case
        // with an offset but no valid flag does set them, and must get the same table as if they
        // were missing.
        if (c.valid || c.offset) {
            d.host().SetFeature("Special BB Mark Valid", c.valid);
            d.host().SetFeature("Bad Block Marker Offset", c.offset);
            d.host().SetFeature("Bad Block Mark Masks", c.masks);
        }
        d.Construct(0x1A);
        EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        std::vector<uint16_t> expected(c.entries, 0);
        // The last entry holds 15, which ends the table; entries without a mark are 0.
        expected.back() = 15;
        for (const auto& [i, code] : c.marks) expected[i] = code;
        EXPECT_EQ(std::vector<uint16_t>(t, t + c.entries), expected);
        // A later Initialize keeps the table and the maps.
        uint32_t* map = static_cast<BBMgr_QualcommMPF*>(d.scheme())->m_block_map[0];
        // Pointers are compared, not contents, so a table or map allocated anew at another address
        // fails even if it holds the same values.
        d.scheme()->Initialize();
        EXPECT_EQ(d.scheme()->GetSpecialBBmark(), t);
        EXPECT_EQ(static_cast<BBMgr_QualcommMPF*>(d.scheme())->m_block_map[0], map);
    }
}

TEST(QualcommMPF, RefusesAMarkOffsetPastItsTable) {
    // 63 is the smallest offset refused: in a table of 64 entries that place is taken by the end
    // entry. 64 and 1000 lie outside the table.
    for (uint32_t offset : {63u, 64u, 1000u}) {
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), {{1, 10, 5}});
        d.host().SetFeature("Special BB Mark Valid", 1);
        d.host().SetFeature("Bad Block Marker Offset", offset);
        ExpectError(Raised([&] { d.Construct(0x1A); }), ERR_ALG_GENERAL, kQmp.file,
                    "Parameter out of range: Bad Block Marker Offset");
    }
}

TEST(QualcommMPF, WithoutHostMemoryForAMapItStops) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    // The four maps are allocated before the mark table, so failing from the third request hits a
    // map. The scheme cannot work without one and must raise.
    d.host().FailMemAllocFrom(3);
    const auto e = Raised([&] { d.Construct(0x1A); });
    EXPECT_EQ(e.code, uint32_t(ERR_NO_MEMORY));
    EXPECT_EQ(e.file, kQmp.file);
}

TEST(QualcommMPF, WithoutHostMemoryForTheTableTheEngineUsesItsOwnCheck) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    // The fifth request is the mark table. Unlike a map it may be missing: Construct goes through,
    // the table pointer is null and power-up still succeeds.
    d.host().FailMemAllocFrom(5);
    d.Construct(0x1A);
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), nullptr);
    ASSERT_EQ(d.PowerUp(), 0);
}

TEST(QualcommMPF, ReturnsItsHostMemoryWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    d.Construct(0x1A);
    EXPECT_EQ(d.host().LiveAllocations(), 5u);  // four maps and the mark table
    // Cleared after Construct, so the message looked for can only come from the destruction.
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_QualcommMPF: dtor\n"));
}

TEST(QualcommMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x1A, "Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF");
}

}  // namespace

namespace {

// The whole job on the simulated board: three partitions, each socket with
// bad blocks of its own (two of them using a partition's spare room up);
// every image block of each partition on the model's block of each socket,
// the blocks outside the data left erased, and verify passes.
TEST(QualcommMPFOnTheEngine, PlacesThreePartitionsAroundEachSocketsBadBlocks) {
    using parttest::Part;
    const std::vector<Part> parts = {{2, 15, 10}, {16, 35, 16}, {40, 60, 12}};
    // Partition 1 has 14 blocks for 10 and partition 2 has 20 for 16, four to spare in both. DUT 3
    // loses four in partition 1 and DUT 1 four in partition 2, so the data there ends exactly on
    // End: 16 to 19 are bad and the data fills 20 to 35.
    const std::set<uint32_t> bad[4] = {{3, 20}, {16, 17, 18, 19}, {41, 59, 60}, {5, 6, 7, 8}};
    test::EngineOptions o = test::OpsOptions(64, 8);
    o.features["Bad block handling type"] = 0x1A;
    parttest::SetPartitions(o.features, parts);
    test::EngineRig rig(o);
    test::MarkFactoryBad(rig, bad);
    rig.Start();
    // The last partition starts at 40 and has 12 blocks of data, so the image must reach 40 + 12 =
    // 52 blocks.
    const uint32_t blocks = 52;
    const auto img = test::JobImage(blocks, 26);
    rig.host.SetImage(img);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, blocks));
    EXPECT_EQ(rig.host.FailedMask(), 0);
    const std::vector<uint8_t> erased(test::kPageBytes, 0xFF);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(testing::Message() << "DUT " << n);
        std::set<uint32_t> data_blocks;
        for (const Part& p : parts) {
            const auto model = parttest::Place(bad[n], p);
            ASSERT_TRUE(model);
            for (uint32_t i = 0; i < p.length; ++i) {
                // Gathers the blocks of all partitions first, because the check for erased blocks
                // below needs the full set for this socket.
                data_blocks.insert((*model)[i]);
                for (uint32_t page : {0u, 1u, 37u, 63u})
                    EXPECT_EQ(test::PageBytes(rig.board->device(n), (*model)[i], page),
                              test::ImagePage(img, p.start + i, page))
                        << "image block " << p.start + i << " page " << page;
            }
        }
        // Covers gaps and unused spare blocks. Factory-bad blocks are left out, since their marks
        // keep them from being plainly erased.
        for (uint32_t b = 0; b < 64; ++b)
            if (!data_blocks.count(b) && !bad[n].count(b)) {
                EXPECT_EQ(test::PageBytes(rig.board->device(n), b, 0), erased) << "block " << b;
            }
        // Catches a page programmed twice or without a prior erase, which the data comparison
        // alone might not show.
        EXPECT_EQ(rig.board->device(n).programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

// The example features file as a user runs it: nandprog programs and
// verifies an image through it, and the device files hold each partition's
// image blocks on the model's blocks of each socket, nothing elsewhere.
TEST(QualcommMPFWithNandprog, ProgramsTheExampleThreePartitionJob) {
    namespace fs = std::filesystem;
    using parttest::Part;
    const fs::path features = test::ExampleFeatures("qmp-three-partitions.features");
    ASSERT_TRUE(fs::exists(features));
    const test::ExampleJob job("qmp-e2e");
    ASSERT_TRUE(job.ok());
    fs::create_directory(job.devs());
    auto c = job.CreateDevices("--bad 1:3 --bad 2:12,13 --bad 3:33,34,35 --bad 4:9,10");
    ASSERT_EQ(c.exit_code, 0) << c.out;
    // The sockets run the other way round from the device numbers of --bad: device 4 with blocks 9
    // and 10 is index 0 here, and device 1 with block 3 is index 3.
    const std::set<uint32_t> bad_by_dut[4] = {{9, 10}, {33, 34, 35}, {12, 13}, {3}};

    // 31 + 12 = 43, the end of the last partition's data in the image.
    const uint32_t blocks = 43;
    const auto img = test::JobImage(blocks, 43);
    job.WriteImage(img);
    auto r =
        job.Run(features, "--ops power-up,id-check,erase,blank-check,program,verify,power-down");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Qualcomm Multiple Partition style"), std::string::npos) << r.out;

    // These must agree with the partitions in the example features file, as the run takes its
    // layout from there and the model from here. On DUT 1, for example, the bad blocks 33 to 35
    // fall in partition 3, so its data goes to 31, 32 and 36 to 45.
    const std::vector<Part> parts = {{1, 10, 8}, {11, 30, 16}, {31, 50, 12}};
    const std::vector<uint8_t> erased(test::kPageBytes, 0xFF);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(testing::Message() << "DUT " << n);
        // The contents are read back from the device files after nandprog has ended, so the check
        // does not rely on its own verify.
        sim::nand::Device d;
        job.LoadDevice(n, d);
        std::set<uint32_t> data;
        for (const Part& p : parts) {
            const auto model = parttest::Place(bad_by_dut[n], p);
            ASSERT_TRUE(model);
            for (uint32_t i = 0; i < p.length; ++i) {
                data.insert((*model)[i]);
                for (uint32_t page : {0u, 1u, 63u})
                    EXPECT_EQ(test::PageBytes(d, (*model)[i], page),
                              test::ImagePage(img, p.start + i, page))
                        << "image block " << p.start + i;
            }
        }
        // Stops just past block 50, the End of the last partition; blocks further up are not
        // looked at.
        for (uint32_t b = 0; b < 52; ++b)
            if (!data.count(b) && !bad_by_dut[n].count(b)) {
                EXPECT_EQ(test::PageBytes(d, b, 0), erased) << "block " << b;
            }
    }
}

}  // namespace
