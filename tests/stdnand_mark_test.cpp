// Bad-block marking and filling on the first program request: zeros into the
// initially bad blocks, the scheme's mark page into the blocks it declares
// bad, and the mark page of large-page devices; each only on the sockets on
// which the block is bad.
#include <gtest/gtest.h>

#include <memory>

#include "support/engine_ops.h"

namespace {

using test::EngineRig;
using test::JobImage;
using test::OpsOptions;

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kBadMax = 2;

bool All(sim::nand::Device& d, uint32_t block, uint32_t page, uint16_t value) {
    for (uint16_t w : d.RawPage(block, page))
        if (w != value) return false;
    return true;
}

struct MarkJob {
    explicit MarkJob(test::EngineOptions o) : rig(std::move(o)) {
        rig.Initialize();
        swap = std::make_unique<test::SchemeSwap>(rig);
        img = JobImage(2, 31);
        rig.host.SetImage(img);
        w = rig.host.Window(0, uint32_t(img.size()), 0, 2);
    }
    ~MarkJob() {
        swap.reset();
        rig.Finish();
    }
    test::OpsScheme& scheme() { return *swap->scheme; }
    EngineRig rig;
    std::unique_ptr<test::SchemeSwap> swap;
    std::vector<uint8_t> img;
    ImagePageInfo w{};
};

TEST(FillBadBlock, ZerosGoIntoTheFirstTwoPagesOnTheBadSocketsOnly) {
    test::EngineOptions o = OpsOptions(kBlocks, kBadMax);
    o.features["Fill bad block with zero"] = 1;
    EngineRig rig(o);
    for (int n : {0, 2}) rig.board->device(n).MarkFactoryBad(6);
    rig.Start();
    const auto img = JobImage(2, 5);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 2);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    for (int n : {0, 2}) {
        EXPECT_TRUE(All(rig.board->device(n), 6, 0, 0x0000)) << "DUT " << n;
        EXPECT_TRUE(All(rig.board->device(n), 6, 1, 0x0000)) << "DUT " << n;
        EXPECT_TRUE(All(rig.board->device(n), 6, 2, 0xFFFF)) << "DUT " << n;
    }
    for (int n : {1, 3}) EXPECT_TRUE(All(rig.board->device(n), 6, 0, 0xFFFF)) << "DUT " << n;
    // Only the first request after a power up fills.
    const uint32_t programs = rig.board->device(0).page_programs();
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    EXPECT_EQ(rig.board->device(0).page_programs() - programs, 2 * 64u);
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

TEST(FillBadBlock, EraseBeforeTheFillIsAwaitedAndLeavesTheGoodSocketsAlone) {
    MarkJob job(OpsOptions(kBlocks, kBadMax));
    job.scheme().fill_zeros = 1;
    job.scheme().erase_before_fill = 1;
    job.rig.board->device(0).MarkFactoryBad(3);
    // DUT 0's bad block holds data beyond its mark; block 3 of DUT 1 holds
    // data that this request does not program.
    std::vector<uint16_t> data(1056, 0x1234);
    job.rig.board->device(0).SetRawPage(3, 30, data);
    job.rig.board->device(1).SetRawPage(3, 20, data);
    job.rig.PowerUp();
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
    EXPECT_EQ(job.rig.board->device(1).RawPage(3, 20), data);
    EXPECT_TRUE(All(job.rig.board->device(0), 3, 30, 0xFFFF));
    EXPECT_TRUE(All(job.rig.board->device(0), 3, 0, 0x0000));
    EXPECT_TRUE(All(job.rig.board->device(0), 3, 1, 0x0000));
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(job.rig.board->device(n).protocol_faults(), 0u)
            << job.rig.board->device(n).last_protocol_fault();
    job.rig.PowerDown();
}

TEST(WriteNewBadBlocks, SchemesMarkPageGoesOnlyWhereTheBlockWasNotBadAlready) {
    MarkJob job(OpsOptions(kBlocks, kBadMax));
    job.scheme().mark_result = 0;
    job.scheme().mark_pages = 2;
    job.scheme().mark_blocks[2] = {4};
    job.scheme().mark_blocks[1] = {5};
    job.rig.board->device(1).MarkFactoryBad(5);
    job.rig.PowerUp();
    // The scheme's block counts as bad from the power up on.
    EXPECT_EQ(job.rig.engine->m_PrimaryBadBlockInfo_p[4], 0x04);
    EXPECT_EQ(job.rig.engine->Program(job.w), RESULT_OK);
    for (uint32_t p : {0u, 1u}) EXPECT_EQ(job.rig.board->device(2).RawPage(4, p)[1024], 0x0000);
    EXPECT_TRUE(All(job.rig.board->device(2), 4, 2, 0xFFFF));
    for (int n : {0, 1, 3}) EXPECT_TRUE(All(job.rig.board->device(n), 4, 0, 0xFFFF)) << n;
    // Block 5 of DUT 1 came bad: its second mark page is left as it was.
    EXPECT_TRUE(All(job.rig.board->device(1), 5, 1, 0xFFFF));
    job.rig.PowerDown();
    // The marks found at power down are those the engine knew of.
    EXPECT_TRUE(job.rig.host.MisCompares().empty());
}

TEST(MarkBadBlock, RefusesADeviceWithoutLargePages) {
    EngineRig rig(OpsOptions(kBlocks, kBadMax));
    rig.Start();
    try {
        rig.engine->MarkBadBlock();
        FAIL() << "no error";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, ERR_ALG_INTERNAL);
        EXPECT_EQ(e.line, 6915);
        EXPECT_EQ(e.file, "stdnand");
        EXPECT_EQ(e.msg, "MarkBadBlock() can only run with large page device!");
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
