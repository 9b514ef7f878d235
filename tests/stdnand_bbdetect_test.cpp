#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ose/ose_sim.h"
#include "support/bus_tap.h"
#include "support/engine_fixture.h"
#include "support/recording_scheme.h"

namespace {

using AT = AlgorithmTypes;
using BadMap = std::map<uint32_t, uint8_t>;

using test::Logged;

using test::Printed;

using test::PowerUpError;

// Sets spare word `pos` of a page on one device.
void SetSpare(sim::nand::Device& d, uint32_t block, uint32_t page, uint32_t pos, uint16_t v) {
    auto words = d.RawPage(block, page);
    words[1024 + pos] = v;
    d.SetRawPage(block, page, words);
}

TEST(MarkPages, ChosenByTheAlgorithmFlags) {
    struct Case {
        uint32_t alg_flags;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {0x00, {0, 1}},  {0x40, {0}},     {0x10, {63}},     {0x20, {62}},
        {0x50, {0, 63}}, {0x60, {0, 62}}, {0x30, {62, 63}}, {0x70, {0, 62, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alg_flags);
        test::EngineOptions o = test::Blocks(8);
        o.alg_flags = c.alg_flags;
        test::EngineRig rig(o);
        StdNand& e = *rig.engine;
        std::vector<int> pages;
        for (int i = 0; i < e.GetBBMarkPages(3); ++i) pages.push_back(e.GetRealBBMarkPage(3, i));
        EXPECT_EQ(pages, c.pages);
    }
}

TEST(DefaultDetection, BusCyclesOfTheMarkRead) {
    test::EngineRig rig(test::Blocks(2));
    rig.Start();
    test::BusTap tap(*rig.board);
    EXPECT_EQ(rig.engine->BadBlockMemUpdate(rig.engine->m_SecondaryBadBlockInfo_p), 0);
    const std::string reset = "CFF C70 R+ C70 R C00 A00 A00 A00 A00 A00 C70 R C00";
    // Per block: the safety ID read (both IDs), then spare word 0 of pages 0
    // and 1 at column 1024 (C1 = 00, C2 = 04) read after the 00-30 page read.
    const std::string mark0 = "C00 A00 A04 A00 A00 A00 C30 C70 R+ C00 R";
    const std::string mark1 = "C00 A00 A04 A01 A00 A00 C30 C70 R+ C00 R";
    const std::string mark64 = "C00 A00 A04 A40 A00 A00 C30 C70 R+ C00 R";
    const std::string mark65 = "C00 A00 A04 A41 A00 A00 C30 C70 R+ C00 R";
    EXPECT_EQ(tap.Shape(), reset + " C90 A00 R+ " + mark0 + " " + mark1 + " C90 A00 R+ " + mark64 +
                               " " + mark65 + " " + reset);
}

TEST(DefaultDetection, ReadsTheMarkPagesOnly) {
    test::EngineOptions o = test::Blocks(16);
    o.alg_flags = 0x50;  // pages 0 and 63
    test::EngineRig rig(o);
    rig.board->device(0).MarkFactoryBad(2, 63);
    rig.board->device(1).MarkFactoryBad(3, 1);  // not a mark page here
    rig.board->device(3).MarkFactoryBad(4, 0);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{2, 0x01}, {4, 0x08}}));
}

TEST(DefaultDetection, PrintsTheMarkValueOfEachFlaggedSocket) {
    test::EngineRig rig(test::Blocks(16));
    SetSpare(rig.board->device(2), 5, 0, 0, 0x1234);
    ose::clear_debug();
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{5, 0x04}}));
    EXPECT_TRUE(Printed("StdNand::BadBlockMemUpdate(): read 0x1234 on blk 5, page 0 on DUT3\n"));
}

TEST(DefaultDetection, MarkPositionAndMaskFeatures) {
    test::EngineOptions o = test::Blocks(16);
    o.features["BB: mark position"] = 3;
    o.features["BB: mark mask"] = 0x00FF;  // only the high-order byte is compared
    test::EngineRig rig(o);
    SetSpare(rig.board->device(0), 6, 0, 3, 0x00FF);  // marked in the compared byte
    SetSpare(rig.board->device(1), 7, 0, 3, 0xFF00);  // only the ignored byte differs
    SetSpare(rig.board->device(2), 8, 0, 0, 0x0000);  // the default position is not read
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{6, 0x01}}));
}

