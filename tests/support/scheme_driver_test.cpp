/*
 * Tests the scheme driver itself, using a scheme whose answers are fixed or set by the test, so
 * that the expected placement, flags and detection result can be worked out by hand. A test sets
 * up geometry and image, hands the scheme to the driver, sets its hooks and calls PowerUp before
 * Program or BlankCheck. The translation and page-data hooks are looked up at call time, so they
 * may be set after the hand-over. What the driver asks during the hand-over, such as the detection
 * style, has to be settled before it.
 */
#include "support/scheme_driver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using schemetest::Geometry;
using schemetest::PageHit;
using schemetest::PageSource;
using schemetest::SchemeDriver;

// A scheme whose translation and page data the test sets.
class ScriptedScheme : public BadBlockMgr {
public:
    ScriptedScheme(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        // With no hook set, logical block n lands on physical block n on all four sockets.
        for (int n = 0; n < 4; ++n) phys[n] = translate ? translate(n, logical) : logical;
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        // A hook replaces the base class's answer for the whole page, so it has to fill all four
        // pointers and the mode itself.
        if (page_data) {
            page_data(block, page, mode, data);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    // Two pages are offered although the first settles the result: a driver that read on would
    // overwrite table_word with the words of page 1.
    int BB_TableGetNumPages() override { return 2; }
    int BB_TableQueryPage(int index, int& block, int& page) override {
        block = 5;
        page = index;
        return 0;
    }
    int BB_TableAnalyzeResult(int, uint16_t** bufs) override {
        for (int n = 0; n < 4; ++n) table_word[n] = bufs[n][0];
        return 0;  // one page is enough
    }
    int BB_GetBadBlockInfo(uint8_t* array) override {
        // The array holds one DUT mask per block: 0x3 marks block 9 bad on DUT 0 and DUT 1.
        array[9] = 0x3;
        return 1;
    }
    int GetNumBlocksPreProg() override { return preprog ? 1 : 0; }
    int GetPreProgBlock(uint32_t, uint32_t* phys) override {
        // The array receives the physical block per DUT, while the return value is the logical
        // block whose data goes there: logical 2 into physical 6.
        for (int n = 0; n < 4; ++n) phys[n] = 6;
        return 2;
    }

    std::function<uint32_t(int, uint32_t)> translate;
    std::function<void(uint32_t, uint32_t, DATA_MODE_E&, uint8_t**)> page_data;
    uint16_t table_word[4] = {};
    bool preprog = false;
};

// The driver owns the scheme afterwards, so the returned pointer must not be deleted or used once
// the driver is gone.
ScriptedScheme* Use(SchemeDriver& d) {
    return static_cast<ScriptedScheme*>(
        d.Use(BadBlockMgr::ConstructScheme<ScriptedScheme>(&d.params(), 0)));
}

TEST(SchemeDriver, FlagsTwiceProgrammedPagesAndBlocksPastTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(8));
    d.MakeImage(3);
    ScriptedScheme* s = Use(d);
    // DUT 1 puts every logical block on physical 0. DUT 3 sends logical 2 to block 8, the first
    // past a device of blocks 0 to 7.
    s->translate = [](int n, uint32_t l) { return n == 1 ? 0 : l == 2 && n == 3 ? 8u : l; };
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto& f = d.flags();
    // Logical 0 programs block 0 first and is no fault; logical 1 and 2 each repeat its 64 pages.
    EXPECT_EQ(f.programmed_twice.size(), 2u * 64);  // DUT 1: logical 1 and 2 on block 0
    EXPECT_EQ(f.programmed_twice[0], (PageHit{1, 0, 0, 1}));
    ASSERT_EQ(f.past_device.size(), 64u);
    EXPECT_EQ(f.past_device[0], (PageHit{3, 8, 0, 2}));
    EXPECT_FALSE(f.clean());
}

TEST(SchemeDriver, PerSocketBuffersAndSkippedPages) {
    SchemeDriver d(Geometry::X8_2K(8));
    d.MakeImage(1);
    ScriptedScheme* s = Use(d);
    // Static, so the lambdas can use it without a capture. 2112 is a whole x8 page, 2048 + 64
    // bytes.
    static uint8_t own[2112];
    for (auto& b : own) b = 0x5A;
    s->page_data = [](uint32_t, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) {
        mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n) data[n] = (page == 1 && n == 2) ? nullptr : own;
    };
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto& src = d.placement().pages.at({0, 1});
    EXPECT_EQ(src[0].kind, PageSource::BUFFER);
    EXPECT_EQ(src[0].bytes, std::vector<uint8_t>(own, own + 2112));
    EXPECT_EQ(src[2].kind, PageSource::NONE);
    EXPECT_FALSE(d.Programmed(2, 0, 1));
    EXPECT_TRUE(d.Programmed(2, 0, 2));
    EXPECT_EQ(d.RawPage(0, 0, 1), std::vector<uint8_t>(own, own + 2112));
    // A page skipped through a null pointer raises no flag.
    EXPECT_TRUE(d.flags().clean());
}

