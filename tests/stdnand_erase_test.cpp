// Erase and blank check on the simulated board: bad blocks left alone per
// socket, the scheme-driven erase, erase failures, abort, blank-check
// mismatches on both paths.
#include <gtest/gtest.h>

#include <memory>

#include "support/engine_ops.h"

namespace {

using test::EngineRig;
using test::OpsOptions;

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kBadMax = 2;

std::vector<uint16_t> Pattern(uint16_t seed) {
    std::vector<uint16_t> page(1056);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint16_t(seed + i);
    return page;
}

bool Erased(sim::nand::Device& d, uint32_t block, uint32_t page) {
    for (uint16_t w : d.RawPage(block, page))
        if (w != 0xFFFF) return false;
    return true;
}

struct EraseCase {
    const char* name;
    uint32_t scheme;  // "Bad block handling type"
    bool bad_erased;  // the bad block's data goes on its own socket
};

class EraseBadBlock : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseBadBlock, FullDeviceEraseLeavesABadBlockOnItsSocketUnlessSchemeNone) {
    test::EngineOptions o = OpsOptions(kBlocks, kBadMax);
    o.features["Bad block handling type"] = GetParam().scheme;
    EngineRig rig(o);
    rig.board->device(1).MarkFactoryBad(4);
    for (int n = 0; n < 4; ++n) rig.board->device(n).SetRawPage(4, 9, Pattern(uint16_t(n)));
    rig.Start();
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(Erased(rig.board->device(1), 4, 9), GetParam().bad_erased);
    EXPECT_EQ(rig.board->device(1).MarkedBad(4), !GetParam().bad_erased);
    for (int n : {0, 2, 3}) EXPECT_TRUE(Erased(rig.board->device(n), 4, 9)) << "DUT " << n;
    // The switched-off socket is on again.
    EXPECT_EQ(rig.host.DutStateGet(3), DUT_ENABLED);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    rig.Finish();
}

INSTANTIATE_TEST_SUITE_P(Schemes, EraseBadBlock,
                         ::testing::Values(EraseCase{"Skip", 1, false}, EraseCase{"None", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Erase, UnselectedBlocksBelowTheProgramCountStayAndThoseBeyondAreErased) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    for (uint32_t b : {2u, 7u}) rig.board->device(0).SetRawPage(b, 3, Pattern(1));
    rig.Start();
    // Neither block 2 nor block 7 is selected; 7 lies beyond Skip's 6 blocks.
    for (uint32_t b : {2u, 7u}) rig.host.SectorSelSet(SECTOR_LIST_ERASE, b, false);
    rig.host.SectorSelUpdate();
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_FALSE(Erased(rig.board->device(0), 2, 3));
    EXPECT_TRUE(Erased(rig.board->device(0), 7, 3));
    rig.Finish();
}

TEST(Erase, SchemeDrivenEraseTouchesOnlyTheMappedBlocks) {
    test::EngineOptions o = OpsOptions(kBlocks, kBadMax);
    o.alg_flags = 0x1;
    EngineRig rig(o);
    rig.board->device(3).MarkFactoryBad(1);
    for (int n = 0; n < 4; ++n)
        for (uint32_t b = 0; b < kBlocks; ++b) rig.board->device(n).SetRawPage(b, 3, Pattern(7));
    rig.Start();
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    // Six logical blocks: blocks 0-5 on DUTs 0-2, and 0, 2-6 on DUT 3 (1 is bad).
    for (int n = 0; n < 3; ++n) {
        for (uint32_t b = 0; b < 6; ++b) EXPECT_TRUE(Erased(rig.board->device(n), b, 3));
        for (uint32_t b = 6; b < 8; ++b) EXPECT_FALSE(Erased(rig.board->device(n), b, 3));
    }
    EXPECT_FALSE(Erased(rig.board->device(3), 1, 3));
    EXPECT_TRUE(Erased(rig.board->device(3), 6, 3));
    EXPECT_FALSE(Erased(rig.board->device(3), 7, 3));
    rig.Finish();
}

TEST(Erase, EraseFailureIsReportedWithTheBlockAndTheExpectedStatus) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    rig.Start();
    rig.board->device(2).FailEraseAt(3);
    EXPECT_EQ(rig.engine->Erase(), RESULT_OK);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    const auto& m = rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::ERASE);
    EXPECT_EQ(m.mask, 0x04);
    EXPECT_EQ(m.address, 3u << 12);
    EXPECT_EQ(m.expected, 0xC0);
    rig.Finish();
}