TEST(SafetyIdRead, FailureDuringDetectionIsReportedWithTheBlock) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on ? "host goes on" : "host stops");
        test::EngineRig rig(test::Blocks(16));
        rig.board->device(2).MarkFactoryBad(9);
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        // The device starts answering a wrong ID once detection has begun.
        s->on_detection = [&] { rig.board->device(0).SetWrongId(0x33); };
        rig.host.SetMisCompareDefault(go_on);
        auto err = PowerUpError(rig);
        EXPECT_TRUE(Logged(
            rig.host, "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 4, "));
        ASSERT_GE(rig.host.MisCompares().size(), 1u);
        const auto& m = rig.host.MisCompares()[0];
        EXPECT_EQ(m.op, AT::ID_CHECK);
        EXPECT_EQ(m.mask, 0x01);
        EXPECT_EQ(m.expected, 0xCA);
        if (go_on) {
            EXPECT_FALSE(err.has_value());
            EXPECT_EQ(rig.BadBlocks(), (BadMap{{9, 0x04}}));
        } else {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->line, 3847);
            EXPECT_EQ(err->msg, "Unknown error calling BadBlockMemUpdate");
        }
        s->on_detection = nullptr;
        rig.host.SetMisCompareDefault(true);
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(DefaultDetection, BusyOnAMarkReadIsReportedWithTheMarkAddress) {
    for (bool go_on : {true, false}) {
        SCOPED_TRACE(go_on ? "host goes on" : "host stops");
        test::EngineOptions o = test::Blocks(16);
        o.features["forcely close safety ID check"] = 1;  // else the ID read meets it first
        test::EngineRig rig(o);
        rig.board->device(2).MarkFactoryBad(9);
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        s->on_detection = [&] { rig.board->device(1).SetStuckBusy(true); };
        rig.host.SetMisCompareDefault(go_on);
        auto err = PowerUpError(rig);
        ASSERT_EQ(rig.host.MisCompares().size(), 1u);
        EXPECT_EQ(rig.host.MisCompares()[0].op, AT::READ);
        EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x02);
        EXPECT_EQ(rig.host.MisCompares()[0].address, 0x400u);  // block 0, page 0, column 1024
        // Either way the scan went on to the other blocks.
        EXPECT_EQ(rig.engine->m_PrimaryBadBlockInfo_p[9], 0x04);
        EXPECT_EQ(err.has_value(), !go_on);
        if (err) {
            EXPECT_EQ(err->line, 3847);
        }
        s->on_detection = nullptr;
        rig.host.SetMisCompareDefault(true);
    }
}

// A scheme with a special mark table read on the device.
struct SpecialCase {
    const char* name;
    std::vector<uint16_t> table;
    std::vector<std::pair<uint32_t, uint16_t>> words;  // spare position, value (DUT 0, block 3)
    bool marked;
};

TEST(SpecialMarkTable, VerdictOnTheDevice) {
    const SpecialCase cases[] = {
        {"{1,15}: an all-ones word is good", {1, 15}, {}, false},
        {"{1,15}: any other word is a mark", {1, 15}, {{0, 0xFFFE}}, true},
        {"{2,0,1,15}: position 0 not all ones marks",
         {2, 0, 1, 15},
         {{0, 0x0000}, {2, 0x0000}},
         true},
        {"{2,0,1,15}: position 2 all ones clears it", {2, 0, 1, 15}, {{0, 0x0000}}, false},
        {"{2,0,1,15}: nothing at position 0", {2, 0, 1, 15}, {{2, 0x0000}}, false},
        {"{0,4,15}: the low-order byte of position 1", {0, 4, 15}, {{1, 0xFF00}}, true},
        {"{0,4,15}: the high-order byte is not looked at", {0, 4, 15}, {{1, 0x00FF}}, false},
        {"{6,15}: the high-order byte", {6, 15}, {{0, 0x00FF}}, true},
        {"{3,15}: low-order byte all ones is good", {3, 15}, {{0, 0x00FF}}, false},
        {"{15}: no tested entry, no mark", {15}, {{0, 0x0000}}, false},
    };
    for (const SpecialCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig(test::Blocks(8));
        for (auto [pos, v] : c.words) SetSpare(rig.board->device(0), 3, 0, pos, v);
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        s->special_mark = true;
        s->special_table = c.table;
        rig.PowerUp();
        EXPECT_EQ(rig.BadBlocks(), c.marked ? (BadMap{{3, 0x01}}) : BadMap{});
        s->special_mark = false;
    }
}