TEST(SchemeDriver, CommonModeWithUnequalPointersIsFlagged) {
    SchemeDriver d(Geometry::ThisDevice(4));
    d.MakeImage(1);
    ScriptedScheme* s = Use(d);
    // Both arrays hold the same zeros, so the flag can only come from comparing the pointers, not
    // the bytes.
    static uint8_t a[2112], b[2112];
    s->page_data = [](uint32_t, uint32_t, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data) {
        mode = BadBlockMgr::DATA_MODE_COMMON;
        data[0] = data[1] = data[2] = a;
        data[3] = b;
    };
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.flags().common_pointers_differ, 64u);
}

TEST(SchemeDriver, TableStyleDetectionReadsBusWordsAndTakesTheSchemesArray) {
    SchemeDriver d(Geometry::ThisDevice(16));
    // Has to precede Use, which asks for the detection style only when this feature is nonzero.
    d.host().SetFeature("bad block detection", 1);
    d.SetRawPage(2, 5, 0, {0x12, 0x34});
    d.SetBadBlocks(0, {3});  // not used: the scheme's array decides
    d.MakeImage(1);
    ScriptedScheme* s = Use(d);
    EXPECT_EQ(d.style(), BBMARK_TABLE);
    ASSERT_EQ(d.PowerUp(), 0);
    // The first raw byte is the upper half of the bus word: 0x12, 0x34 reads as 0x1234.
    EXPECT_EQ(s->table_word[2], 0x1234);
    EXPECT_EQ(s->table_word[0], 0xFFFF);
    EXPECT_EQ(d.bad_block_array()[9], 0x3);
    EXPECT_EQ(d.bad_block_array()[3], 0);
    EXPECT_EQ(s->m_bad_blk_listed[0], 1u);
    EXPECT_EQ(s->m_bad_blk_table[1][0].bad_blk, 9u);
}

TEST(SchemeDriver, PreProgrammedBlockGoesFirstAndLeavesTheWalk) {
    SchemeDriver d(Geometry::ThisDevice(8));
    d.MakeImage(4);
    ScriptedScheme* s = Use(d);
    s->preprog = true;
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.preprogrammed, (std::vector<uint32_t>{2}));
    EXPECT_TRUE(d.Programmed(0, 6, 0));  // the physical blocks the scheme named
    EXPECT_EQ(d.placement().blocks.count(2), 0u);
    // Page 3 of logical block 2 starts at image byte (2 * 64 + 3) * 2112 = 276672.
    EXPECT_EQ(d.RawPage(1, 6, 3),
              std::vector<uint8_t>(d.host().Image().begin() + (2 * 64 + 3) * 2112,
                                   d.host().Image().begin() + (2 * 64 + 4) * 2112));
    EXPECT_FALSE(d.host().Pending(SECTOR_LIST_PROGRAM, 2));
    ASSERT_EQ(d.PowerUp(), 0);  // power up puts it back
    EXPECT_TRUE(d.host().Pending(SECTOR_LIST_PROGRAM, 2));
}

TEST(SchemeDriver, BlankCheckFindsProgrammedPagesOfTheTranslatedBlocks) {
    SchemeDriver d(Geometry::ThisDevice(8));
    d.MakeImage(4);
    ScriptedScheme* s = Use(d);
    // Logical 0 to 3 map to physical 1 to 4, so the dirty page in physical block 3 is reported
    // under logical 2.
    s->translate = [](int, uint32_t l) { return l + 1; };
    d.SetRawPage(1, 3, 7, {0x00});
    d.SetRawPage(2, 0, 0, {0x00});  // block 0 is not translated to
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.BlankCheck(), (std::vector<schemetest::Mismatch>{{1, 2, 7}}));
    d.EraseAll();
    EXPECT_TRUE(d.BlankCheck().empty());
}

}  // namespace
