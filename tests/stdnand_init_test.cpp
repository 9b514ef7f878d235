#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "hw/address_map.h"
#include "ose/ose_sim.h"
#include "support/engine_fixture.h"
#include "support/recording_scheme.h"

namespace {

uint32_t hw_addr_readback(int n) { return hw::addr::HWAddr(HW_ADDR_E(HW_DUT_READBACK1 + n)); }

using test::Logged;

using test::Printed;

// Runs Initialize and gives the host's error report, if one came.
std::optional<sim::HostException> InitError(test::EngineRig& rig) {
    try {
        rig.Initialize();
    } catch (const sim::HostException& e) {
        return e;
    }
    return std::nullopt;
}

TEST(Initialize, FeatureValuesAndTheirErrors) {
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> features;
        // Error expected (code 0: none) with line and text.
        uint32_t code;
        uint16_t line;
        const char* text;
        std::function<void(StdNand&)> check;
        const char* posted;  // event-log line expected (or null)
    };
    const Case cases[] = {
        {"defaults",
         {},
         0,
         0,
         nullptr,
         [](StdNand& e) {
             EXPECT_EQ(e.m_BlkBadMax, 40u);
             EXPECT_EQ(e.m_BadBlkmarkOffset, 0);
             EXPECT_EQ(e.m_BBMarkCompMask, 0);
             EXPECT_TRUE(e.m_bCheckBBMarker);
             EXPECT_EQ(e.m_ErrBitsAllowed, 0u);
             EXPECT_FALSE(e.m_bForceOTPBlankCheck);
             EXPECT_EQ(e.m_BBHandlingType, 1u);
             EXPECT_FALSE(e.m_bFill00InitialBB);
             EXPECT_FALSE(e.m_bVerifyAfterProg);
             EXPECT_EQ(e.m_VerifyLevelDivisor, 1);
             EXPECT_FALSE(e.m_bSkipFreePages);
             EXPECT_EQ(e.m_pPageFreeStatus, nullptr);
             EXPECT_EQ(e.m_BBDetection, 0u);
             EXPECT_EQ(e.m_BBMarkStyle, BBMARK_DEFAULT);
             EXPECT_FALSE(e.m_bNoSafetyIDCheck);
             EXPECT_EQ(e.m_ReadyBitMask, 0x40);
             EXPECT_EQ(e.m_uSdelayBusyPoll, 0u);
             EXPECT_EQ(e.m_pDutReadbackReg[0], hw_addr_readback(0));
             EXPECT_EQ(e.m_pDutReadbackReg[3], hw_addr_readback(3));
             ASSERT_NE(e.m_pDieInfo, nullptr);
             EXPECT_EQ(e.m_pDieInfo[0].device_id, 0xCAu);
             EXPECT_EQ(e.m_pDieInfo[0].last_block, 2047u);
             for (uint32_t i = 0; i < e.m_PageBytes; ++i) ASSERT_EQ(e.m_pFFPage[i], 0xFF);
         },
         "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"},
        {"BB: max allowed below the device",
         {{"BB: max allowed", 30}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BlkBadMax, 30u); },
         nullptr},
        {"BB: max allowed equal to the device is ignored",
         {{"BB: max allowed", 2048}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BlkBadMax, 40u); },
         nullptr},
        {"BB: mark position inside the spare area",
         {{"BB: mark position", 5}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BadBlkmarkOffset, 5); },
         nullptr},
        {"BB: mark position past the spare area is ignored",
         {{"BB: mark position", 32}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BadBlkmarkOffset, 0); },
         nullptr},
        {"BB: mark mask",
         {{"BB: mark mask", 0xFF00}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BBMarkCompMask, 0xFF00); },
         nullptr},
        {"BB: mark mask 0xFFFF means none",
         {{"BB: mark mask", 0xFFFF}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BBMarkCompMask, 0); },
         nullptr},
        {"Check BB Marker In DataFile 0",
         {{"Check BB Marker In DataFile", 0}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_FALSE(e.m_bCheckBBMarker); },
         nullptr},
        {"Check BB Marker In DataFile other than 0",
         {{"Check BB Marker In DataFile", 7}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_TRUE(e.m_bCheckBBMarker); },
         nullptr},
        {"Error bits 16 accepted",
         {{"Error bits allowed in one page", 16}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_ErrBitsAllowed, 16u); },
         "Error bits allowed in one page=16"},
        {"Error bits 17 posted, then refused",
         {{"Error bits allowed in one page", 17}},
         553,
         1530,
         "Error bits allowed in one page exceeds maximum of 16",
         nullptr,
         "Error bits allowed in one page=17"},
        {"Force OTP Blank Check",
         {{"Force OTP Blank Check", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_TRUE(e.m_bForceOTPBlankCheck); },
         nullptr},
        {"Fill00 to Initial BB",
         {{"Fill00 to Initial BB", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_TRUE(e.m_bFill00InitialBB); },
         nullptr},
        {"Verify After Programming 1",
         {{"Verify After Programming", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_TRUE(e.m_bVerifyAfterProg); },
         "Verify After Programming=1"},
        {"Verify After Programming 2",
         {{"Verify After Programming", 2}},
         553,
         1595,
         "Unexpected setting for Verify After Programming",
         nullptr,
         "Verify After Programming=2"},
        {"Verify Level 10",
         {{"Verify Level", 10}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_VerifyLevelDivisor, 10); },
         "Verify Level=10"},
        {"Verify Level 25",
         {{"Verify Level", 25}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_VerifyLevelDivisor, 4); },
         nullptr},
        {"Verify Level 50",
         {{"Verify Level", 50}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_VerifyLevelDivisor, 2); },
         nullptr},
        {"Verify Level 100",
         {{"Verify Level", 100}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_VerifyLevelDivisor, 1); },
         nullptr},
        {"Verify Level 30 posted, then refused",
         {{"Verify Level", 30}},
         553,
         1612,
         "Unexpected setting for Verify Level",
         nullptr,
         "Verify Level=30"},
        {"Skip Free Pages",
         {{"Skip Free Pages", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) {
             EXPECT_TRUE(e.m_bSkipFreePages);
             ASSERT_NE(e.m_pPageFreeStatus, nullptr);
             ASSERT_NE(e.m_pBlockLastFreeSpaceBgnPage, nullptr);
             EXPECT_EQ(e.m_pPageFreeStatus[16383], 0);
             EXPECT_EQ(e.m_pBlockLastFreeSpaceBgnPage[2047], 0xFFFF);
         },
         nullptr},
        {"Skip Last Free Space",
         {{"Skip Last Free Space", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) {
             EXPECT_TRUE(e.m_bSkipLastFreeSpace);
             EXPECT_NE(e.m_pBlockLastFreeSpaceBgnPage, nullptr);
         },
         nullptr},
        {"forcely close safety ID check",
         {{"forcely close safety ID check", 1}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_TRUE(e.m_bNoSafetyIDCheck); },
         "safety ID check(what is designed to make sure the chip is properly working while detect "
         "BB) had been forcely closed, NOT recommend!\n"},
        {"Bad block handling type 0 is None",
         {{"Bad block handling type", 0}},
         0,
         0,
         nullptr,
         [](StdNand& e) { EXPECT_EQ(e.m_BBHandlingType, 0u); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig;
        for (auto& [k, v] : c.features) rig.host.SetFeature(k, v);
        auto err = InitError(rig);
        if (c.code) {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->code, c.code);
            EXPECT_EQ(err->line, c.line);
            EXPECT_EQ(err->file, "stdnand");
            EXPECT_EQ(err->msg, c.text);
        } else {
            ASSERT_FALSE(err.has_value()) << err->what();
            c.check(*rig.engine);
        }
        if (c.posted) {
            EXPECT_TRUE(Logged(rig.host, c.posted)) << c.posted;
        }
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(Initialize, DebugLinesOfTheSettings) {
    ose::clear_debug();
    test::EngineOptions o = test::Blocks(16);
    o.nand_options = 3 << 8;  // busy-poll delay code 3
    o.features["Bad block handling type"] = 0;
    o.features["Fill00 to Initial BB"] = 1;
    o.features["Force OTP Blank Check"] = 1;
    o.features["Skip Free Pages"] = 1;
    test::EngineRig rig(o);
    rig.Initialize();
    EXPECT_EQ(rig.engine->m_uSdelayBusyPoll, 350u);
    EXPECT_TRUE(Printed("*******StdNand was built at 17:55:01*******************\n"));
    EXPECT_TRUE(Printed("m_BlkBadMax = #40, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0x0\n"));
    EXPECT_TRUE(Printed("m_uSdelayBusyPoll = #350(uS)\n"));
    EXPECT_TRUE(
        Printed("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n"));
    EXPECT_TRUE(Printed(
        "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n"));
    EXPECT_TRUE(Printed("Force OTP Blank Check Enabled \n"));
    EXPECT_TRUE(Printed(
        "Within a block, Free Pages which is filled with all 0xFF will skip programming\n"));
    EXPECT_TRUE(Printed("bad block detection is #0\n"));
    EXPECT_TRUE(Printed("StdNand::Initialize DieNumber = #1\n"));
    EXPECT_TRUE(rig.Finish());
}

TEST(Initialize, ReadyBitFromTheDeviceFlags) {
    test::EngineOptions o = test::Blocks(16);
    o.nand_flags = 1 | 1u << 23 | 5u << 20;
    test::EngineRig rig(o);
    rig.Initialize();
    EXPECT_EQ(rig.engine->m_ReadyBitMask, 0x20);
}

TEST(Initialize, SecondCallKeepsSchemeBusLayerAndBuffers) {
    test::EngineRig rig;
    rig.host.SetFeature("Verify After Programming", 1);
    rig.host.SetFeature("Skip Free Pages", 1);
    rig.host.SetFeature("Verify Level", 25);
    rig.Initialize();
    StdNand& e = *rig.engine;
    BadBlockMgr* scheme = e.m_bb_mgr_p;
    NANDHardwareAPI* api = e.m_pNandApi;
    uint8_t* primary = e.m_PrimaryBadBlockInfo_p;
    uint8_t* free_status = e.m_pPageFreeStatus;
    const unsigned pool = LM_Phapi::AlignedBufLive();
    const size_t host_allocs = rig.host.LiveAllocations();
    e.m_pPageFreeStatus[7] = 0x5A;
    rig.host.ClearFeature("Verify After Programming");
    rig.host.ClearFeature("Verify Level");
    rig.host.SetFeature("BB: max allowed", 12);
    rig.Initialize();
    EXPECT_EQ(e.m_bb_mgr_p, scheme);
    EXPECT_EQ(e.m_pNandApi, api);
    EXPECT_EQ(e.m_PrimaryBadBlockInfo_p, primary);
    EXPECT_EQ(e.m_pPageFreeStatus, free_status);
    EXPECT_EQ(e.m_pPageFreeStatus[7], 0);  // cleared again
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), pool);
    EXPECT_EQ(rig.host.LiveAllocations(), host_allocs);
    EXPECT_TRUE(e.m_bVerifyAfterProg);     // kept while the feature is absent
    EXPECT_EQ(e.m_VerifyLevelDivisor, 1);  // back to its default
    EXPECT_EQ(e.m_BlkBadMax, 12u);         // the engine's, not the scheme's
    EXPECT_EQ(e.m_bb_mgr_p->m_blk_bad_max, 40u);
    EXPECT_TRUE(rig.Finish());
}

TEST(Initialize, DetectionStyleComesFromTheSchemeOnlyWhenAsked) {
    struct Case {
        const char* name;
        uint32_t detection;
        BBMARK_STYLE_E style;
        const char* posted;
        bool error;
    };
    const Case cases[] = {
        {"detection 0: the scheme is not asked", 0, BBMARK_TABLE, nullptr, false},
        {"detection 1, default style", 1, BBMARK_DEFAULT, "BBM Use BBMARK_DEFAULT BB mark style\n",
         false},
        {"detection 1, page check", 1, BBMARK_PAGECHECK, "BBM Use BBMARK_PAGECHECK BB mark style\n",
         false},
        {"detection 2, table", 2, BBMARK_TABLE, "BBM Use BBMARK_TABLE BB mark style\n", false},
        {"unknown style", 1, BBMARK_STYLE_E(7), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig(test::Blocks(16));
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        s->style = c.style;
        rig.host.SetFeature("bad block detection", c.detection);
        rig.host.ClearRecords();
        auto err = InitError(rig);
        if (c.error) {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->line, 1687);
            EXPECT_EQ(err->msg, "Error: Unknown BB MARK STYLE");
            continue;
        }
        ASSERT_FALSE(err.has_value());
        EXPECT_EQ(rig.engine->m_BBDetection, c.detection);
        if (c.detection == 0) {
            EXPECT_EQ(rig.engine->m_BBMarkStyle, BBMARK_DEFAULT);
            for (const auto& l : rig.host.EventLog()) EXPECT_EQ(l.find("BBM"), std::string::npos);
        } else {
            EXPECT_EQ(rig.engine->m_BBMarkStyle, c.style);
            EXPECT_TRUE(Logged(rig.host,
                               "WARNNING! Use BBM specified BB mark style, this should normally "
                               "only be for RE-PROGRAMMING!\n"));
            EXPECT_TRUE(Logged(rig.host, c.posted));
        }
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(Initialize, HostMemoryShortages) {
    struct Case {
        uint64_t fail_from;
        uint16_t line;
        const char* text;
    };
    const Case cases[] = {
        {1, 1327, "No enough memory m_PrimaryBadBlockInfo_p"},
        {2, 1336, "No enough memory m_SecondaryBadBlockInfo_p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::EngineRig rig(test::Blocks(16));
        rig.host.FailMemAllocFrom(c.fail_from);
        auto err = InitError(rig);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->code, 553u);
        EXPECT_EQ(err->line, c.line);
        EXPECT_EQ(err->msg, c.text);
        rig.host.FailMemAllocFrom(0);
        EXPECT_TRUE(rig.Finish());  // what was taken went back
    }
}

TEST(Initialize, FreePageTablesWithoutMemory) {
    test::EngineOptions o = test::Blocks(16);
    o.features["Skip Free Pages"] = 1;
    test::EngineRig rig(o);
    // The bad-block arrays and the FF page come first; the bitmap is the fourth.
    rig.host.FailMemAllocFrom(4);
    auto err = InitError(rig);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->line, 1652);
    EXPECT_EQ(err->msg, "No enough space for m_pPageFreeStatus");
    rig.host.FailMemAllocFrom(0);
    EXPECT_TRUE(rig.Finish());
}

TEST(Initialize, SchemeSelection) {
    {
        test::EngineRig rig(test::Blocks(16));
        rig.host.ClearFeature("Bad block handling type");
        auto err = InitError(rig);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->code, 553u);
        EXPECT_EQ(rig.engine->m_bb_mgr_p, nullptr);
        EXPECT_TRUE(rig.Finish());
    }
    {
        test::EngineRig rig(test::Blocks(16));
        rig.host.SetFeature("Bad block handling type", 0x7777);
        auto err = InitError(rig);
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->code, 553u);
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(Initialize, SeveralDiesNeedADieTable) {
    test::EngineOptions o = test::Blocks(16);
    o.alg_flags = 1 << 8;
    test::EngineRig rig(o);
    auto err = InitError(rig);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->line, 1734);
    EXPECT_EQ(err->msg, "Error: No die info while die numbers > 1");
    EXPECT_TRUE(rig.Finish());
}

TEST(Initialize, SmallPageMarkTableFollowsPositionAndMask) {
    uint16_t saved[33];
    std::memcpy(saved, StdNand::default_BBmark_16bitsmallpage, sizeof saved);
    EXPECT_EQ(saved[0], 2);
    EXPECT_EQ(saved[6], 15);
    test::EngineOptions o = test::Blocks(16);
    o.page_size = 512;
    o.spare_size = 16;
    o.features["BB: mark position"] = 3;
    test::EngineRig rig(o);
    rig.Initialize();
    const uint16_t* t = StdNand::default_BBmark_16bitsmallpage;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t[i], i == 3 ? 2 : 0) << i;
    EXPECT_EQ(t[32], 15);
    rig.host.SetFeature("BB: mark mask", 0xFF00);
    rig.Initialize();
    EXPECT_EQ(t[3], 4);
    rig.host.SetFeature("BB: mark mask", 0x00FF);
    rig.Initialize();  // position 3 again: code 2, then the mask makes it 6
    EXPECT_EQ(t[3], 6);
    rig.host.SetFeature("BB: mark mask", 0x0F0F);  // another mask leaves the entries
    rig.Initialize();
    EXPECT_EQ(t[3], 2);
    std::memcpy(StdNand::default_BBmark_16bitsmallpage, saved, sizeof saved);
    EXPECT_TRUE(rig.Finish());
}

TEST(Initialize, SchemeMarkOffset) {
    test::EngineRig rig(test::Blocks(16));
    rig.Initialize();
    rig.engine->TakeSchemeMarkOffset(0);  // 0 keeps the engine's
    EXPECT_EQ(rig.engine->m_BadBlkmarkOffset, 0);
    rig.engine->TakeSchemeMarkOffset(4);
    EXPECT_EQ(rig.engine->m_BadBlkmarkOffset, 4);
    // Past the spare area the mark would be read and checked outside the page.
    try {
        rig.engine->TakeSchemeMarkOffset(32);
        ADD_FAILURE() << "no error";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.msg, "Bad block mark offset 32 of the scheme is beyond the spare area");
    }
    EXPECT_EQ(rig.engine->m_BadBlkmarkOffset, 4);
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