TEST(SpecialMarkTable, SchemeWithoutATableIsReadTheDefaultWay) {
    test::EngineRig rig(test::Blocks(8));
    rig.board->device(3).MarkFactoryBad(2);
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->special_mark = true;  // but GetSpecialBBmark gives null
    rig.PowerUp();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{2, 0x08}}));
    s->special_mark = false;
}

TEST(SpecialMarkTable, SmallPageTableNamesSparePositionsFromZero) {
    uint16_t saved[33];
    std::memcpy(saved, StdNand::default_BBmark_16bitsmallpage, sizeof saved);
    // A 16-bit device of 512 + 16 words: its spare area starts at word 512.
    test::EngineOptions o = test::Blocks(8);
    o.page_size = 512;
    o.spare_size = 16;
    o.features["BB: mark position"] = 3;
    test::EngineRig rig(o);
    auto words = rig.board->device(0).RawPage(4, 0);
    words[512 + 3] = 0x0000;
    rig.board->device(0).SetRawPage(4, 0, words);
    words = rig.board->device(1).RawPage(5, 0);
    words[512 + 6] = 0x0000;  // offset and position taken twice: not the mark
    rig.board->device(1).SetRawPage(5, 0, words);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{4, 0x01}}));
    std::memcpy(StdNand::default_BBmark_16bitsmallpage, saved, sizeof saved);
}

TEST(SpecialMarkTable, FlagModeMarksTheSocketsThatHoldTheFlag) {
    test::EngineOptions o = test::Blocks(8);
    o.features["Bad Block Flag Type"] = 1;
    o.features["Special BB flag"] = 0xA5A5;
    test::EngineRig rig(o);
    SetSpare(rig.board->device(2), 5, 1, 0, 0xA5A5);
    SetSpare(rig.board->device(1), 5, 1, 0, 0x0000);  // not the flag
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->special_mark = true;
    s->special_table = {1, 15};
    rig.PowerUp();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{5, 0x04}}));
    s->special_mark = false;
}

TEST(SpecialMarkTable, FlagTypeWithoutTheFlagIsAnError) {
    test::EngineOptions o = test::Blocks(8);
    o.features["Bad Block Flag Type"] = 1;
    test::EngineRig rig(o);
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->special_mark = true;
    s->special_table = {1, 15};
    rig.host.ClearRecords();
    auto err = PowerUpError(rig);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, 552u);
    EXPECT_EQ(err->line, 7212);
    EXPECT_EQ(err->msg, "Cannot find Special BB mark");
    const auto& calls = rig.host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScanModeSet(1)"),
              1);  // restored on the way out
    EXPECT_EQ(rig.board->fpga().aux_mask(), rig.engine->m_DataCompMask);
    s->special_mark = false;
}

