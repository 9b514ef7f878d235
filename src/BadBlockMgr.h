// Bad-block handling schemes: the base class every scheme derives from, the
// records that cross between the engine and a scheme, and the registry that
// lists the schemes and builds the one a job asks for.
//
// Writing a scheme (one source file BBMgr_<Name>.cpp, class BBMgr_<Name>):
//
//   class BBMgr_Foo : public BBMgr_Skip {
//   public:
//       BBMgr_Foo(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}
//       static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
//           return ConstructScheme<BBMgr_Foo>(p, 0);   // 0: the scheme's own mark offset
//       }
//       ~BBMgr_Foo() override { ose::dbgprintf("BBMgr_Foo: dtor\n"); }
//       ...
//   };
//   BBMGR_REGISTER_SCHEME("Foo style", "..\\BBMgr_Foo", 0x99, BBMgr_Foo::Construct)
//
// and list the file in src/schemes/schemes.cmake at its place in the registry
// order. Errors go through Throw (code, line, file, message) or
// SFValueGetPrivate, both with the scheme's own file-name string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/AlgorithmTypes.h"
#include "include/ProgAPI.h"

// How the engine detects the initial bad blocks (BB_QueryStyle).
enum BBMARK_STYLE_E : uint32_t {
    BBMARK_DEFAULT = 0,    // the engine reads the bad-block marks itself
    BBMARK_PAGECHECK = 1,  // the scheme names pages and judges them (BB_Mark*)
    BBMARK_TABLE = 2,      // the scheme names table pages and parses them (BB_Table*)
};

// Codes of a special bad-block-mark table: an array of uint16_t, entry i for
// spare position i (byte i on an 8-bit bus, word i on a 16-bit bus), ended by
// the first SBBM_END. Any other code counts as SBBM_NONE.
enum SPECIAL_BBMARK_E : uint16_t {
    SBBM_NONE = 0,
    SBBM_WORD_FF = 1,       // word is 0xFFFF: no mark
    SBBM_WORD_NOT_FF = 2,   // word is not 0xFFFF: marked
    SBBM_BYTE1_FF = 3,      // low-order byte (8-bit bus: the byte) is 0xFF: no mark
    SBBM_BYTE1_NOT_FF = 4,  // that byte is not 0xFF: marked
    SBBM_BYTE0_FF = 5,      // high-order byte is 0xFF: no mark
    SBBM_BYTE0_NOT_FF = 6,  // that byte is not 0xFF: marked
    SBBM_END = 15,          // end of the table
};

// The file-name string of the framework's own error reports.
constexpr const char* BADBLOCKMGR_FILE = "BadBlockMgr";

class BadBlockMgr {
  public:
    // ---- records ---------------------------------------------------------
    struct BB_SCHEME_PARAMS {
        uint32_t dev_blocks;    // physical blocks of the device
        uint32_t image_blocks;  // blocks spanned by the image
        uint32_t pages_per_blk;
        uint32_t blk_bad_max;      // maximum bad blocks per device
        uint32_t page_size;        // main-area bus words per page
        uint32_t spare_size;       // spare-area bus words per page
        FlashProgAPI* flashapi_p;  // the host
        uint8_t dev_word_bits;     // 8 or 16
        uint32_t die_avail_start;  // bytes, per-die size check
        uint32_t die_image_start;
        uint32_t die_avail_end;
        uint32_t die_image_end;
        uint32_t max_avail_size;  // whole device, bytes; 0 = none
    };

    struct BadBlkTable {
        uint32_t bad_blk;  // physical block found bad on the socket
        uint32_t rep_blk;  // replacement chosen by a relocating scheme; else 0
    };

    enum DATA_MODE_E : uint32_t {
        // One page for all sockets: the four pointers are equal; null = the
        // page is not programmed.
        DATA_MODE_COMMON = 0,
        // One buffer per socket: a null pointer = that socket skips the page.
        DATA_MODE_PER_SOCKET = 1,
    };

    enum ALIGNED_BUF_E : uint32_t { ALIGNED_BUF_ON = 1 };

