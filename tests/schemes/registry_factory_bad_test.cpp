// Every registered scheme on this device's factory bad blocks: a block
// marked with 0x0000 in spare word 0 of page 0, or of page 1 alone, is
// listed at power up whatever the scheme's mark table, a job of the scheme
// (erase, program and verify of a short image) leaves its pages as they
// were, and the next power up lists the same blocks, so that nothing the
// scheme wrote reads as a mark. The schemes that refuse this device refuse
// it with their own text.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/engine_fixture.h"
#include "support/engine_ops.h"
#include "support/registry_jobs.h"

namespace {

using test::RegistrySchemeJob;

// The raw pages of every factory bad block on the device it is bad on.
using RawBlocks = std::map<std::pair<int, uint32_t>, std::vector<std::vector<uint16_t>>>;

RawBlocks ReadBadBlocks(test::EngineRig& rig, const test::FactoryBadSet& bad) {
    RawBlocks out;
    for (const auto& [block, mask] : bad.Masks())
        for (int n = 0; n < 4; ++n) {
            if (!(mask >> n & 1)) continue;
            auto& pages = out[{n, block}];
            for (uint32_t p = 0; p < test::kPages; ++p)
                pages.push_back(rig.board->device(n).RawPage(block, p));
        }
    return out;
}

// The bad blocks whose pages differ, as "DUT n block b".
std::string Changed(const RawBlocks& before, const RawBlocks& after) {
    std::string s;
    for (const auto& [at, pages] : before)
        if (after.at(at) != pages)
            s += "DUT " + std::to_string(at.first) + " block " + std::to_string(at.second) + "; ";
    return s;
}

// The blocks as the engine leaves them when it fills bad blocks with zeros:
// pages 0 and 1 all zeros, the others as they were.
RawBlocks ZeroFilled(RawBlocks blocks) {
    for (auto& [at, pages] : blocks)
        for (uint32_t p = 0; p < 2; ++p) pages[p].assign(pages[p].size(), 0x0000);
    return blocks;
}

// What a host does before the first operation: the job's blocks selected
// for programming, every other block left to the scheme. The image is
// handed over, not copied: some are as large as the device.
void HandImage(test::EngineRig& rig, std::vector<uint8_t> img, uint32_t blocks) {
    rig.host.SetImage(std::move(img));
    for (uint32_t b = blocks; b < rig.host.SectorCount(); ++b)
        rig.host.SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
    rig.host.SectorSelUpdate();
}

// The host's event log from line `from` on, one line each.
std::string LogFrom(const test::EngineRig& rig, size_t from) {
    std::string s;
    const auto& log = rig.host.EventLog();
    for (size_t i = from; i < log.size(); ++i)
        s += "  " + log[i] + (!log[i].empty() && log[i].back() == '\n' ? "" : "\n");
    return s;
}

std::string Describe(const sim::HostException& e) {
    return std::to_string(e.code) + " " + e.file + ":" + std::to_string(e.line) + " \"" + e.msg +
           "\"";
}

// Initialize and power up; the error they ended with, if any.
std::optional<sim::HostException> StartError(test::EngineRig& rig) {
    try {
        rig.Initialize();
        rig.PowerUp();
    } catch (const sim::HostException& e) {
        return e;
    }
    return std::nullopt;
}

// Erase, program and verify of the job's blocks, every step passing.
void RunJob(test::EngineRig& rig, uint32_t blocks) {
    const size_t log_at = rig.host.EventLog().size();
    ImagePageInfo w = rig.host.Window(0, uint32_t(rig.host.Image().size()), 0, blocks);
    try {
        EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
        EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
        EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    } catch (const sim::HostException& e) {
        ADD_FAILURE() << "the job raised " << Describe(e) << "\n" << LogFrom(rig, log_at);
    }
    EXPECT_TRUE(rig.host.MisCompares().empty()) << LogFrom(rig, log_at);
}

class RegistryFactoryBad : public ::testing::TestWithParam<RegistrySchemeJob> {};

TEST_P(RegistryFactoryBad, ListsTheMarkedBlocksAndLeavesThemAlone) {
    const RegistrySchemeJob& job = GetParam();
    const test::FactoryBadSet& bad = test::RegistryJobBad(job);
    test::EngineRig rig(test::RegistryJobOptions(job));
    test::SetTextFeatures(rig, job);
    bad.MarkOn(rig);
    const RawBlocks before = ReadBadBlocks(rig, bad);
    HandImage(rig, test::RegistryJobImage(job), job.image_blocks);

    const auto error = StartError(rig);
    if (job.refusal) {
        ASSERT_TRUE(error) << "the scheme accepted the device";
        EXPECT_EQ(error->code, job.refusal_code) << Describe(*error);
        EXPECT_EQ(error->msg, job.refusal) << Describe(*error);
        EXPECT_EQ(Changed(before, ReadBadBlocks(rig, bad)), "");
        EXPECT_TRUE(rig.Finish());
        return;
    }
    ASSERT_FALSE(error) << Describe(*error) << "\n" << LogFrom(rig, 0);
    EXPECT_EQ(rig.BadBlocks(), bad.Masks()) << "at the first power up";
    ASSERT_TRUE(rig.host.MisCompares().empty()) << "the scheme refused a socket\n"
                                                << LogFrom(rig, 0);
    RunJob(rig, job.image_blocks);
    if (!job.avoids_bad_blocks) {
        // Its job erased the marks; nothing is left to find again.
        EXPECT_TRUE(rig.Finish());
        return;
    }
    EXPECT_EQ(
        Changed(job.zero_fills_bad_blocks ? ZeroFilled(before) : before, ReadBadBlocks(rig, bad)),
        "");

    const size_t log_at = rig.host.EventLog().size();
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty()) << LogFrom(rig, log_at);
    const auto again = StartError(rig);
    ASSERT_FALSE(again) << Describe(*again);
    EXPECT_EQ(rig.BadBlocks(), bad.Masks()) << "at the next power up";
    EXPECT_TRUE(rig.Finish());
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, RegistryFactoryBad,
                         ::testing::ValuesIn(test::RegistrySchemeJobs()), test::RegistryCaseName);

// The table holds every registered scheme once, in the registry's order,
// under its display name.
TEST(RegistrySchemeJobs, OneEntryForEachRegisteredScheme) {
    const auto& jobs = test::RegistrySchemeJobs();
    ASSERT_EQ(jobs.size(), size_t(BadBlockMgr::iNumBBQEntries));
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* v = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_ID, &v));
        const uint32_t id = uint32_t(uintptr_t(v));
        SCOPED_TRACE(id);
        EXPECT_EQ(jobs[size_t(i)].id, id) << "out of the registry's order";
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(jobs[size_t(i)].name, static_cast<const char*>(v));
    }
}

}  // namespace
