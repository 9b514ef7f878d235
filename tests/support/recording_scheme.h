// A skip scheme for engine tests: it records the engine's calls in order and
// lets a test choose its answers (blocks to mark, detection style, refusals).
// Install it in place of the scheme the first Initialize built:
//
//   rig.Initialize();
//   auto* s = test::InstallScheme<test::RecordingScheme>(rig);
//   s->read_notify_answer = 1;
#pragma once
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "support/engine_fixture.h"

namespace test {

// Sits between the engine and BBMgr_Skip. The logged overrides append their name to calls on
// entry, so the vector gives the order in which the engine reached them. Some then run the base as
// well, so its bookkeeping still happens, while others answer purely from the fields a test sets.
// The style, special-mark, table and mark queries leave no entry in calls.
class RecordingScheme : public BBMgr_Skip {
  public:
    RecordingScheme(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}
    ~RecordingScheme() override = default;
    using BBMgr_Skip::BlockNumTranslate;

    std::vector<std::string> calls;
    // The format attribute counts the implicit this as argument 1, hence 2 and 3. An entry longer
    // than 127 characters is cut to fit b.
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char b[128];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        calls.emplace_back(b);
    }

    // ---- answers ---------------------------------------------------------
    int blocks_to_mark_answer = 2;
    // Index n fills counts[n] and lists[n]; the engine gets pointers into these vectors, so don't
    // resize them while it still uses the lists.
    std::vector<uint32_t> mark_lists[4];  // handed out by GetBlocksToMarkBad
    int mark_pages = 0;
    int report_answer = 0;
    int read_notify_answer = 0;
    BBMARK_STYLE_E style = BBMARK_DEFAULT;
    // Independent of special_table: with this true and the table empty, GetSpecialBBmark still
    // returns null, so set both.
    bool special_mark = false;
    std::vector<uint16_t> special_table;
    // The detection styles' hooks; unset: the base's answers.
    std::function<int()> table_pages;
    std::function<int(int, int&, int&)> table_query;
    std::function<int(int, uint16_t**)> table_analyze;
    std::function<int(uint8_t*)> bad_block_info;
    std::function<int(int)> mark_pages_of;
    std::function<int(int, int, int&, uint16_t*, uint16_t*)> mark_query;
    std::function<int(int, int, uint16_t*)> mark_analyze;

    // ---- the engine's interface -----------------------------------------
    int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* page, int* pages) override {
        Log("GetBlocksToMarkBad");
        for (int n = 0; n < 4; ++n) {
            counts[n] = int(mark_lists[n].size());
            lists[n] = mark_lists[n].empty() ? nullptr : mark_lists[n].data();
        }
        (void)page;
        *pages = mark_pages;
        return blocks_to_mark_answer;
    }
    // Nothing to free, since the lists belong to mark_lists.
    void CleanUpGetBlocksToMarkBad(int*, uint32_t**) override { Log("CleanUpGetBlocksToMarkBad"); }
    void NewDevicesNotify() override {
        Log("NewDevicesNotify");
        BBMgr_Skip::NewDevicesNotify();
    }
    // The base records the block but its result is dropped for report_answer. Mask 0x3 with block
    // 7 logs "ReportBadBlock(0x3,7)".
    int ReportBadBlock(uint16_t mask, uint32_t block) override {
        Log("ReportBadBlock(0x%X,%u)", unsigned(mask), unsigned(block));
        BBMgr_Skip::ReportBadBlock(mask, block);
        return report_answer;
    }
    // Unlike ReportBadBlock, this passes on the base's own result.
    int ReportBackBadBlock(uint8_t* array) override {
        Log("ReportBackBadBlock");
        return BBMgr_Skip::ReportBackBadBlock(array);
    }
    void PostBadBlockInfo() override {
        Log("PostBadBlockInfo");
        BBMgr_Skip::PostBadBlockInfo();
    }
    int BadBlocksReadNotify() override {
        Log("BadBlocksReadNotify");
        BBMgr_Skip::BadBlocksReadNotify();
        return read_notify_answer;
    }
    // Runs at the start of every detection (power up and power down).
    std::function<void()> on_detection;
    // The base is not called. The entry is logged before on_detection runs, so a hook that
    // inspects calls already finds it there.
    int BB_InitialHandleBBMark() override {
        Log("BB_InitialHandleBBMark");
        if (on_detection) on_detection();
        return 1;
    }
    BBMARK_STYLE_E BB_QueryStyle() override { return style; }
    bool HasSpecialBBmark() override { return special_mark; }
    uint16_t* GetSpecialBBmark() override {
        return special_table.empty() ? nullptr : special_table.data();
    }
    int BB_TableGetNumPages() override { return table_pages ? table_pages() : 0; }
    int BB_TableQueryPage(int i, int& block, int& page) override {
        return table_query ? table_query(i, block, page) : 0;
    }
    int BB_TableAnalyzeResult(int i, uint16_t** bufs) override {
        return table_analyze ? table_analyze(i, bufs) : 0;
    }
    int BB_GetBadBlockInfo(uint8_t* array) override {
        Log("BB_GetBadBlockInfo");
        return bad_block_info ? bad_block_info(array) : 0;
    }
    int BB_MarkGetNumPages(int block) override { return mark_pages_of ? mark_pages_of(block) : 0; }
    int BB_MarkQueryPage(int i, int block, int& page, uint16_t* data, uint16_t* mask) override {
        return mark_query ? mark_query(i, block, page, data, mask) : 0;
    }
    int BB_MarkAnalyzePageResult(int i, int block, uint16_t* result) override {
        return mark_analyze ? mark_analyze(i, block, result) : 0xFF00;
    }
};

// Replaces the engine's scheme (built by Initialize) with a new T.
template <class T>
T* InstallScheme(EngineRig& rig) {
    // The returned pointer is borrowed: a second InstallScheme on the same rig deletes this
    // scheme.
    StdNand& e = *rig.engine;
    BB_SCHEME_PARAMS p = SchemeParamsOf(rig);
    BadBlockMgr::DeleteObj(e.m_bb_mgr_p);
    // Cleared so the engine holds no dangling pointer while the new scheme is built.
    e.m_bb_mgr_p = nullptr;
    T* s = static_cast<T*>(BadBlockMgr::ConstructScheme<T>(&p, 0));
    // Runs before the caller gets s, so answers set on the returned scheme affect only later
    // calls.
    s->Initialize();
    e.m_bb_mgr_p = s;
    return s;
}

}  // namespace test