TEST(Erase, FailureBesideASocketSwitchedOffForItsBadBlockEndsTheErase) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    rig.board->device(1).MarkFactoryBad(3);
    rig.Start();
    rig.board->device(0).FailEraseAt(3);
    rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(rig.engine->Erase(), RESULT_ERASE_FAIL);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x01);
    EXPECT_EQ(rig.host.DutStateGet(3), DUT_ENABLED);
    rig.Finish();
}

TEST(Erase, AbortAtTheFirstBlockTouchesNothing) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    rig.board->device(0).SetRawPage(0, 3, Pattern(2));
    rig.Start();
    rig.host.AbortFromCall(rig.host.SysEvtChkCalls() + 1);
    const uint32_t erases = rig.board->device(0).block_erases();
    EXPECT_EQ(rig.engine->Erase(), RESULT_ABORTED);
    EXPECT_EQ(rig.board->device(0).block_erases(), erases);
    rig.host.AbortFromCall(0);
    rig.Finish();
}

struct BlankCase {
    const char* name;
    uint16_t fpga;
    uint8_t revision;
    uint32_t address;  // the state machine reports the page, the processor the word
};

class BlankCheck : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankCheck, NonBlankWordFailsTheSocketAtItsAddress) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().fpga, GetParam().revision));
    rig.board->device(0).MarkFactoryBad(1);
    rig.Start();
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);
    // Word 5 of page 2 of logical block 3: block 3 on DUT 2, block 4 on DUT 0.
    std::vector<uint16_t> page(1056, 0xFFFF);
    page[5] = 0xFFFE;
    rig.board->device(2).SetRawPage(3, 2, page);
    rig.board->device(0).SetRawPage(4, 2, page);
    rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_BLANK_FAIL);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    const auto& m = rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::BLANK_CHECK);
    EXPECT_EQ(m.mask, 0x05);
    EXPECT_EQ(m.address, GetParam().address);
    EXPECT_EQ(m.expected, 0xFFFF);
    rig.Finish();
}

TEST_P(BlankCheck, VerifyLevelLeavesEveryPageOfTheBlankCheck) {
    test::EngineOptions o = OpsOptions(kBlocks, kBadMax, GetParam().fpga, GetParam().revision);
    o.features["Verify Level"] = 25;
    EngineRig rig(o);
    rig.Start();
    std::vector<uint16_t> page(1056, 0xFFFF);
    page[1000] = 0x1234;
    rig.board->device(3).SetRawPage(2, 40, page);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x08);
    EXPECT_EQ(rig.host.MisCompares()[0].address >> 12, 2u);
    rig.Finish();
}

TEST_P(BlankCheck, AbortEndsTheBlankCheck) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax, GetParam().fpga, GetParam().revision));
    rig.Start();
    const size_t live = rig.host.LiveAllocations();
    rig.host.AbortFromCall(rig.host.SysEvtChkCalls() + 2);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_ABORTED);
    EXPECT_EQ(rig.host.LiveAllocations(), live);
    rig.host.AbortFromCall(0);
    rig.Finish();
}

INSTANTIATE_TEST_SUITE_P(Paths, BlankCheck,
                         ::testing::Values(BlankCase{"Standard", 0x0010, 0, 0x3007},
                                           BlankCase{"Accelerated", 0xF110, 5, 0x3002}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlankCheck, SchemeThatChoosesTheSocketsLeavesTheOthersOut) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    rig.Initialize();
    auto swap = std::make_unique<test::SchemeSwap>(rig);
    swap->scheme->disturb_blank_check = true;
    // Block 1 belongs to DUTs 0 and 1 only; block 2 to nobody.
    swap->scheme->null_sockets = [](uint32_t b, uint32_t) {
        return b == 1 ? 0x0C : b == 2 ? 0x0F : 0;
    };
    rig.PowerUp();
    std::vector<uint16_t> page(1056, 0x0000);
    for (int n = 0; n < 4; ++n) rig.board->device(n).SetRawPage(2, 0, page);
    for (int n : {0, 3}) rig.board->device(n).SetRawPage(1, 0, page);
    const size_t live = rig.host.LiveAllocations();
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);
    EXPECT_EQ(rig.host.LiveAllocations(), live);
    uint8_t failed = 0;
    for (const auto& m : rig.host.MisCompares()) failed |= m.mask;
    EXPECT_EQ(failed, 0x01);
    EXPECT_EQ(rig.host.DutStateGet(1), DUT_ENABLED);  // DUT 3 back on after block 1
    swap.reset();
    rig.Finish();
}

}  // namespace