TEST(PageCheckDetection, SchemeJudgesTheComparedPages) {
    test::EngineOptions o = test::Blocks(8);
    o.features["bad block detection"] = 1;
    test::EngineRig rig(o);
    auto words = rig.board->device(2).RawPage(4, 2);
    words[10] = 0x0000;
    words[11] = 0x00FF;  // differs only in the masked bits
    rig.board->device(2).SetRawPage(4, 2, words);
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->style = BBMARK_PAGECHECK;
    rig.Initialize();  // asks the style again
    uint8_t seen[8] = {};
    s->mark_pages_of = [](int) { return 1; };
    s->mark_query = [](int, int, int& page, uint16_t* data, uint16_t* mask) {
        page = 2;
        for (int w = 0; w < 1056; ++w) {
            data[w] = 0xFFFF;
            mask[w] = w == 11 ? 0xFF00 : 0;
        }
        return 1;
    };
    s->mark_analyze = [&](int, int block, uint16_t* result) {
        uint16_t any = 0;
        for (int w = 0; w < 1056; ++w) any |= result[w];
        if (block == 4) {
            EXPECT_EQ(result[10], 0x04);
            EXPECT_EQ(result[11], 0);
        }
        seen[block] = uint8_t(any);
        return int(any);
    };
    s->bad_block_info = [&](uint8_t* array) {
        for (int b = 0; b < 8; ++b) array[b] = seen[b];
        return 1;
    };
    ose::clear_debug();
    rig.PowerUp();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{4, 0x04}}));
    EXPECT_TRUE(Printed("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
    EXPECT_TRUE(rig.Finish());
}

TEST(PageCheckDetection, NoVerdictFailsAtOneAndFallsBackToTheMarksAtTwo) {
    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE(detection);
        test::EngineOptions o = test::Blocks(8);
        o.features["bad block detection"] = detection;
        test::EngineRig rig(o);
        rig.board->device(3).MarkFactoryBad(6);
        rig.Initialize();
        auto* s = test::InstallScheme<test::RecordingScheme>(rig);
        s->style = BBMARK_PAGECHECK;
        rig.Initialize();
        auto err = PowerUpError(rig);  // the scheme's BB_GetBadBlockInfo answers 0
        if (detection == 1) {
            EXPECT_TRUE(Logged(rig.host, "BB mark style As error met\n"));
            ASSERT_EQ(rig.host.MisCompares().size(), 1u);
            EXPECT_EQ(rig.host.MisCompares()[0].op, AT::BB_CHECK);
            EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x0F);
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->line, 3847);
        } else {
            EXPECT_TRUE(Logged(rig.host, "Use BBMARK_DEFAULT BB mark style As error met\n"));
            EXPECT_FALSE(err.has_value());
            EXPECT_EQ(rig.BadBlocks(), (BadMap{{6, 0x08}}));
        }
        rig.PowerDown();
        EXPECT_TRUE(rig.Finish());
    }
}

TEST(TableDetection, SchemeGetsEachSocketsPageAsBusWords) {
    test::EngineOptions o = test::Blocks(8);
    o.features["bad block detection"] = 1;
    test::EngineRig rig(o);
    for (int d = 0; d < 4; ++d) {
        std::vector<uint16_t> w(1056);
        for (int i = 0; i < 1056; ++i) w[i] = uint16_t(d << 12 | i);
        rig.board->device(d).SetRawPage(2, 3, w);
    }
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->style = BBMARK_TABLE;
    rig.Initialize();
    int analysed = 0;
    s->table_pages = [] { return 5; };
    s->table_query = [](int, int& block, int& page) {
        block = 2;
        page = 3;
        return 1;
    };
    s->table_analyze = [&](int i, uint16_t** bufs) {
        ++analysed;
        for (int d = 0; d < 4; ++d)
            for (int w : {0, 1, 517, 1055}) EXPECT_EQ(bufs[d][w], uint16_t(d << 12 | w));
        return i < 1 ? 1 : 0;  // the second page ends the search
    };
    s->bad_block_info = [](uint8_t* array) {
        array[7] = 0x02;
        return 1;
    };
    rig.PowerUp();
    EXPECT_EQ(analysed, 2);
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{7, 0x02}}));
    EXPECT_TRUE(rig.Finish());
}

TEST(TableDetection, NoMemoryForThePagesIsAnErrorAndTakesNothing) {
    test::EngineOptions o = test::Blocks(8);
    o.features["bad block detection"] = 1;
    test::EngineRig rig(o);
    rig.Initialize();
    auto* s = test::InstallScheme<test::RecordingScheme>(rig);
    s->style = BBMARK_TABLE;
    rig.Initialize();
    const size_t live = rig.host.LiveAllocations();
    rig.host.FailMemAllocFrom(1);  // counts from the start: every later call fails
    auto err = PowerUpError(rig);
    rig.host.FailMemAllocFrom(0);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->line, 2851);
    EXPECT_EQ(err->msg, "No enough memory allocated\n");
    EXPECT_EQ(rig.host.LiveAllocations(), live);
    EXPECT_TRUE(rig.Finish());
}

