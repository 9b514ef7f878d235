// Every registered scheme that accepts this device, in a job as nandprog's
// host runs it (the program list holds the image's blocks, the scheme adds
// its own, program and verify are asked for the scheme's whole range):
// an image that ends with its data and the same image run on, erased, to the
// scheme's room leave the same devices, byte for byte, so that every block
// the scheme writes itself (a table, a map, control blocks) lands whatever
// the image's length. The schemes that serve a page of their own only in
// place of a page of an image block the host selects are the exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/engine_ops.h"
#include "support/registry_jobs.h"

namespace {

using test::RegistrySchemeJob;

// The schemes that serve a page of their own only in place of a page of an
// image block the host selects: their image must reach that block (padded
// with 0xFF after its data), and a shorter one leaves it unwritten. (The
// Windows CE style 0x10 is one too, its BBFI block "the last logical block
// that the job programs"; its job here reaches it already.)
const std::map<uint32_t, const char*> kServedInAnImageBlock = {
    {0x1C,
     "takes the rest of each control block's first page from the image file (which then "
     "carries the control blocks after its user area)"},
    {0xA0, "the image must extend over these blocks"},
    {0xCE, "the bad-block header goes in place of the image's logical block 2046"},
    {0xD0, "the bad-block header goes in place of the image's logical block 2046"},
};

// Every stored page of the four devices (an erased page is not stored).
using Pages = std::vector<std::map<uint32_t, std::vector<uint16_t>>>;

Pages Snapshot(test::EngineRig& rig) {
    Pages out(4);
    for (int n = 0; n < 4; ++n) {
        const sim::nand::Device& d = rig.board->device(n);
        for (uint32_t i = 0; i < d.blocks() * test::kPages; ++i)
            if (const uint16_t* w = d.PageData(i)) out[size_t(n)][i].assign(w, w + 1056);
    }
    return out;
}

// The first page that differs, "DUT n block b page p", or "".
std::string FirstDifference(const Pages& a, const Pages& b) {
    for (int n = 0; n < 4; ++n) {
        auto i = a[size_t(n)].begin(), j = b[size_t(n)].begin();
        while (i != a[size_t(n)].end() || j != b[size_t(n)].end()) {
            uint32_t at;
            if (j == b[size_t(n)].end() || (i != a[size_t(n)].end() && i->first < j->first))
                at = i->first;
            else if (i == a[size_t(n)].end() || j->first < i->first)
                at = j->first;
            else if (i->second != j->second)
                at = i->first;
            else {
                ++i, ++j;
                continue;
            }
            return "DUT " + std::to_string(n) + " block " + std::to_string(at / test::kPages) +
                   " page " + std::to_string(at % test::kPages);
        }
    }
    return "";
}

struct Result {
    Pages pages;
    uint32_t room = 0;
};

// The job of the scheme on an image; every step passes.
Result Job(const RegistrySchemeJob& job, const std::vector<uint8_t>& img) {
    test::EngineOptions o = test::RegistryJobOptions(job);
    test::EngineRig rig(o);
    test::SetTextFeatures(rig, job);
    test::RegistryJobBad(job).MarkOn(rig);
    Result r;
    try {
        test::StartHostJob(rig, img);
        r.room = rig.engine->m_bb_mgr_p->NumBlocksProgGet();
        test::HostEraseProgramVerify(rig);
        r.pages = Snapshot(rig);
        rig.PowerDown();
    } catch (const sim::HostException& e) {
        ADD_FAILURE() << "error " << e.code << " at " << e.file << " line " << e.line << ": "
                      << e.msg;
    }
    EXPECT_TRUE(rig.Finish());
    return r;
}

class RegistryImageLength : public ::testing::TestWithParam<RegistrySchemeJob> {};

TEST_P(RegistryImageLength, AShortImageAndThePaddedOneLeaveTheSameDevices) {
    const RegistrySchemeJob& job = GetParam();
    if (job.refusal) GTEST_SKIP() << "the scheme refuses this device: " << job.refusal;
    const std::vector<uint8_t> img = test::RegistryJobImage(job);
    const Result shorter = Job(job, img);
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::vector<uint8_t> padded = img;
    if (padded.size() < size_t(shorter.room) * test::kBlockBytes)
        padded.resize(size_t(shorter.room) * test::kBlockBytes, 0xFF);
    const Result longer = Job(job, padded);
    ASSERT_FALSE(::testing::Test::HasFailure());
    if (kServedInAnImageBlock.count(job.id)) return;  // both jobs ran; the short one wrote less
    EXPECT_EQ(FirstDifference(shorter.pages, longer.pages), "")
        << "the short image's job wrote less";
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, RegistryImageLength,
                         ::testing::ValuesIn(test::RegistrySchemeJobs()), test::RegistryCaseName);

}  // namespace
