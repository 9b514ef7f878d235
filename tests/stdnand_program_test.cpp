// The program path on the simulated board: a whole job through scheme Skip
// on both FPGAs, failing sockets, abort, ranges past the scheme, the first
// request's pre-programming and free pages.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "support/engine_ops.h"

namespace {

using test::EngineRig;
using test::JobImage;
using test::OpsOptions;
using test::SkipPlace;

struct Fpga {
    const char* name;
    uint16_t version;
    uint8_t revision;
};
const Fpga kStandard{"standard", 0x0010, 0};
const Fpga kAccelerated{"accelerated", 0xF110, 4};

// Factory bad blocks per DUT index (block 0 stays good, as Skip requires).
const std::set<uint32_t> kBad[4] = {{2}, {3, 5}, {}, {1, 7}};
constexpr uint32_t kBlocks = 8;
constexpr uint32_t kBadMax = 2;
constexpr uint32_t kLogical = kBlocks - kBadMax;  // Skip's program count

void MarkFactoryBad(EngineRig& rig) {
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : kBad[n]) rig.board->device(n).MarkFactoryBad(b);
}

// Every logical page of the image sits where the skip placement puts it on
// the socket.
void ExpectPlaced(EngineRig& rig, const std::vector<uint8_t>& img, int dut, uint32_t logical) {
    for (uint32_t l = 0; l < logical; ++l) {
        const uint32_t phys = SkipPlace(kBad[dut], l);
        for (uint32_t p = 0; p < test::kPages; ++p)
            ASSERT_EQ(test::PageBytes(rig.board->device(dut), phys, p), test::ImagePage(img, l, p))
                << "DUT " << dut << " logical " << l << " page " << p;
    }
}

class ProgramJob : public ::testing::TestWithParam<Fpga> {};

TEST_P(ProgramJob, ImageReadsBackThroughTheSkipPlacementOnEverySocket) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    MarkFactoryBad(rig);
    rig.Start();
    ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksProgGet(), kLogical);

    const auto img = JobImage(kLogical, 7);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);
    EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
    EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    for (int n = 0; n < 4; ++n) ExpectPlaced(rig, img, n, kLogical);

    for (int n = 0; n < 4; ++n) {
        rig.host.SetImage(std::vector<uint8_t>(img.size(), 0));
        ImagePageInfo r = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
        test::SelectReadDut(n);
        ASSERT_EQ(rig.engine->Read(r), RESULT_OK) << "DUT " << n;
        EXPECT_TRUE(rig.host.Image() == img) << "read back from DUT " << n;
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(rig.board->device(n).programs_without_erase(), 0u);
        // The state-machine verify's dummy bus read comes while CE# is high
        // (the device ignores it); nothing else may be out of protocol.
        const auto& dev = rig.board->device(n);
        if (dev.protocol_faults()) {
            EXPECT_EQ(dev.last_protocol_fault(), "read cycle with CE# high");
        }
        // The factory marks survive the job.
        for (uint32_t b : kBad[n]) EXPECT_TRUE(rig.board->device(n).MarkedBad(b));
    }
    EXPECT_TRUE(rig.Finish());
}

TEST_P(ProgramJob, ProgramFailureFailsOneSocketWithTheDeviceAddress) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    MarkFactoryBad(rig);
    rig.Start();
    const auto img = JobImage(kLogical, 3);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    // Logical block 3 of DUT 1 sits on block 4; its page 5 does not program.
    rig.board->device(1).FailProgramAt(SkipPlace(kBad[1], 3), 5);
    EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    const sim::MisCompareCall& m = rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::PROGRAM);
    // Only the socket itself: no time-out bits beside its bit.
    EXPECT_EQ(m.mask, 0x02);
    // The page's status is collected as the next page starts.
    EXPECT_EQ(m.address, 3u << 12 | 6);
    EXPECT_EQ(m.expected, 0xC0);
    EXPECT_EQ(rig.host.FailedMask(), 0x02);

    EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    EXPECT_EQ(rig.host.MisCompares().size(), 1u);
    for (int n : {0, 2, 3}) ExpectPlaced(rig, img, n, kLogical);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST_P(ProgramJob, HostThatEndsOnAFailureStopsTheRequestAndStartsNoFurtherPage) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    rig.Start();
    const auto img = JobImage(kLogical, 4);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    rig.board->device(2).FailProgramAt(1, 5);
    rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(rig.engine->Program(w), RESULT_PROGRAM_FAIL);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x04);
    // The page whose start found the failure was not started on any socket.
    for (int n = 0; n < 4; ++n) {
        for (uint16_t word : rig.board->device(n).RawPage(1, 6)) ASSERT_EQ(word, 0xFFFF);
        EXPECT_EQ(rig.board->device(n).protocol_faults(), 0u)
            << rig.board->device(n).last_protocol_fault();
    }
    EXPECT_FALSE(rig.board->fpga().state_machine().busy());
    EXPECT_EQ(rig.board->fpga().state_machine().overlapping_starts(), 0u);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST_P(ProgramJob, AbortEndsTheRequestAndLeavesNoHostBuffer) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    rig.Start();
    const auto img = JobImage(kLogical, 5);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    const size_t live = rig.host.LiveAllocations();
    rig.host.AbortFromCall(rig.host.SysEvtChkCalls() + 3);
    EXPECT_EQ(rig.engine->Program(w), RESULT_ABORTED);
    EXPECT_EQ(rig.host.LiveAllocations(), live);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    // Blocks after the abort stay erased.
    for (uint16_t word : rig.board->device(0).RawPage(4, 0)) ASSERT_EQ(word, 0xFFFF);
    rig.host.AbortFromCall(0);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST_P(ProgramJob, RangePastTheSchemeIsCutAtItsProgramCount) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    rig.Start();
    // An image of the whole device, more than the scheme places.
    const auto img = JobImage(kBlocks, 6);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 1000);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
    EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    // No bad blocks: logical block b is block b; the last two stay erased.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(test::PageBytes(rig.board->device(n), kLogical - 1, 63),
                  test::ImagePage(img, kLogical - 1, 63));
        for (uint32_t b = kLogical; b < kBlocks; ++b)
            for (uint16_t word : rig.board->device(n).RawPage(b, 0)) ASSERT_EQ(word, 0xFFFF);
    }
    EXPECT_TRUE(rig.host.MisCompares().empty());
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

INSTANTIATE_TEST_SUITE_P(Fpgas, ProgramJob, ::testing::Values(kStandard, kAccelerated),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
