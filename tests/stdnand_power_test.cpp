/*
 * Powers the engine up and down over four simulated devices and checks what the host, the scheme
 * and the board record: supply and pin order, ID check, the bad-block map and the second reading
 * of the marks at power down. Faults that power up should meet are placed before Start() or
 * PowerUp(), those for power down after it. A test with its own scheme calls Initialize(),
 * installs the scheme and then powers up, so that the scheme takes part from the first call. Masks
 * count devices from bit 0, while log texts use socket numbers that run the other way: device 3 is
 * socket 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/recording_scheme.h"

namespace {

using AT = AlgorithmTypes;
using BadMap = std::map<uint32_t, uint8_t>;

// The supply, driver, write-protect and A19 calls of the host's record, in order.
std::vector<std::string> PowerCalls(const sim::SimHost& host) {
    std::vector<std::string> out;
    for (const auto& c : host.Calls()) {
        // rfind with position 0 tests for a prefix. The comma after the pin number keeps
        // "PinLevelSet(120,0)" from passing as pin 12.
        if (c.rfind("Supply", 0) == 0 || c.rfind("DriversEnable", 0) == 0 ||
            c.rfind("PinLevelSet(12,", 0) == 0 || c.rfind("PinLevelSet(179,", 0) == 0)
            out.push_back(c);
    }
    return out;
}

using test::Logged;

// Sums over the four devices, so that one comparison with 0 covers the whole board.
uint32_t ProtocolFaults(test::EngineRig& rig) {
    uint32_t n = 0;
    for (int d = 0; d < 4; ++d) n += rig.board->device(d).protocol_faults();
    return n;
}

TEST(PowerUp, FindsEveryFactoryMarkOfFourDevices) {
    test::EngineRig rig;  // the real device, 2048 blocks, through AlgoCreate
    // Block number to device mask: 0x0A on block 3 means devices 1 and 3. Block 2047 is the last
    // one, and its 0x0F marks every device.
    const BadMap placed = {{1, 0x01}, {3, 0x0A}, {17, 0x04}, {1000, 0x08}, {2047, 0x0F}};
    // block % 2 varies the second argument of MarkFactoryBad, so that marks of both kinds have to
    // be found.
    for (auto [block, mask] : placed)
        for (int d = 0; d < 4; ++d)
            if (mask & (1 << d)) rig.board->device(d).MarkFactoryBad(block, block % 2);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), placed);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_EQ(ProtocolFaults(rig), 0u);
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.BadBlocks().empty());  // cleared at power down
    EXPECT_EQ(ProtocolFaults(rig), 0u);
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, SchemeHearsTheBadBlocksInOrder) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(3).MarkFactoryBad(3);  // socket 1
    rig.board->device(1).MarkFactoryBad(3);  // socket 3
    rig.board->device(2).MarkFactoryBad(9, 1);
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    rig.PowerUp();
    // One report per block, in rising order, with the devices merged: block 3 is bad on devices 1
    // and 3, hence 0x02 | 0x08 = 0xA.
    EXPECT_EQ(s->calls, (std::vector<std::string>{"BB_InitialHandleBBMark", "GetBlocksToMarkBad",
                                                  "NewDevicesNotify", "ReportBadBlock(0xA,3)",
                                                  "ReportBadBlock(0x4,9)", "ReportBackBadBlock",
                                                  "PostBadBlockInfo", "BadBlocksReadNotify"}));
    EXPECT_TRUE(Logged(rig.host, "StdNand::IDCheckLoop: count = 256"));
    EXPECT_TRUE(Logged(rig.host, "Skt2 bad blocks= < 1> 9,"));
    // Emptied so that the next comparison sees the calls of power down alone, where no bad block
    // is reported again.
    s->calls.clear();
    rig.PowerDown();
    EXPECT_EQ(s->calls,
              (std::vector<std::string>{"BB_InitialHandleBBMark", "CleanUpGetBlocksToMarkBad"}));
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, SupplyAndPinSequence) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "alg_flags bit 31" : "default order");
        test::EngineOptions o = test::Blocks(8);
        if (swapped) o.alg_flags = 0x80000000u;
        test::EngineRig rig(o);
        rig.Initialize();
        // Recording is switched on and the record emptied after Initialize(), so the lists below
        // hold the calls of one power up.
        rig.host.RecordAllCalls(true);
        rig.host.ClearRecords();
        rig.PowerUp();
        // Bit 31 exchanges only supplies 1 and 3; supply 2 follows them either way, and the order
        // at power down stays the same.
        const std::vector<std::string> first_supplies =
            swapped ? std::vector<std::string>{"Supply3Set(300,0)", "Supply1Set(330,0)"}
                    : std::vector<std::string>{"Supply1Set(330,0)", "Supply3Set(300,0)"};
        // Pin 12 stays at 0 until all three supplies are set, and the drivers come on last.
        std::vector<std::string> up = {"PinLevelSet(12,0)", "PinLevelSet(179,0)"};
        up.insert(up.end(), first_supplies.begin(), first_supplies.end());
        up.insert(up.end(), {"Supply2Set(800,1)", "PinLevelSet(12,1)", "PinLevelSet(179,0)",
                             "DriversEnable(1)"});
        EXPECT_EQ(PowerCalls(rig.host), up);
        EXPECT_EQ(rig.host.SupplyLevel(1), 330);
        EXPECT_TRUE(rig.host.DriversOn());
        EXPECT_TRUE(rig.board->device(0).powered());
        rig.host.ClearRecords();
        rig.PowerDown();
        // Pin 12 goes low and the drivers go off before the first supply drops.
        EXPECT_EQ(
            PowerCalls(rig.host),
            (std::vector<std::string>{"PinLevelSet(12,0)", "DriversEnable(0)", "Supply1Set(0,0)",
                                      "Supply2Set(0,0)", "Supply3Set(0,1)"}));
        EXPECT_EQ(rig.host.PinLevelOf(PIN_CE), PIN_HIGH);
        EXPECT_FALSE(rig.board->device(0).powered());
        EXPECT_EQ(ProtocolFaults(rig), 0u);
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(PowerUp, WrongIdFailsOnlyThatSocket) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(1).SetWrongId(0xDA);
    rig.board->device(0).MarkFactoryBad(4);
    rig.board->device(1).MarkFactoryBad(5);
    rig.Start();
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    const auto& m = rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AT::ID_CHECK);
    EXPECT_EQ(m.mask, 0x02);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.expected, 0xCA);
    EXPECT_TRUE(Logged(rig.host, "StdNand::IDCheckLoop(): failed on socket(s): 3, "));
    // The others went on: their marks are known; the failed socket's are not read.
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{4, 0x01}}));
    // All four sockets without the failed one: 0x0F less 0x02.
    EXPECT_EQ(rig.board->fpga().active_mask(), 0x0D);
    // Passes because the wrong device is no longer active; the count of miscompares stays at the
    // one from power up.
    EXPECT_TRUE(rig.IDCheck());
    EXPECT_EQ(rig.host.MisCompares().size(), 1u);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, AbsentSocketFailsTheIdCheckWithTheManufacturerId) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(3).SetAbsent(true);
    rig.Start();
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].op, AT::ID_CHECK);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x08);
    // The manufacturer ID is compared first, so an empty socket fails here, where a wrong device
    // ID fails with 0xCA expected.
    EXPECT_EQ(rig.host.MisCompares()[0].expected, 0x2C);
    EXPECT_TRUE(Logged(rig.host, "StdNand::IDCheckLoop(): failed on socket(s): 1, "));
    EXPECT_EQ(rig.host.FailedMask(), 0x08);
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, StuckBusyDeviceFailsAsReadAtItsReset) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(2).SetStuckBusy(true);
    rig.board->device(0).MarkFactoryBad(6);
    rig.Start();
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    // A READ failure and no ID_CHECK entry beside it: the stuck socket is reported once, while the
    // others go on to have their marks read.
    EXPECT_EQ(rig.host.MisCompares()[0].op, AT::READ);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x04);
    EXPECT_EQ(rig.host.MisCompares()[0].address, 0u);
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{6, 0x01}}));
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, HostStopOnAStuckDeviceEndsPowerUpWithTheResetError) {
    test::EngineRig rig(test::Blocks(16));
    rig.board->device(2).SetStuckBusy(true);
    // With "stop" as the answer, the stuck device that merely drops out in the test above becomes
    // an error of the whole power up.
    rig.host.SetMisCompareDefault(false);
    rig.Initialize();
    try {
        rig.PowerUp();
        FAIL() << "no error";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 3838);
        EXPECT_EQ(e.file, "stdnand");
        EXPECT_EQ(e.msg, "Unknown error calling ResetDie");
    }
    // Must also work after a power up that broke off half way, and leave the drivers off.
    rig.PowerDown();
    EXPECT_FALSE(rig.host.DriversOn());
    EXPECT_TRUE(rig.Finish());
}

TEST(IDCheck, WrongIdReportedAndHostAnswerDecides) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on ? "host goes on" : "host stops");
        test::EngineOptions o = test::Blocks(8);
        // Without this feature the wrong device would already fail at power up and be inactive by
        // the time IDCheck() runs.
        o.features["forcely close safety ID check"] = 1;
        test::EngineRig rig(o);
        rig.board->device(0).SetWrongId(0x11);
        rig.Start();
        EXPECT_TRUE(rig.host.MisCompares().empty());  // no safety ID check at power up
        rig.host.SetMisCompareDefault(go_on);
        // The return value follows the host's answer; the miscompare is recorded in both cases.
        EXPECT_EQ(rig.IDCheck(), go_on);
        ASSERT_EQ(rig.host.MisCompares().size(), 1u);
        EXPECT_EQ(rig.host.MisCompares()[0].op, AT::ID_CHECK);
        EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x01);
        EXPECT_EQ(rig.host.MisCompares()[0].expected, 0xCA);
        rig.host.SetMisCompareDefault(true);
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(IDCheck, AllSocketsAnswerBothIds) {
    test::EngineRig rig(test::Blocks(8));
    rig.Start();
    EXPECT_TRUE(rig.IDCheck());
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_EQ(ProtocolFaults(rig), 0u);
    rig.PowerDown();
}

TEST(PowerDown, ReportsABlockThatTurnedBad) {
    test::EngineRig rig(test::Blocks(32));
    // Marked before power up and therefore seen by both readings, so block 2 is not reported.
    rig.board->device(1).MarkFactoryBad(2);
    rig.Start();
    rig.board->device(0).TurnBad(17);
    rig.PowerDown();
    EXPECT_TRUE(Logged(rig.host, "Inconsistent Bad Block Info: Block 17 was 0x0, now it's 0x1\n"));
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    const auto& m = rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AT::READ);
    EXPECT_EQ(m.mask, 0x01);
    // The address does not name the block; that is found in the log line only.
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.expected, 0);
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerDown, NoComparisonWithoutCheckBBMarkerOrWithAnAbortPending) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "Check BB Marker In DataFile = 0" : "abort pending");
        test::EngineOptions o = test::Blocks(32);
        if (variant == 0) o.features["Check BB Marker In DataFile"] = 0;
        test::EngineRig rig(o);
        rig.Start();
        rig.board->device(0).TurnBad(17);
        // The next poll of the host is the first to see the abort, which puts it inside
        // PowerDown().
        if (variant == 1) rig.host.AbortFromCall(rig.host.SysEvtChkCalls() + 1);
        rig.host.ClearRecords();
        rig.PowerDown();
        EXPECT_TRUE(rig.host.MisCompares().empty());
        for (const auto& l : rig.host.EventLog())
            EXPECT_EQ(l.find("Inconsistent"), std::string::npos);
        const auto& calls = rig.host.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScanModeSet(0)"), 0);  // no re-read
        EXPECT_FALSE(rig.host.DriversOn());
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(PowerDown, SchemeBlocksToMarkAreAddedBeforeComparing) {
    test::EngineRig rig(test::Blocks(32));
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->blocks_to_mark_answer = 1;  // listed bad, nothing written
    // The list of device 2, which is why block 12 appears with mask 0x04 below.
    s->mark_lists[2] = {12};
    rig.PowerUp();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{12, 0x04}}));
    // Asserted because the next line reads through the pointer.
    ASSERT_NE(rig.engine->m_pBadBlockInfoCopy_p, nullptr);
    EXPECT_EQ(rig.engine->m_pBadBlockInfoCopy_p[12], 0);  // the marks as the devices came
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    // Power down gives the copy up; a power up that still finds one raises an error, as the last
    // case of FatalSchemeAnswers shows.
    EXPECT_EQ(rig.engine->m_pBadBlockInfoCopy_p, nullptr);
    EXPECT_TRUE(rig.Finish());
}

TEST(PowerUp, FatalSchemeAnswers) {
    struct Case {
        const char* name;
        // What the scheme returns at three points of power up. A 0 from the first two lets it go
        // on, a 1 ends it with an error.
        int report_answer, read_notify_answer, mark_answer;
        bool twice;
        uint16_t line;
        const char* text;
    };
    const Case cases[] = {
        {"scheme refuses a bad block", 1, 0, 2, false, 3878,
         "Unknown error calling ReportBadBlock"},
        {"scheme's limits violated", 0, 1, 2, false, 3893,
         "unexpected number or position of bad blocks see eventlog"},
        {"copy of the array still held", 0, 0, 3, true, 3863, "Memory Leak Detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig(test::Blocks(16));
        // The scheme's report_answer counts only if there is a bad block to report.
        rig.board->device(0).MarkFactoryBad(1);
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        s->report_answer = c.report_answer;
        s->read_notify_answer = c.read_notify_answer;
        s->blocks_to_mark_answer = c.mark_answer;
        // This first power up has to succeed. With no power down after it, the copy is still held
        // when the second one starts.
        if (c.twice) rig.PowerUp();
        try {
            rig.PowerUp();
            // ADD_FAILURE instead of FAIL, which would return from the test and leave the
            // remaining cases out.
            ADD_FAILURE() << "no error";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.file, "stdnand");
            EXPECT_EQ(e.msg, c.text);
        }
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(PowerDown, AnErrorDuringTheReReadStillSwitchesTheSocketsOff) {
    test::EngineRig rig(test::Blocks(16));
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    rig.PowerUp();
    // Set after PowerUp(), so that only the reading at power down runs into the error.
    s->on_detection = [&] { rig.host.ExceptionThrow(553, 1, "test", "scheme failure"); };
    rig.host.ClearRecords();
    EXPECT_THROW(rig.PowerDown(), sim::HostException);
    const auto& calls = rig.host.Calls();
    // The scan mode is set back to 1 although the error cuts the reading short.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScanModeSet(1)"), 1);
    EXPECT_FALSE(rig.host.DriversOn());
    EXPECT_EQ(rig.host.SupplyLevel(1), 0);
    // Cleared so that nothing Finish() does can raise the error again.
    s->on_detection = nullptr;
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