TEST(Fill00ToInitialBB, ZerosTheMarkPagesOfTheBadSocketOnly) {
    test::EngineOptions o = test::Blocks(8);
    o.features["Fill00 to Initial BB"] = 1;
    test::EngineRig rig(o);
    rig.board->device(1).MarkFactoryBad(3, 1);
    rig.Start();
    EXPECT_EQ(rig.BadBlocks(), (BadMap{{3, 0x02}}));
    for (uint32_t page : {0u, 1u}) {
        const auto bad = rig.board->device(1).RawPage(3, page);
        EXPECT_TRUE(std::all_of(bad.begin(), bad.end(), [](uint16_t w) { return w == 0; }));
        const auto good = rig.board->device(0).RawPage(3, page);
        EXPECT_TRUE(std::all_of(good.begin(), good.end(), [](uint16_t w) { return w == 0xFFFF; }));
    }
    rig.PowerDown();  // the re-read does not program the pages again
    EXPECT_EQ(rig.board->device(1).programs_without_erase(), 0u);
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

TEST(ImageMarkCheck, DefaultMarkPosition) {
    struct Case {
        const char* name;
        uint16_t word;
        uint16_t mask;
        bool fails;
    };
    const Case cases[] = {
        {"all ones", 0xFFFF, 0, false},
        {"one bit clear", 0xFFFE, 0, true},
        {"clear bits only where the mask leaves them out", 0xFF00, 0x00FF, false},
        {"clear bit the mask compares", 0x7FFF, 0x00FF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig(test::Blocks(8));
        rig.Initialize();
        StdNand& e = *rig.engine;
        e.m_BBMarkCompMask = c.mask;
        std::vector<uint8_t> page(2112, 0xFF);
        put_be16(page.data() + 2048, c.word);
        uint8_t* data[4] = {page.data(), page.data(), page.data(), page.data()};
        try {
            e.CheckImageBadBlkmark(1056, data, BadBlockMgr::DATA_MODE_COMMON, 5, 1, nullptr);
            EXPECT_FALSE(c.fails);
        } catch (const sim::HostException& x) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(x.code, 553u);
            EXPECT_EQ(x.line, 1951);
            EXPECT_EQ(x.msg,
                      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, "
                      "m_BadBlkmarkOffset = 0\n");
            EXPECT_TRUE(Logged(rig.host, "Datafile has invalid bad block mark: blk=5, page=1\n"));
        }
    }
}

TEST(ImageMarkCheck, NothingToCheck) {
    test::EngineRig rig(test::Blocks(8));
    rig.Initialize();
    StdNand& e = *rig.engine;
    std::vector<uint8_t> page(2112, 0x00);
    uint8_t* data[4] = {page.data(), page.data(), page.data(), page.data()};
    e.CheckImageBadBlkmark(1024, data, BadBlockMgr::DATA_MODE_COMMON, 5, 0, nullptr);  // main only
    e.m_bImageMarksChecked = true;
    e.CheckImageBadBlkmark(1056, data, BadBlockMgr::DATA_MODE_COMMON, 5, 0, nullptr);
    EXPECT_TRUE(rig.host.Exceptions().empty());
}

TEST(ImageMarkCheck, WithASpecialTable) {
    struct Case {
        const char* name;
        std::vector<uint16_t> table;
        std::vector<std::pair<int, uint16_t>> words;  // spare position, value
        int failing_entry;                            // -1: passes
    };
    const Case cases[] = {
        {"{1,15} all ones", {1, 15}, {}, -1},
        {"{1,15} a mark", {1, 15}, {{0, 0x1234}}, 1},
        {"{2,15} strict mark found", {2, 15}, {{0, 0x0000}}, 0},
        {"{2,15} strict entry without mark", {2, 15}, {}, -1},
        {"{0,0,4,15} low-order byte of position 2", {0, 0, 4, 15}, {{2, 0xFF00}}, 2},
        {"{5,15} high-order byte all ones", {5, 15}, {{0, 0xFF00}}, -1},
        {"{15} starts with the end", {15}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineRig rig(test::Blocks(8));
        rig.Initialize();
        std::vector<uint16_t> table = c.table;
        std::vector<uint8_t> good(2112, 0xFF), page(2112, 0xFF);
        for (auto [pos, v] : c.words) put_be16(page.data() + 2048 + 2 * pos, v);
        for (int mode = 0; mode < 2; ++mode) {
            // Per socket only DUT 1's buffer carries the marks.
            uint8_t* data[4];
            for (int n = 0; n < 4; ++n) data[n] = mode == 0 || n == 1 ? page.data() : good.data();
            const auto m =
                mode == 0 ? BadBlockMgr::DATA_MODE_COMMON : BadBlockMgr::DATA_MODE_PER_SOCKET;
            try {
                rig.engine->CheckImageBadBlkmark(1056, data, m, 6, 0, table.data());
                EXPECT_EQ(c.failing_entry, -1);
            } catch (const sim::HostException& x) {
                ASSERT_NE(c.failing_entry, -1);
                EXPECT_EQ(x.line, 1917);
                const std::string want =
                    mode == 0
                        ? "Datafile has invalid bad block mark: blk=6, page=0 BBmark != NULL i = "
                          " " +
                              std::to_string(c.failing_entry) + "\n"
                        : "Datafile has invalid bad block mark: blk=6, page=0 skt=" +
                              std::string(c.table[0] == 15 ? "4" : "3") +  // {15}: every buffer
                              " BBmark != NULL i =  " + std::to_string(c.failing_entry) + "\n";
                EXPECT_EQ(x.msg, want);
            }
        }
    }
}

TEST(ImageMarkCheck, EightBitMarkOnASixteenBitBus) {
    for (bool word_order : {false, true}) {
        SCOPED_TRACE(word_order);
        test::EngineRig rig(test::Blocks(8));
        rig.Initialize();
        rig.host.SetHostFlag(HOST_FLAG_WORD_ORDER, word_order);
        StdNand& e = *rig.engine;
        e.m_bUse8BitBadBlockMarking = true;
        e.m_BadBlkmarkOffset = 2;
        std::vector<uint8_t> page(2112, 0xFF);
        page[2048 + 4 + (word_order ? 1 : 0)] = 0x00;  // the checked byte
        uint8_t* data[4] = {page.data(), page.data(), page.data(), page.data()};
        try {
            e.CheckImageBadBlkmark(1056, data, BadBlockMgr::DATA_MODE_COMMON, 1, 0, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const sim::HostException& x) {
            EXPECT_NE(x.msg.find(std::string("adjustedBBMarkOffset = ") + (word_order ? "5" : "4")),
                      std::string::npos);
        }
        page[2048 + 4 + (word_order ? 1 : 0)] = 0xFF;
        page[2048 + 4 + (word_order ? 0 : 1)] = 0x00;  // the other byte is not looked at
        e.CheckImageBadBlkmark(1056, data, BadBlockMgr::DATA_MODE_COMMON, 1, 0, nullptr);
    }
}

TEST(IsBlockBad, BlockPastTheDeviceIsAnAssertion) {
    test::EngineRig rig(test::Blocks(8));
    rig.board->device(2).MarkFactoryBad(4);
    rig.Start();
    EXPECT_TRUE(rig.engine->IsBlockBad(2, 4));
    EXPECT_FALSE(rig.engine->IsBlockBad(1, 4));
    try {
        rig.engine->IsBlockBad(0, 8);
        ADD_FAILURE() << "no error";
    } catch (const sim::HostException& x) {
        EXPECT_EQ(x.code, 32u);
        EXPECT_EQ(x.line, 7376);
        EXPECT_EQ(x.file, "stdnand");
        EXPECT_EQ(x.msg, "assert failed: nBlockNum<m_DevBlocks");
    }
}

TEST(AddNewBadBlocksToTable, ActiveSocketsAndBlocksOnTheDevice) {
    test::EngineRig rig(test::Blocks(8));
    rig.Start();
    StdNand& e = *rig.engine;
    uint32_t l0[] = {1, 9, 0xFFFFFFFF};  // two blocks past the device
    uint32_t l2[] = {1, 5};
    e.m_pNewBadBlkCount[0] = 3;
    e.m_pNewBadBlkList[0] = l0;
    e.m_pNewBadBlkCount[2] = 2;
    e.m_pNewBadBlkList[2] = l2;
    rig.host.DutStateSet(DUT_DISABLED, 2);  // DUT 2 is out
    std::vector<uint8_t> array(8, 0);
    e.AddNewBadBlocksToTable(array.data());
    EXPECT_EQ(array, (std::vector<uint8_t>{0, 0x01, 0, 0, 0, 0, 0, 0}));
    e.m_pNewBadBlkCount[0] = e.m_pNewBadBlkCount[2] = 0;
    e.m_pNewBadBlkList[0] = e.m_pNewBadBlkList[2] = nullptr;
}

}  // namespace
