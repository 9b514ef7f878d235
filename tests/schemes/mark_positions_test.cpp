// The schemes whose mark tables test several spare positions: a mark at any
// one of them alone makes a block bad, through the real engine, while a mark
// at a position the table does not test is no mark. Each scheme runs with
// the features of its registry job, a mark-feature setting added where the
// table is built from one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/registry_jobs.h"

namespace {

struct Case {
    const char* name;
    uint32_t id;
    std::map<std::string, uint32_t> extra;  // on top of the registry job's features
    std::vector<uint32_t> tested;           // spare words the table tests
    uint32_t untested;                      // a spare word it does not test
};

const Case kCases[] = {
    {"Marvell", 0x69, {}, {0, 5}, 3},
    {"Infinion", 0x88, {}, {0, 26, 27}, 5},
    {"NFC MPF", 0x81, {}, {0, 5}, 2},
    {"VYR", 0x92, {}, {0, 1, 5}, 2},
    {"BBMark, offset 7", 0x3C, {{"Bad Block Marker Offset", 7}}, {0, 5, 7}, 6},
    {"Windows CE style", 0x10, {}, {0, 2}, 1},
    {"QMP, customer mark at 5",
     0x1A,
     {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}},
     {0, 5},
     4},
    {"QMP v2.1, mark position byte 10", 0x73, {{"BB Mark position", 10}}, {0, 5}, 10},
    {"Brevant, customer mark at 3",
     0xAE,
     {{"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 0}},
     {0, 3},
     1},
};

const test::RegistrySchemeJob& JobOf(uint32_t id) {
    for (const auto& j : test::RegistrySchemeJobs())
        if (j.id == id) return j;
    throw std::runtime_error("no registry job");
}

TEST(SchemeMarkPositions, AMarkAtAnyTestedPositionAloneMakesABlockBad) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::RegistrySchemeJob& job = JobOf(c.id);
        test::EngineOptions o = test::RegistryJobOptions(job);
        for (const auto& [name, value] : c.extra) o.features[name] = value;
        test::EngineRig rig(o);
        test::SetTextFeatures(rig, job);
        // One block a position, on changing sockets and mark pages.
        std::map<uint32_t, uint8_t> want;
        std::vector<uint32_t> words = c.tested;
        words.push_back(c.untested);
        for (size_t k = 0; k < words.size(); ++k) {
            const uint32_t block = 2 + uint32_t(k), page = uint32_t(k % 2);
            const int dut = int(k % 4);
            auto raw = rig.board->device(dut).RawPage(block, page);
            raw[1024 + words[k]] = 0x0000;
            rig.board->device(dut).SetRawPage(block, page, raw);
            if (k < c.tested.size()) want[block] = uint8_t(1u << dut);
        }
        rig.host.SetImage(test::RegistryJobImage(job));
        rig.Start();
        EXPECT_EQ(rig.BadBlocks(), want);
        EXPECT_TRUE(rig.Finish());
    }
}

}  // namespace
