#include <gtest/gtest.h>

#include "support/bus_tap.h"
#include "support/engine_fixture.h"

namespace {

using AT = AlgorithmTypes;

// A powered engine on a short device with the tap recording its cycles.
struct Powered {
    Powered() : rig(test::Blocks(16)) {
        rig.Start();
        rig.host.ClearRecords();
        rig.engine->CESet(false);  // as every operation starts
        tap = std::make_unique<test::BusTap>(*rig.board);
    }
    ~Powered() { tap.reset(); }
    test::EngineRig rig;
    std::unique_ptr<test::BusTap> tap;
    StdNand& e() { return *rig.engine; }
};

TEST(BlkAddSet, AddressCyclesOfEachStyle) {
    struct Case {
        const char* name;
        uint32_t style;
        uint8_t cmd;
        bool repeat;
        uint32_t die_block[4];
        uint32_t page;
        bool row_only;
        const char* cycles;
    };
    const Case cases[] = {
        {"style 3: two column and three row cycles",
         3,
         0x00,
         false,
         {5, 5, 5, 5},
         1,
         false,
         "C70 R C00 A00 A00 A41 A01 A00"},
        {"per-socket rows go out in the same cycle",
         3,
         0x00,
         false,
         {1, 2, 3, 4},
         5,
         false,
         "C70 R C00 A00 A00 A45.85.C5.05 A00.00.00.01 A00"},
        {"erase addressing is row only",
         3,
         0x60,
         false,
         {5, 5, 5, 5},
         0,
         true,
         "C70 R C60 A40 A01 A00"},
        {"last page of the device",
         3,
         0x00,
         false,
         {2047, 2047, 2047, 2047},
         63,
         false,
         "C70 R C00 A00 A00 AFF AFF A01"},
        {"wait and repeat",
         3,
         0x00,
         true,
         {0, 0, 0, 0},
         0,
         false,
         "C70 R C00 A00 A00 A00 A00 A00 C70 R C00"},
        {"style 0: one column cycle, two row cycles",
         0,
         0x00,
         false,
         {5, 5, 5, 5},
         1,
         false,
         "C70 R C00 A00 A41 A01"},
        {"style 1: one column cycle, three row cycles",
         1,
         0x00,
         false,
         {5, 5, 5, 5},
         1,
         false,
         "C70 R C00 A00 A41 A01 A00"},
        {"style 2: two column cycles, two row cycles",
         2,
         0x00,
         false,
         {5, 5, 5, 5},
         1,
         false,
         "C70 R C00 A00 A00 A41 A01"},
        {"style 0 row only", 0, 0x60, false, {5, 5, 5, 5}, 0, true, "C70 R C60 A40 A01"},
        {"style 8 and above: the wait only", 8, 0x00, false, {5, 5, 5, 5}, 1, false, "C70 R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Powered p;
        p.e().m_AleStyle = c.style;
        uint32_t die_block[4] = {c.die_block[0], c.die_block[1], c.die_block[2], c.die_block[3]};
        EXPECT_EQ(p.e().BlkAddSet(c.cmd, c.repeat, 5, die_block, c.page, 30, c.row_only), 0);
        EXPECT_EQ(p.tap->Text(), c.cycles);
        p.e().m_AleStyle = 3;
    }
}

TEST(BlkAddSet, BusyDeviceBeforeTheCommandFailsWhenTheHostStops) {
    Powered p;
    p.rig.board->device(1).SetStuckBusy(true);
    p.rig.host.ScriptMisCompare({false});
    uint32_t die_block[4] = {3, 3, 3, 3};
    EXPECT_EQ(p.e().BlkAddSet(0x80, false, 3, die_block, 7, 750, false), 1);
    ASSERT_EQ(p.rig.host.MisCompares().size(), 1u);
    const auto& m = p.rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AT::READ);
    EXPECT_EQ(m.mask, 0x02);
    EXPECT_EQ(m.address, 3u << 12 | 7);
    EXPECT_EQ(p.tap->Text().find("C80"), std::string::npos);
}

TEST(BusyWait, TimeOutReportAndHostAnswer) {
    struct Case {
        const char* name;
        int polls;
        bool stuck;
        bool report;
        bool host_goes_on;
        int result;
        size_t miscompares;
    };
    const Case cases[] = {
        {"poll count 0 issues the status command only", 0, true, true, false, 0, 0},
        {"ready at once", 5, false, true, false, 0, 0},
        {"time-out without report is no failure", 5, true, false, false, 0, 0},
        {"time-out reported, host goes on", 5, true, true, true, 0, 1},
        {"time-out reported, host stops", 5, true, true, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Powered p;
        p.rig.board->device(3).SetStuckBusy(c.stuck);
        p.rig.host.ScriptMisCompare({c.host_goes_on});
        EXPECT_EQ(p.e().BusyWait(c.polls, AT::ERASE, 0x5000, c.report), c.result);
        ASSERT_EQ(p.rig.host.MisCompares().size(), c.miscompares);
        if (c.miscompares) {
            EXPECT_EQ(p.rig.host.MisCompares()[0].op, AT::ERASE);
            EXPECT_EQ(p.rig.host.MisCompares()[0].mask, 0x08);
            EXPECT_EQ(p.rig.host.MisCompares()[0].address, 0x5000u);
            EXPECT_EQ(p.rig.host.MisCompares()[0].expected, 0);
        }
        if (c.polls == 0) {
            EXPECT_EQ(p.tap->Text(), "C70");
        } else if (c.stuck) {
            EXPECT_EQ(p.tap->Text(), "C70 Rx5");
        }
    }
}

TEST(ResetDevice, ResetThenReadModeAtBlockZero) {
    Powered p;
    EXPECT_FALSE(p.e().ResetDevice());
    EXPECT_EQ(p.tap->Shape(), "CFF C70 R+ C70 R C00 A00 A00 A00 A00 A00 C70 R C00");
}

TEST(ResetDevice, StuckSocketIsReportedAsReadAtAddressZero) {
    Powered p;
    p.rig.board->device(0).SetStuckBusy(true);
    EXPECT_FALSE(p.e().ResetDevice());  // the host goes on with the others
    ASSERT_EQ(p.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(p.rig.host.MisCompares()[0].op, AT::READ);
    EXPECT_EQ(p.rig.host.MisCompares()[0].mask, 0x01);
    EXPECT_EQ(p.rig.host.MisCompares()[0].address, 0u);
    p.rig.host.ScriptMisCompare({false});
    p.rig.board->device(2).SetStuckBusy(true);
    EXPECT_TRUE(p.e().ResetDevice());
}

TEST(SetDutsState, SwitchesOnlyWhatTheEngineSwitchedOff) {
    Powered p;
    auto& host = p.rig.host;
    EXPECT_TRUE(p.e().SetDutsState(0x0E));  // DUT 0 (socket 4) off
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0E);
    EXPECT_EQ(p.e().m_DutOffMask, 0x01u);
    host.MisCompare(AT::PROGRAM, 0x04, 0, 0);  // the host fails DUT 2
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0A);
    EXPECT_TRUE(p.e().SetDutsState(0xFF));
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0B);  // DUT 2 stays out
    EXPECT_EQ(p.e().m_DutOffMask, 0u);
    EXPECT_FALSE(p.e().SetDutsState(0x00));
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x00);
    EXPECT_TRUE(p.e().SetDutsState(0xFF));
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0B);
}

