// Verify and read on the simulated board: the bit errors a page may carry on
// both paths, the verify level, per-socket pages, the spare area of on-chip
// ECC blocks, abort, and the read of one socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/engine_ops.h"

namespace {

using test::EngineRig;
using test::JobImage;
using test::OpsOptions;

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kBadMax = 2;
constexpr uint32_t kJob = 2;  // logical blocks programmed

// The fpga and revision values go into the rig's options and decide how the engine verifies:
// through the processor for kStd, through the state machine for kSm.
struct Path {
    const char* name;
    uint16_t fpga;
    uint8_t revision;
};
const Path kStd{"Standard", 0x0010, 0};
const Path kSm{"Accelerated", 0xF110, 6};

// Two blocks programmed through Skip, on a rig of the given path and features,
// optionally with a scheme of the test's own.
struct VerifyJob {
    // Powering up and programming are left to Program(), so a test with its own scheme can set the
    // scheme's fields first.
    VerifyJob(const Path& path, std::map<std::string, uint32_t> features = {},
              bool own_scheme = false)
        : rig(Options(path, features)) {
        rig.Initialize();
        if (own_scheme) swap = std::make_unique<test::SchemeSwap>(rig);
    }
    static test::EngineOptions Options(const Path& path,
                                       const std::map<std::string, uint32_t>& features) {
        test::EngineOptions o = OpsOptions(kBlocks, kBadMax, path.fpga, path.revision);
        for (const auto& [k, v] : features) o.features[k] = v;
        return o;
    }
    // Requires that programming reported no mismatch, so whatever a test finds later comes from
    // its own Verify. The ASSERT macros need a void return type, and a failed one leaves this
    // function only, not the calling test.
    void Program() {
        rig.PowerUp();
        img = JobImage(kJob, 21);
        rig.host.SetImage(img);
        w = rig.host.Window(0, uint32_t(img.size()), 0, kJob);
        ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
        ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
        ASSERT_TRUE(rig.host.MisCompares().empty());
    }
    // The swap is undone while the engine still exists, because Finish releases the engine and
    // checks that nothing is left allocated.
    ~VerifyJob() {
        swap.reset();
        rig.Finish();
    }
    // Bit n stands for DUT n, so a failure on device 2 gives 0x04. Repeated reports for one socket
    // collapse into one bit.
    uint8_t FailedSockets() const {
        uint8_t m = 0;
        for (const auto& c : rig.host.MisCompares()) m |= c.mask;
        return m;
    }
    bool LogHas(const std::string& line) const {
        const auto& log = rig.host.EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    EngineRig rig;
    std::unique_ptr<test::SchemeSwap> swap;
    std::vector<uint8_t> img;
    ImagePageInfo w{};
};

// What counts is the number of bits set in both masks: 0x0007 and 0x8000 make 4 wrong bits in the
// page. A zero second mask adds no wrong word, and an empty log skips the log check.
struct BitCase {
    const char* name;
    Path path;
    uint32_t allowed;
    uint16_t masks[2];  // wrong bits in words 100 and 200 of block 1 page 2 on DUT 1
    bool fails;
    const char* log;  // the event-log line of a failure
};

class VerifyBitErrors : public ::testing::TestWithParam<BitCase> {};

// Wrong bits are summed over the whole page and compared with the number allowed. Verify answers
// RESULT_OK in the failing cases too, because the mismatch goes to the host, which lets the job go
// on; the verdict is read from the host's list.
TEST_P(VerifyBitErrors, PageFailsOnlyBeyondTheBitsAllowed) {
    const BitCase& c = GetParam();
    VerifyJob job(c.path, {{"Error bits allowed in one page", c.allowed}});
    job.Program();
    job.rig.board->device(1).FlipBitsOnRead(1, 2, 100, c.masks[0]);
    if (c.masks[1]) job.rig.board->device(1).FlipBitsOnRead(1, 2, 200, c.masks[1]);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    if (!c.fails) {
        EXPECT_TRUE(job.rig.host.MisCompares().empty());
    } else {
        ASSERT_EQ(job.rig.host.MisCompares().size(), 1u);
        EXPECT_EQ(job.rig.host.MisCompares()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 0x02);
        EXPECT_EQ(job.rig.host.MisCompares()[0].address >> 12, 1u);
        if (*c.log) {
            EXPECT_TRUE(job.LogHas(c.log)) << c.log;
        }
    }
    job.rig.PowerDown();
}

// The cases with 3 bits allowed test the exact edge: 3 wrong bits pass and 4 fail, on both paths.
// With 20 wrong bits the processor path logs the full 20, the state machine path 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyBitErrors,
    ::testing::Values(
        BitCase{"NoneAllowedOneBit", kStd, 0, {0x0001, 0}, true, ""},
        BitCase{"ThreeAllowedThreeBits", kStd, 3, {0x0007, 0}, false, ""},
        BitCase{"ThreeAllowedFourBits",
                kStd,
                3,
                {0x0007, 0x8000},
                true,
                "Dut#1 found ErrorBits#4 till byte#200 (in one page), block=#1, page=#2\n"},
        BitCase{"SmThreeAllowedThreeBits", kSm, 3, {0x0007, 0}, false, ""},
        BitCase{"SmThreeAllowedFourBits",
                kSm,
                3,
                {0x0007, 0x8000},
                true,
                "Verify blk 1 page 3 - fail Skt3 (4 bit-errors)"},
        // The state machine counts in four bits: 15 stands for 15 or more.
        BitCase{"SmSixteenAllowedTwentyBits",
                kSm,
                16,
                {0xFFFF, 0x000F},
                true,
                "Verify blk 1 page 3 - fail Skt3 (15 bit-errors)"},
        BitCase{"SixteenAllowedTwentyBits",
                kStd,
                16,
                {0xFFFF, 0x000F},
                true,
                "Dut#1 found ErrorBits#20 till byte#200 (in one page), block=#1, page=#2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Page 63 is the last of 64. Its mismatch must be reported once, at 0 << 12 | 63, and not slip
// into the address of the next block.
TEST(VerifySm, LastPageOfABlockFailsOnceAtItsOwnAddress) {
    VerifyJob job(kSm);
    job.Program();
    job.rig.board->device(0).FlipBitsOnRead(0, 63, 5, 0x0010);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    ASSERT_EQ(job.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 0x01);
    EXPECT_EQ(job.rig.host.MisCompares()[0].address, 0u << 12 | 63);
    job.rig.PowerDown();
}

// A level of 25 percent of 64 pages is 16, pages 0 to 15. The wrong bit on page 40 is therefore
// not seen, while the one on page 15, the last page compared, is.
TEST(VerifySm, VerifyLevelComparesTheFirstPagesOfEachBlockOnly) {
    VerifyJob job(kSm, {{"Verify Level", 25}});
    job.Program();
    job.rig.board->device(2).FlipBitsOnRead(1, 40, 0, 0x0001);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
    job.rig.board->device(2).FlipBitsOnRead(1, 15, 0, 0x0001);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_EQ(job.FailedSockets(), 0x04);
    job.rig.PowerDown();
}

// Same level and same wrong bit on page 40 as in the state machine test, but here the page is
// compared and the socket fails.
TEST(VerifyStd, VerifyLevelLeavesTheProcessorPathWhole) {
    VerifyJob job(kStd, {{"Verify Level", 25}});
    job.Program();
    job.rig.board->device(2).FlipBitsOnRead(1, 40, 0, 0x0001);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_EQ(job.FailedSockets(), 0x04);
    job.rig.PowerDown();
}

TEST(VerifyStd, PerSocketPageReportsAFailingSocketOncePerPage) {
    VerifyJob job(kStd, {}, true);
    job.swap->scheme->null_sockets = [](uint32_t, uint32_t) { return 0; };
    job.Program();
    // A host that keeps failed sockets in the job.
    job.rig.host.SetMisCompareDisables(false);
    // Two wrong words on one page: the socket stays in the job, so a second report would be
    // possible, yet only the first word is reported. Its address is the page's plus the word, (0
    // << 12 | 1) + 10 = 11.
    job.rig.board->device(2).FlipBitsOnRead(0, 1, 10, 0x0001);
    job.rig.board->device(2).FlipBitsOnRead(0, 1, 20, 0x0001);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    ASSERT_EQ(job.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(job.rig.host.MisCompares()[0].mask, 0x04);
    EXPECT_EQ(job.rig.host.MisCompares()[0].address, (0u << 12 | 1) + 10);
    EXPECT_EQ(job.rig.host.MisCompares()[0].expected, 0);
    job.rig.host.SetMisCompareDisables(true);
    job.rig.PowerDown();
}

TEST(VerifyStd, SpareAreaOfAnOnChipEccBlockIsCompared) {
    VerifyJob job(kStd, {}, true);
    job.swap->scheme->on_chip_ecc = true;
    job.Program();
    // Word 1040 of the 1056-word page lies past the 1024 words of main data, so only a compare
    // that covers the spare area finds it.
    job.rig.board->device(3).FlipBitsOnRead(1, 7, 1040, 0x0100);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_EQ(job.FailedSockets(), 0x08);
    job.rig.PowerDown();
}

TEST(VerifyStd, HostThatEndsOnAMismatchEndsTheVerify) {
    VerifyJob job(kStd);
    job.Program();
    job.rig.board->device(0).FlipBitsOnRead(0, 0, 0, 0x0001);
    // The host now answers a mismatch with a stop, so Verify returns RESULT_VERIFY_FAIL after the
    // first report instead of RESULT_OK.
    job.rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_VERIFY_FAIL);
    EXPECT_EQ(job.rig.host.MisCompares().size(), 1u);
    job.rig.PowerDown();
}

TEST(VerifyStd, ReadVerifyIsCutAtTheSchemesReadCount) {
    VerifyJob job(kStd, {}, true);
    // One block fewer than the job programs, so block 1 lies beyond the scheme's read count.
    job.swap->scheme->read_blocks = 1;
    job.Program();
    // A mismatch in the second block: a read-verify of the first block only
    // does not see it, a program-verify does.
    job.rig.board->device(0).FlipBitsOnRead(1, 0, 0, 0x0001);
    job.rig.host.SetHostOp(HOST_OP_READ_VERIFY);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
    job.rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_OK);
    EXPECT_EQ(job.FailedSockets(), 0x01);
    job.rig.host.SetHostOp(HOST_OP_PROGRAM);
    job.rig.PowerDown();
}

class VerifyAbort : public ::testing::TestWithParam<Path> {};

TEST_P(VerifyAbort, AbortEndsVerifyAndReadAndLeavesNoHostBuffer) {
    VerifyJob job(GetParam(), {}, true);
    job.Program();
    const size_t live = job.rig.host.LiveAllocations();
    // Two calls ahead, so the first event check still passes and the abort arrives once the
    // operation is under way. The call count keeps running, so the limit is worked out afresh
    // before Read.
    job.rig.host.AbortFromCall(job.rig.host.SysEvtChkCalls() + 2);
    EXPECT_EQ(job.rig.engine->Verify(job.w), RESULT_ABORTED);
    job.rig.host.AbortFromCall(job.rig.host.SysEvtChkCalls() + 2);
    test::SelectReadDut(0);
    EXPECT_EQ(job.rig.engine->Read(job.w), RESULT_ABORTED);
    // The scheme is told of new image data only after a read that passed.
    EXPECT_EQ(job.swap->scheme->new_image_notifies, 0);
    EXPECT_EQ(job.rig.host.LiveAllocations(), live);
    job.rig.host.AbortFromCall(0);
    job.rig.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyAbort, ::testing::Values(kStd, kSm),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Read, ReadsTheSelectedSocketIntoTheImageWindow) {
    VerifyJob job(kStd, {}, true);
    // Must come before Program, so that DUT 3 skips block 1 and keeps logical block 1 in physical
    // block 2. The image holds the high byte of a word first: word 3 is bytes 6 and 7, and the
    // mask 0x00FF changes byte 7 of that block.
    job.rig.board->device(3).MarkFactoryBad(1);
    job.Program();
    // DUT 3's copy differs in one word; reading DUT 2 and DUT 3 shows whose.
    job.rig.board->device(3).FlipBitsOnRead(2, 0, 3, 0x00FF);  // logical 1 on block 2
    for (int dut : {2, 3}) {
        // The image is cleared before each read, so the data compared below can only come from
        // this read.
        job.rig.host.SetImage(std::vector<uint8_t>(job.img.size(), 0));
        ImagePageInfo r = job.rig.host.Window(0, uint32_t(job.img.size()), 0, kJob);
        test::SelectReadDut(dut);
        ASSERT_EQ(job.rig.engine->Read(r), RESULT_OK);
        auto want = job.img;
        if (dut == 3) want[test::kBlockBytes + 7] ^= 0xFF;
        EXPECT_TRUE(job.rig.host.Image() == want) << "DUT " << dut;
    }
    EXPECT_EQ(job.swap->scheme->new_image_notifies, 2);
    EXPECT_TRUE(job.rig.engine->m_bReadPerformed);
    job.rig.PowerDown();
}

}  // namespace
