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

TEST_P(ProgramJob, WindowShorterThanTheRangeRaisesAndLeavesNothingBehind) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
    rig.Start();
    const auto img = JobImage(1, 8);
    rig.host.SetImage(img);
    // Two blocks asked for, one in the window.
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 2);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    const size_t live = rig.host.LiveAllocations();
    try {
        rig.engine->Program(w);
        FAIL() << "no error";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, ERR_ADDR_RANGE);
    }
    EXPECT_EQ(rig.host.LiveAllocations(), live);
    // The state machine has given the lines back.
    if (GetParam().version == 0xF110) {
        for (uint32_t r :
             {hw::addr::kSmSwitchMask0, hw::addr::kSmSwitchMask1, hw::addr::kSmSwitchMask2})
            EXPECT_EQ(hw::Read32(r), 0u);
    }
    EXPECT_FALSE(rig.engine->m_bSMOwnsBus);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

INSTANTIATE_TEST_SUITE_P(Fpgas, ProgramJob, ::testing::Values(kStandard, kAccelerated),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The first blocks of an image through a scheme of the test's own.
struct SwappedJob {
    explicit SwappedJob(test::EngineOptions o, uint32_t blocks = 2, uint32_t seed = 11)
        : rig(std::move(o)) {
        rig.Initialize();
        swap = std::make_unique<test::SchemeSwap>(rig);
        img = JobImage(blocks, seed);
        rig.host.SetImage(img);
        w = rig.host.Window(0, uint32_t(img.size()), 0, blocks);
    }
    ~SwappedJob() {
        swap.reset();
        rig.Finish();
    }
    test::OpsScheme& scheme() { return *swap->scheme; }
    void Start() {
        rig.PowerUp();
        ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    }
    EngineRig rig;
    std::unique_ptr<test::SchemeSwap> swap;
    std::vector<uint8_t> img;
    ImagePageInfo w{};
};

// Page 6 of block 1 has no data for DUT 2: only the others take it. The
// status of page 5 is checked before DUT 2 is switched off for page 6, and
// the host's "end" holds although a socket is off for that page.
struct PartialCase {
    const char* name;
    int failing_dut;
};
class ProgramPartialPage : public ::testing::TestWithParam<PartialCase> {};

TEST_P(ProgramPartialPage, FailureOfThePageBeforeIsReportedThereAndEndsTheRequest) {
    SwappedJob job(OpsOptions(kBlocks, kBadMax));
    job.scheme().null_sockets = [](uint32_t b, uint32_t p) { return b == 1 && p == 6 ? 0x04 : -1; };
    job.Start();
    const int dut = GetParam().failing_dut;
    job.rig.board->device(dut).FailProgramAt(1, 5);
    job.rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_PROGRAM_FAIL);
    ASSERT_EQ(job.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 1u << dut);
    EXPECT_EQ(job.rig.host.MisCompares()[0].address, 1u << 12 | 6);
    job.rig.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Sockets, ProgramPartialPage,
                         ::testing::Values(PartialCase{"TakesThePage", 0},
                                           PartialCase{"SwitchedOffForThePage", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramSockets, PerSocketPagesWithoutDataForAnInactiveSocket) {
    SwappedJob job(OpsOptions(kBlocks, kBadMax));
    job.scheme().null_sockets = [](uint32_t, uint32_t) { return 0x08; };
    job.Start();
    // The host took DUT 3 (socket 1) out before the program.
    job.rig.host.DutStateSet(DUT_DISABLED, 1);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
    for (int n = 0; n < 3; ++n)
        for (uint32_t p : {0u, 31u, 63u})
            EXPECT_EQ(test::PageBytes(job.rig.board->device(n), 1, p),
                      test::ImagePage(job.img, 1, p));
    for (uint16_t word : job.rig.board->device(3).RawPage(1, 0)) ASSERT_EQ(word, 0xFFFF);
    job.rig.host.DutStateSet(DUT_ENABLED, 1);
    job.rig.PowerDown();
}

TEST(ProgramSockets, PerSocketPageOnTheStateMachinePathHasItsStatusChecked) {
    SwappedJob job(OpsOptions(kBlocks, kBadMax, kAccelerated.version, kAccelerated.revision));
    job.scheme().null_sockets = [](uint32_t b, uint32_t p) { return b == 0 && p == 5 ? 0x08 : -1; };
    job.Start();
    job.rig.board->device(0).FailProgramAt(0, 5);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    ASSERT_EQ(job.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(job.rig.host.MisCompares()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 0x01);
    EXPECT_EQ(job.rig.host.MisCompares()[0].address, 0u << 12 | 5);
    // DUTs 1 and 2 took the page from their own buffers.
    for (int n : {1, 2})
        EXPECT_EQ(test::PageBytes(job.rig.board->device(n), 0, 5), test::ImagePage(job.img, 0, 5));
    job.rig.PowerDown();
}

TEST(ProgramSockets, VerifyAfterProgrammingComparesEveryPageItSkipsTheVerifyOf) {
    test::EngineOptions o =
        OpsOptions(kBlocks, kBadMax, kAccelerated.version, kAccelerated.revision);
    o.features["Verify After Programming"] = 1;
    SwappedJob job(o);
    job.scheme().null_sockets = [](uint32_t b, uint32_t p) { return b == 0 && p == 5 ? 0x08 : -1; };
    job.Start();
    job.rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    // A wrong bit on a state-machine page of DUT 2 and on the processor's
    // per-socket page of DUT 1.
    job.rig.board->device(2).FlipBitsOnRead(1, 3, 10, 0x0100);
    job.rig.board->device(1).FlipBitsOnRead(0, 5, 7, 0x0001);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    uint8_t failed = 0;
    for (const auto& m : job.rig.host.MisCompares()) failed |= m.mask;
    EXPECT_EQ(failed, 0x06);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);  // left out, as asked
    EXPECT_EQ(job.rig.host.FailedMask(), 0x06);
    job.rig.host.SetHostOp(HOST_OP_PROGRAM);
    job.rig.PowerDown();
}

// The check of the image's bad-block marks takes the pages that come from
// the host's image window, on either path: a page the scheme builds in a
// buffer of its own goes to the device whatever its mark word holds, and
// power down does not take that mark for a new bad block.
class ProgramMarkCheck : public ::testing::TestWithParam<Fpga> {};

TEST_P(ProgramMarkCheck, OnlyThePagesOfTheImageWindowAreChecked) {
    struct Case {
        const char* name;
        int own_sockets;    // DUT mask given the scheme's own page 0 of block 1
        bool image_marked;  // the image's page 0 of block 1 carries a mark
        bool refused;
    };
    const Case cases[] = {
        {"the scheme's own page with a mark, every socket", 0x0F, false, false},
        {"the image's page with a mark", 0, true, true},
        {"the image's page with a mark on one socket, the scheme's on the others", 0x0E, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwappedJob job(OpsOptions(kBlocks, kBadMax, GetParam().version, GetParam().revision));
        std::vector<uint8_t> marked(test::kPageBytes, 0xFF);
        marked[2048] = marked[2049] = 0x00;  // spare word 0
        job.scheme().own_page = marked;
        job.scheme().own_sockets = [&](uint32_t b, uint32_t p) {
            return b == 1 && p == 0 ? c.own_sockets : 0;
        };
        if (c.image_marked) {
            std::vector<uint8_t> img = job.img;
            img[test::kBlockBytes + 2048] = img[test::kBlockBytes + 2049] = 0x00;
            job.rig.host.SetImage(img);
            job.w = job.rig.host.Window(0, uint32_t(img.size()), 0, 2);
        }
        job.Start();
        if (c.refused) {
            try {
                job.rig.engine->Program(job.w);
                ADD_FAILURE() << "the image's mark was let through";
            } catch (const sim::HostException& e) {
                EXPECT_EQ(e.code, 553u);
                EXPECT_EQ(e.line, 1951);
            }
            EXPECT_TRUE(
                test::Logged(job.rig.host, "Datafile has invalid bad block mark: blk=1, page=0\n"));
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ(job.rig.board->device(n).RawPage(1, 0),
                          std::vector<uint16_t>(1056, 0xFFFF));
            continue;
        }
        EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
        EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(test::PageBytes(job.rig.board->device(n), 1, 0), marked) << n;
        job.rig.PowerDown();
        EXPECT_TRUE(job.rig.host.MisCompares().empty());
        for (const auto& line : job.rig.host.EventLog())
            EXPECT_EQ(line.find("Inconsistent Bad Block Info"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Fpgas, ProgramMarkCheck, ::testing::Values(kStandard, kAccelerated),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramPreProg, PreProgrammedBlockIsWaitedForCheckedAndLeftOutOfTheWalk) {
    SwappedJob job(OpsOptions(kBlocks, kBadMax), 4);
    // The job's scheme had nothing to pre-program when the engine was
    // initialised; this one names block 2.
    job.scheme().preprog = {2};
    job.Start();
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(job.rig.board->device(n).programs_without_erase(), 0u) << "DUT " << n;
        EXPECT_EQ(test::PageBytes(job.rig.board->device(n), 2, 40),
                  test::ImagePage(job.img, 2, 40));
    }
    EXPECT_FALSE(job.rig.host.Committed(SECTOR_LIST_PROGRAM, 2));
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    // The next power up gives the block back to the program list.
    job.rig.PowerDown();
    job.rig.PowerUp();
    EXPECT_TRUE(job.rig.host.Committed(SECTOR_LIST_PROGRAM, 2));
    job.rig.PowerDown();
}

TEST(ProgramPreProg, PreProgrammedPageFailureOnTheAcceleratedBoardIsAProgramFailure) {
    SwappedJob job(OpsOptions(kBlocks, kBadMax, kAccelerated.version, kAccelerated.revision), 3);
    job.scheme().preprog = {1};
    job.Start();
    job.rig.board->device(0).FailProgramAt(1, 3);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    ASSERT_FALSE(job.rig.host.MisCompares().empty());
    EXPECT_EQ(job.rig.host.MisCompares()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 0x01);
    EXPECT_EQ(job.rig.host.MisCompares()[0].address, 1u << 12 | 4);
    job.rig.PowerDown();
}

struct FreeCase {
    const char* name;
    const char* feature;
    uint32_t programs;  // page programs per device for two blocks
};

class ProgramFreePages : public ::testing::TestWithParam<FreeCase> {};

TEST_P(ProgramFreePages, ErasedPagesOfTheImageAreLeftOut) {
    test::EngineOptions o = OpsOptions(kBlocks, kBadMax);
    o.features[GetParam().feature] = 1;
    EngineRig rig(o);
    rig.Start();
    auto img = JobImage(2, 9);
    // Block 0: page 10 and the last four pages all 0xFF.
    for (uint32_t p : {10u, 60u, 61u, 62u, 63u})
        std::fill_n(img.begin() + long(p * test::kPageBytes), test::kPageBytes, 0xFF);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 2);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    const uint32_t before = rig.board->device(0).page_programs();
    EXPECT_EQ(rig.engine->Program(w), RESULT_OK);
    EXPECT_EQ(rig.board->device(0).page_programs() - before, GetParam().programs);
    EXPECT_EQ(rig.engine->Verify(w), RESULT_OK);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

INSTANTIATE_TEST_SUITE_P(Features, ProgramFreePages,
                         ::testing::Values(FreeCase{"SkipFreePages", "Skip Free Pages", 128 - 5},
                                           FreeCase{"SkipLastFreeSpace", "Skip Last Free Space",
                                                    128 - 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