    enum BB_SUPPORT_QUERY_E : uint32_t {
        BB_QUERY_NAME = 0,  // const char* display name
        BB_QUERY_ID = 1,    // uint32_t ID, stored into the pointer-sized value
        BB_QUERY_FILE = 2,  // const char* file-name string
        BB_QUERY_CTOR = 3,  // BB_CTOR_FUNC, the class's static Construct
    };

    using BB_CTOR_FUNC = BadBlockMgr* (*)(BB_SCHEME_PARAMS*);
    using BB_QUERY_FUNC = bool (*)(BB_SUPPORT_QUERY_E what, void** out);

    // ---- construction ----------------------------------------------------
    BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t dev_word_bits, uint32_t die_avail_start,
                uint32_t die_image_start, uint32_t die_avail_end, uint32_t die_image_end,
                uint32_t max_avail_size, uint32_t bb_mark_offset);

    // Scheme objects live in the aligned pool. A constructor that raises gives
    // its slot back through the matching placement delete.
    static void* operator new(size_t size, ALIGNED_BUF_E);
    static void operator delete(void* p, ALIGNED_BUF_E);
    static void operator delete(void* p);
    // Runs the destructor, then returns the memory to the pool.
    static void DeleteObj(BadBlockMgr* p);

    // Builds T from the record and the scheme's own initial mark offset.
    template <class T>
    static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p, uint32_t bb_mark_offset) {
        return new (ALIGNED_BUF_ON) T(
            p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size,
            p->spare_size, p->flashapi_p, p->dev_word_bits, p->die_avail_start, p->die_image_start,
            p->die_avail_end, p->die_image_end, p->max_avail_size, bb_mark_offset);
    }

    // ---- the engine's interface, in table order --------------------------
    virtual void Initialize();
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) = 0;
    virtual uint32_t NumBlocksProgGet() = 0;
    virtual uint32_t NumBlocksReadGet() = 0;
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page);
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                             ImagePageInfo& info);
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                 ImagePageInfo& info);
    virtual int ReportBadBlock(uint16_t dutMask, uint32_t block);
    virtual int ReportBackBadBlock(uint8_t* badBlockArray);
    virtual void NewDevicesNotify();
    virtual int BadBlocksReadNotify();
    virtual void NewImageDataNotify();
    virtual uint32_t GetBadBlockMarkOffset();
    virtual void PostBadBlockInfo();
    // Per DUT a count and a list of blocks to mark, a page of data, a page
    // count; 2 = nothing to mark.
    virtual int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* page, int* pages);
    virtual void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** lists);
    virtual int FillBadBlocksWithZeros();
    virtual int EraseBadBlockBeforeFillWithZeros();
    virtual bool HasSpecialBBmark();
    virtual uint16_t* GetSpecialBBmark();
    virtual int GetNumBlocksPreProg();
    // The logical block to pre-program for index; phys receives nothing by default.
    virtual int GetPreProgBlock(uint32_t index, uint32_t* phys);
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start);
    virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst, uint8_t width);
    virtual bool BBMDisturbBlankCheck();
    virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t count, uint8_t width);
    virtual BBMARK_STYLE_E BB_QueryStyle();
    virtual int BB_InitialHandleBBMark();
    virtual int BB_MarkQueryPage(int index, int block, int& page, uint16_t* data, uint16_t* mask);
    virtual int BB_MarkAnalyzePageResult(int index, int block, uint16_t* result);
    virtual int BB_MarkGetNumPages(int block);
    virtual int BB_TableQueryPage(int index, int& block, int& page);
    virtual int BB_TableAnalyzeResult(int index, uint16_t** bufs);
    virtual int BB_TableGetNumPages();
    virtual int BB_GetBadBlockInfo(uint8_t* bbArray);
    virtual int GetPIValue(uint32_t* value, uint32_t index);
    virtual bool QueryExpOnChipECCState(int block);
    virtual ~BadBlockMgr();

    // ---- registry --------------------------------------------------------
    static constexpr int BBQ_MAX_ENTRIES = 256;
    // Zero-initialised storage, so registrations from any static initialiser
    // find it ready.
    static BB_QUERY_FUNC BBQ_Ptrs[BBQ_MAX_ENTRIES];
    static int32_t iNumBBQEntries;

    // ctor: the registration's constructor as written ("BBMgr_Foo::Construct"),
    // kept so that a listing can tell apart schemes of one display name.
    static int AddBBScheme(BB_QUERY_FUNC query, const char* ctor = nullptr);
    // The class whose constructor entry index registered ("BBMgr_Foo"), or "".
    static std::string BBSchemeClass(int index);
    // Writes the listing to the debug output; returns the count.
    static int GetAllBBSchemes();
    // One listing line of entry index (with its newline) into buf; false when
    // the entry cannot be queried (buf then holds the error line).
    static bool BBSchemeListLine(int index, char* buf, size_t len);
    // Selects by the feature (null: "Bad block handling type") and constructs.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* name = nullptr);
    static bool GetBBSchemeCallBack(uint32_t id, BB_QUERY_FUNC* query);
    static bool BBSchemeGetName(BB_QUERY_FUNC query, const char** name);
    static bool BBSchemeContruct(BB_QUERY_FUNC query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);

    // ---- shared helpers --------------------------------------------------
    // A required feature: missing = 553 "Missing parameter: %s" with the
    // caller's line and file.
    bool SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
    // 5 - n: with n = DUT index + 1, the socket number of messages.
    static uint32_t SocketNumChange(uint32_t n);
    uint32_t UserDataSizeCheck(uint32_t maxSize);
    // Posts a long line in pieces of at most 85 characters, each ending after
    // the last comma that fits.
    void MgrLogMsg(char* text, int bufferLength);
    // The host's ExceptionThrow; never returns.
    [[noreturn]] void Throw(uint32_t code, uint16_t line, const char* file,
                            const char* msg = nullptr);
    // Formats into a message and raises it.
    [[noreturn]] void ThrowF(uint32_t code, uint16_t line, const char* file, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    // EvtLogPost of a formatted line.
    void LogF(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The active DUT mask of the hardware services (bit n = DUT index n).
    static uint16_t ActiveDUTMask();

    // The skip translation of one socket: logical moves up by the listed bad
    // blocks of DUT dut between start and its final place. Not range-checked.
    uint32_t SkipBlockGet(int dut, uint32_t logical, uint32_t start) const;
    // All four sockets; a result at or past the device raises 40 (no message)
    // with the given line and file, for active sockets only or for all.
    void SkipTranslate(uint32_t logical, uint32_t phys[4], uint32_t start, uint16_t line,
                       const char* file, bool active_only);
    // Whether block is listed bad on DUT dut.
    bool IsListedBad(int dut, uint32_t block) const;
    // Lists block on DUT dut while the list has room (it holds m_blk_bad_max
    // + 1 entries); counted as found either way.
    void ListBadBlock(int dut, uint32_t block);
    // A socket refused at power up: posts the line, reports DUT dut failed
    // with READ; 1 when the host answers 0 (stop), else 0.
    int RefuseSocket(int dut, const char* line, uint16_t expected = 1, uint32_t address = 0);

    // Host memory held by the scheme (MemAlloc; null when the host has none).
    // Whatever is still held when the object is destroyed goes back to the host.
    void* HostMemAlloc(uint32_t bytes);
    void HostMemFree(void* p);
    // A special bad-block-mark table of the given entries, all SBBM_NONE, in
    // host memory held by the scheme; null when the host has none.
    uint16_t* SpecialBBmarkNew(uint32_t entries);
    // The same for a scheme that cannot run without its table: the engine must
    // never be handed a null one, so no host memory raises ERR_NO_MEMORY with
    // the caller's line and file.
    uint16_t* SpecialBBmarkAlloc(uint32_t entries, uint16_t line, const char* file);
    // A table built from the job's features that tests several positions
    // with "no mark" entries (SBBM_WORD_FF, SBBM_BYTE1_FF, SBBM_BYTE0_FF)
    // gets the "mark" entry of the same part of the position in each, so
    // that a mark at any one of them makes a block bad: the engine takes
    // several "no mark" entries as a mark only when every one is marked, and
    // would miss a mark at one position alone, such as a device's factory
    // mark in spare word 0. A table that tests one position keeps it.
    static void SpecialBBmarkAnyPosition(uint16_t* table, uint32_t entries);

    // Feature names shared by schemes.
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

    // ---- data ------------------------------------------------------------
    uint32_t m_dev_blocks;
    uint32_t m_image_blocks;
    uint32_t m_die_avail_start;
    uint32_t m_die_image_start;
    uint32_t m_max_avail_size;
    uint32_t m_die_avail_end;
    uint32_t m_die_image_end;
    uint32_t m_pages_per_blk;
    uint32_t m_page_size;    // main-area bus words
    uint32_t m_mainarea_sz;  // the same
    uint32_t m_spare_sz;     // spare-area bus words
    uint32_t m_page_sz;      // main + spare bus words
    uint32_t m_mainarea_sz_bytes;
    uint32_t m_spare_sz_bytes;
    uint32_t m_page_size_bytes;  // main + spare bytes
    uint32_t m_page_sz_bytes;    // the same: the page stride of the image
    uint32_t m_dev_word_size;    // bytes per bus word
    uint32_t m_dev_word_bits;
    uint32_t m_prog_spare_area;  // page transfers include the spare area
    uint32_t m_blk_bad_max;      // each list holds m_blk_bad_max + 1 entries
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;
    uint8_t m_bb_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_bad_blk_table[4];  // per DUT index
    uint32_t m_bad_blk_listed[4];
    uint32_t m_bad_blk_found[4];
    uint32_t m_bb_mark_offset;
    uint32_t m_post_info_count;

  private:
    std::vector<void*> m_host_allocs;
};

using BB_SCHEME_PARAMS = BadBlockMgr::BB_SCHEME_PARAMS;

// The fourteen constructor parameters of every scheme, and their names, so a
// scheme's constructor reads BBMgr_X(BBMGR_CTOR_PARAMS) : Base(BBMGR_CTOR_ARGS).
#define BBMGR_CTOR_PARAMS                                                                         \
    uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,     \
        uint32_t page_size, uint32_t spare_size, FlashProgAPI *flashapi_p, uint8_t dev_word_bits, \
        uint32_t die_avail_start, uint32_t die_image_start, uint32_t die_avail_end,               \
        uint32_t die_image_end, uint32_t max_avail_size, uint32_t bb_mark_offset
#define BBMGR_CTOR_ARGS                                                                      \
    dev_blocks, image_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, flashapi_p, \
        dev_word_bits, die_avail_start, die_image_start, die_avail_end, die_image_end,       \
        max_avail_size, bb_mark_offset

// The registration of one scheme source file: its display name, file-name
// string, ID and static Construct, answered by the file's QueryBBScheme and
// registered by a static initialiser (the build links the scheme files in the
// registry's order).
#define BBMGR_REGISTER_SCHEME(display_name, file_name, id, ctor)                    \
    namespace {                                                                     \
    const char* const _BBSchemeName = display_name;                                 \
    const char* const _BBFileName = file_name;                                      \
    const uint32_t _BBUniqueID = id;                                                \
    const BadBlockMgr::BB_CTOR_FUNC _fpBBSchemeCtr = ctor;                          \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {          \
        switch (what) {                                                             \
            case BadBlockMgr::BB_QUERY_NAME:                                        \
                *out = const_cast<char*>(_BBSchemeName);                            \
                return true;                                                        \
            case BadBlockMgr::BB_QUERY_ID:                                          \
                *out = reinterpret_cast<void*>(uintptr_t(_BBUniqueID));             \
                return true;                                                        \
            case BadBlockMgr::BB_QUERY_FILE:                                        \
                *out = const_cast<char*>(_BBFileName);                              \
                return true;                                                        \
            case BadBlockMgr::BB_QUERY_CTOR:                                        \
                *out = reinterpret_cast<void*>(_fpBBSchemeCtr);                     \
                return true;                                                        \
        }                                                                           \
        return false;                                                               \
    }                                                                               \
    [[maybe_unused]] int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme, #ctor); \
    }