TEST(DisableAllDutsExcept, KeepsOneSocketAndRestoresTheOthers) {
    Powered p;
    p.rig.host.DutStateSet(DUT_DISABLED, 1);  // DUT 3 failed before
    bool was[4];
    p.e().DisableAllDutsExcept(1, was);
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x02);
    EXPECT_TRUE(was[0]);
    EXPECT_FALSE(was[1]);
    EXPECT_TRUE(was[2]);
    EXPECT_FALSE(was[3]);
    EXPECT_EQ(p.e().m_DutOffMask, 0u);
    p.e().EnableDutsExcept(1, was);
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x07);
}

TEST(CheckDutlife, SocketsThatTakeThePage) {
    Powered p;
    uint8_t b[4];
    using M = BadBlockMgr;
    struct Case {
        const char* name;
        M::DATA_MODE_E mode;
        bool present[4];
        uint16_t active;
        uint8_t live;
    };
    const Case cases[] = {
        {"common page", M::DATA_MODE_COMMON, {1, 1, 1, 1}, 0xF, 0xFF},
        {"common, no page", M::DATA_MODE_COMMON, {0, 0, 0, 0}, 0xF, 0},
        {"per socket, all", M::DATA_MODE_PER_SOCKET, {1, 1, 1, 1}, 0xF, 0xFF},
        {"per socket, none", M::DATA_MODE_PER_SOCKET, {0, 0, 0, 0}, 0xF, 0},
        {"per socket, DUT 1 skips", M::DATA_MODE_PER_SOCKET, {1, 0, 1, 1}, 0xF, 0x0D},
        {"only an inactive socket lacks data", M::DATA_MODE_PER_SOCKET, {1, 0, 1, 1}, 0xD, 0xFF},
        {"every active socket lacks data", M::DATA_MODE_PER_SOCKET, {1, 0, 0, 1}, 0x6, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.e().SetDutsState(0xFF);
        p.rig.host.EnableAllSockets();
        p.e().SetDutsState(c.active);
        uint8_t* data[4];
        for (int n = 0; n < 4; ++n) data[n] = c.present[n] ? &b[n] : nullptr;
        EXPECT_EQ(p.e().CheckDutlife(c.mode, data), c.live);
    }
}

TEST(GenerateDevAddr, PacksOneCycleAWordWithDutZeroLowest) {
    Powered p;
    uint32_t die_block[4] = {1, 2, 3, 4};
    uint32_t out[5] = {9, 9, 9, 9, 9};
    p.e().GenerateDevAddr(die_block, 5, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0x05C58545u);
    EXPECT_EQ(out[3], 0x01000000u);
    EXPECT_EQ(out[4], 0u);
    p.e().m_AleStyle = 1;
    p.e().GenerateDevAddr(die_block, 5, out);
    EXPECT_EQ(out[1], 0x05C58545u);
    EXPECT_EQ(out[2], 0x01000000u);
    EXPECT_EQ(out[4], 0u);
    p.e().m_AleStyle = 9;
    p.e().GenerateDevAddr(die_block, 5, out);
    EXPECT_EQ(out[1], 0x05C58545u);  // left as it was
    p.e().m_AleStyle = 3;
}

TEST(DeviceAddrCompute, BlockAboveBitTwelve) {
    Powered p;
    EXPECT_EQ(p.e().DeviceAddrCompute(3, 7), 0x3007u);
    EXPECT_EQ(p.e().DeviceAddrCompute(2047, 63), 0x7FF03Fu);
}

TEST(MisCompare, MaskZeroAndSocketsParkedForADie) {
    Powered p;
    auto& host = p.rig.host;
    EXPECT_FALSE(p.e().MisCompare(AT::VERIFY, 0, 0x10, 0));
    EXPECT_TRUE(host.MisCompares().empty());
    host.ScriptMisCompare({false, true});
    EXPECT_FALSE(p.e().MisCompare(AT::VERIFY, 0x01, 0x10, 0x55));
    EXPECT_TRUE(p.e().MisCompare(AT::VERIFY, 0x02, 0x11, 0x55));
    ASSERT_EQ(host.MisCompares().size(), 2u);
    EXPECT_EQ(host.MisCompares()[0].address, 0x10u);
    EXPECT_EQ(host.MisCompares()[0].expected, 0x55);
    p.e().m_DutOffMask = 0x08;
    host.ScriptMisCompare({false});
    EXPECT_TRUE(p.e().MisCompare(AT::VERIFY, 0x04, 0x12, 0));
    EXPECT_TRUE(p.e().MisCompare(AT::VERIFY, 0, 0x12, 0));
    p.e().m_DutOffMask = 0;
}

TEST(BlockNumTranslate, SchemeRangeAndCallerBlocks) {
    Powered p;
    p.rig.board->device(1).MarkFactoryBad(2);
    p.rig.engine->PowerUp();  // Skip now skips block 2 on DUT 1
    uint32_t phys[4], die_block[4], die[4] = {7, 7, 7, 7};
    p.e().BlockNumTranslate(2, phys, die_block, die);
    EXPECT_EQ(phys[0], 2u);
    EXPECT_EQ(phys[1], 3u);
    EXPECT_EQ(die_block[1], 3u);
    EXPECT_EQ(die[1], 0u);
    // Beyond both of the scheme's counts the caller's blocks stay.
    uint32_t keep[4] = {1, 2, 3, 4};
    p.e().BlockNumTranslate(0xFFFFFFFF, keep, die_block, nullptr);
    EXPECT_EQ(keep[3], 4u);
    EXPECT_EQ(die_block[3], 4u);
    // Without a phys array every socket takes the block itself.
    p.e().BlockNumTranslate(2, nullptr, die_block, nullptr);
    EXPECT_EQ(die_block[1], 2u);
}

TEST(BlockNumTranslate, DiesAndTheStartBlockSubtraction) {
    Powered p;
    NandDieInfo dies[2] = {{0xCA, PIN_CE, 0, 7}, {0xDA, PIN_A19, 8, 15}};
    NandDieInfo* saved = p.e().m_pDieInfo;
    const uint32_t flags = p.e().m_dev_parms->alg_flags;
    p.e().m_pDieInfo = dies;
    p.e().m_dev_parms->alg_flags = flags | 0x100 | 0x1000;  // two dies, subtract the start
    uint32_t die_block[4], die[4];
    p.e().BlockNumTranslate(9, nullptr, die_block, die);
    EXPECT_EQ(die[0], 1u);
    EXPECT_EQ(die_block[0], 1u);
    EXPECT_TRUE(p.e().CheckDieExist(1, die));
    EXPECT_FALSE(p.e().CheckDieExist(0, die));
    p.e().m_dev_parms->alg_flags = flags | 0x100;
    p.e().BlockNumTranslate(9, nullptr, die_block, die);
    EXPECT_EQ(die_block[0], 9u);
    // Switching to die 1 takes its CE line and ID for the sockets on it.
    uint32_t on_die[4] = {1, 0, 1, 1};
    EXPECT_EQ(p.e().SwitchToDie(1, on_die), 1);
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0D);
    EXPECT_EQ(p.e().m_pinCE, PIN_A19);
    EXPECT_EQ(p.e().m_dev_parms->device_id, 0xDA);
    EXPECT_EQ(p.e().SwitchToDie(0, nullptr), 1);
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0F);
    EXPECT_EQ(p.e().m_pinCE, PIN_CE);
    p.e().m_dev_parms->device_id = 0xCA;
    p.e().m_dev_parms->alg_flags = flags;
    p.e().m_pDieInfo = saved;
}

TEST(SwitchToDie, OneDieChangesNothing) {
    Powered p;
    uint32_t die[4] = {1, 1, 1, 1};
    EXPECT_EQ(p.e().SwitchToDie(1, die), 1);
    EXPECT_TRUE(p.e().CheckDieExist(3, die));
    EXPECT_EQ(p.tap->Text(), "");
    EXPECT_EQ(p.rig.board->fpga().active_mask(), 0x0F);
}

}  // namespace
