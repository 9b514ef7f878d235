/*
 * Keeps a bad-block list for four devices (DUTs 0 to 3), maps logical block numbers to physical
 * ones past the listed blocks, hands out image pages and reports problems to the host. A registry
 * comes first: AddBBScheme stores query functions, and Construct matches the job's scheme ID
 * against them and builds the object. Initialize must then run, as it allocates the lists that
 * ReportBadBlock fills. BadBlocksReadNotify judges those lists, PostBadBlockInfo logs them and
 * SkipBlockGet translates with them. Most errors go through Throw, which does not return to its
 * caller.
 */
#include "BadBlockMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "ose.h"

// Constant initialisation is finished before any static object's constructor runs, so an entry
// added during static initialisation is not wiped again later.
BadBlockMgr::BB_QUERY_FUNC BadBlockMgr::BBQ_Ptrs[BadBlockMgr::BBQ_MAX_ENTRIES] = {};
namespace {
// Zero-initialised as BBQ_Ptrs is, for the same reason.
const char* s_bbq_ctors[BadBlockMgr::BBQ_MAX_ENTRIES];
}  // namespace
// Both the number of filled entries and the index of the next free one; BBQ_Ptrs and s_bbq_ctors
// are filled in step with it.
int32_t BadBlockMgr::iNumBBQEntries = 0;

// These strings are the lookup keys passed to SFValueGet, so changing a character changes which
// parameter is found, not just a message.
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start =
    "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size =
    "Required good block area: Number of blocks";

namespace {

// Longest piece that MgrLogMsg posts in one event, in characters.
constexpr size_t kLogPiece = 85;

// Half-open ranges of n bytes: buffers that merely touch do not overlap. With a at 0, b at 4 and n
// = 4, the second test is 4 < 4, so the answer is false.
bool Overlap(const uint8_t* a, const uint8_t* b, size_t n) { return a < b + n && b < a + n; }

}  // namespace

// ---- construction and destruction ----------------------------------------

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t dev_word_bits, uint32_t die_avail_start,
                         uint32_t die_image_start, uint32_t die_avail_end, uint32_t die_image_end,
                         uint32_t max_avail_size, uint32_t bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_image_blocks(image_blocks),
      m_die_avail_start(die_avail_start),
      m_die_image_start(die_image_start),
      m_max_avail_size(max_avail_size),
      m_die_avail_end(die_avail_end),
      m_die_image_end(die_image_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_mainarea_sz(page_size),
      m_spare_sz(spare_size),
      m_page_sz(page_size + spare_size),
      m_mainarea_sz_bytes(page_size * dev_word_bits / 8),
      m_spare_sz_bytes(spare_size * dev_word_bits / 8),
      m_page_size_bytes(uint32_t(dev_word_bits / 8) * (page_size + spare_size)),
      m_page_sz_bytes(uint32_t(dev_word_bits / 8) * (page_size + spare_size)),
      m_dev_word_size(dev_word_bits / 8),
      m_dev_word_bits(dev_word_bits),
      m_prog_spare_area(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_bb_initialized(0),
      m_flashapi_p(flashapi_p),
      m_bad_blk_table{},
      m_bad_blk_listed{},
      m_bad_blk_found{},
      m_bb_mark_offset(bb_mark_offset),
      m_post_info_count(0) {}

// The tag argument only picks this overload. The storage comes from the LM_Phapi pool, so it has
// to go back through AlignedBufFree and not the global delete.
void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
    void* p = LM_Phapi::AlignedBufGet(unsigned(size));
    // Without a host the pool's report cannot raise; a null object must not
    // reach the constructor.
    if (!p) throw std::bad_alloc();
    return p;
}

// The language calls this form by itself when the constructor throws after the tagged operator
// new; without it the pool buffer would not be returned.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }

void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

// Destroys in place and then gives the buffer back. The order matters because the destructor still
// reads members that live in that buffer.
void BadBlockMgr::DeleteObj(BadBlockMgr* p) {
    if (!p) return;
    p->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(p);
}

// Returns what HostMemAlloc handed out and was not freed since, then the four lists. An object
// that was never initialised holds null lists, for which delete[] does nothing.
BadBlockMgr::~BadBlockMgr() {
    ose::dbgprintf("BadBlockMgr: dtor\n");
    if (m_flashapi_p)
        for (void* p : m_host_allocs) m_flashapi_p->MemFree(p);
    m_host_allocs.clear();
    for (auto& t : m_bad_blk_table) {
        delete[] t;
        t = nullptr;
    }
}

// ---- errors and logging ---------------------------------------------------

void BadBlockMgr::Throw(uint32_t code, uint16_t line, const char* file, const char* msg) {
    // The host gets the first chance to unwind, then LM_Phapi, and the C++ exception catches the
    // case where both return. Callers rely on not getting control back: BBMgr_SwapEndian, for one,
    // has no unit size after its default case.
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, msg);
    LM_Phapi::ExceptionThrow(code, line, file, msg);
    // No host to unwind the operation: stop it here all the same.
    throw std::runtime_error(msg ? msg : "scheme error");
}

// Text beyond 511 characters is cut. va_end comes before Throw because Throw leaves by an
// exception.
void BadBlockMgr::ThrowF(uint32_t code, uint16_t line, const char* file, const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    Throw(code, line, file, msg);
}

// Cuts the text at 511 characters as ThrowF does, and needs m_flashapi_p to be set.
void BadBlockMgr::LogF(const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    m_flashapi_p->EvtLogPost(msg);
}

uint16_t BadBlockMgr::ActiveDUTMask() { return theLM_Phapi.ActiveDUTMaskGet(); }

// Takes a DUT number counted from 1 and mirrors it to the socket number: callers pass n + 1, so
// DUT 0 is socket 4 and DUT 3 is socket 1.
uint32_t BadBlockMgr::SocketNumChange(uint32_t n) { return 5 - n; }

// For mandatory parameters: a missing one ends the operation. There is no return after ThrowF
// because it does not come back.
bool BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line,
                                    const char* file) {
    if (m_flashapi_p->SFValueGet(name, value)) return true;
    ThrowF(ERR_ALG_GENERAL, line, file, "Missing parameter: %s", name);
}

// Splits a long line into events of at most 85 characters, preferably after a comma so that a
// block number is not torn apart. bufferLength bounds the search for the terminator; zero, a
// negative value or an empty text posts nothing.
void BadBlockMgr::MgrLogMsg(char* text, int bufferLength) {
    const size_t len = bufferLength > 0 ? strnlen(text, size_t(bufferLength)) : 0;
    std::string piece;
    size_t pos = 0;
    while (len - pos > kLogPiece) {
        // The last comma among the piece's characters 2 to 85; a piece with
        // none is cut at 85 characters so that nothing is lost.
        size_t cut = kLogPiece;
        // Searches backwards and keeps the comma with the piece before it. For 100 characters
        // whose last comma in reach is at index 79, cut is 80, and the remaining 20 are posted
        // after the loop.
        for (size_t i = kLogPiece - 1; i >= 1; --i) {
            if (text[pos + i] == ',') {
                cut = i + 1;
                break;
            }
        }
        piece.assign(text + pos, cut);
        m_flashapi_p->EvtLogPost(piece.c_str());
        pos += cut;
    }
    if (pos < len) {
        piece.assign(text + pos, len - pos);
        m_flashapi_p->EvtLogPost(piece.c_str());
    }
}

// ---- common parameters and bookkeeping ------------------------------------

void BadBlockMgr::Initialize() {
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 0;
    // The result is not tested, so the required good area is optional. A size of 0 gives an empty
    // range that matches no block in BadBlocksReadNotify.
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
    // In 64 bits: an area that wraps round would otherwise pass and never match.
    if (uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks)
        Throw(ERR_ALG_GENERAL, 542, BADBLOCKMGR_FILE, "NeededGoodBlock area exceeds device size.");

    // Set whatever the spare area parameter says; that parameter is only logged below. From here
    // on NumWordsProgPerPageGet counts the spare words too.
    m_prog_spare_area = 1;

    uint32_t spare = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        static const char* const kSpareText[] = {"unused",    "enabled",          "ecc",
                                                 "ecc linux", "update ecc field", "ecc imx31"};
        std::string line = "Spare Area settings = ";
        line += spare < 6 ? kSpareText[spare] : "unkonw option";
        m_flashapi_p->EvtLogPost(line.c_str());
        ose::dbgprintf(
            "Please note spare area will normally programmed even set as DISABLED unless BBM "
            "has other handling\n");
    }
    ose::dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A later Initialize takes the lists at the current maximum; the old ones
    // go back first.
    for (int n = 0; n < 4; ++n) {
        delete[] m_bad_blk_table[n];
        // One entry more than the permitted maximum. ListBadBlock can fill it, and that is how
        // BadBlocksReadNotify recognises a device with too many bad blocks. The trailing
        // parentheses zero the entries.
        m_bad_blk_table[n] = new BadBlkTable[size_t(m_blk_bad_max) + 1]();
        m_bad_blk_listed[n] = 0;
        m_bad_blk_found[n] = 0;
    }
    m_post_info_count = 0;
    // Set last, once the four lists exist; NewDevicesNotify and ReportBadBlock refuse to run
    // before it.
    m_bb_initialized = 1;
}

// Empties the lists for the next set of devices but keeps their memory. The cleared size follows
// the present m_blk_bad_max, so a raised maximum needs a new Initialize before this call.
void BadBlockMgr::NewDevicesNotify() {
    if (!m_bb_initialized) Throw(ERR_ASSERT, 674, BADBLOCKMGR_FILE, "not intialized");
    for (int n = 0; n < 4; ++n) {
        std::memset(static_cast<void*>(m_bad_blk_table[n]), 0,
                    (size_t(m_blk_bad_max) + 1) * sizeof(BadBlkTable));
        m_bad_blk_listed[n] = 0;
        m_bad_blk_found[n] = 0;
    }
}

// Bit n of dutMask stands for DUT n: mask 0x5 lists the block for DUTs 0 and 2. Duplicates are not
// filtered and SkipBlockGet counts entries, so a block should be reported once per DUT.
int BadBlockMgr::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    if (!m_bb_initialized) Throw(ERR_ASSERT, 1228, BADBLOCKMGR_FILE, "not intialized");
    for (int n = 0; n < 4; ++n)
        if (dutMask >> n & 1) ListBadBlock(n, block);
    return 0;
}

void BadBlockMgr::ListBadBlock(int dut, uint32_t block) {
    // The comparison is "<=" because the list has m_blk_bad_max + 1 entries. With a maximum of 20
    // and 25 reports, 21 blocks are listed while the found count goes on to 25.
    if (m_bad_blk_listed[dut] <= m_blk_bad_max) {
        m_bad_blk_table[dut][m_bad_blk_listed[dut]].bad_blk = block;
        ++m_bad_blk_listed[dut];
    }
    ++m_bad_blk_found[dut];
}

// Posts one line per socket, disabled ones included, with the found count and the listed blocks.
void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_info_count;
    uint32_t most = 0;
    for (uint32_t c : m_bad_blk_listed) most = c > most ? c : most;
    // One bound for the four lines, taken from the longest list: 8 characters per block and 60 for
    // the heading and the counts.
    const size_t buf_len = size_t(8) * most + 60;
    const uint16_t active = ActiveDUTMask();

    char item[64];
    for (int n = 0; n < 4; ++n) {
        std::string line;
        std::snprintf(item, sizeof item, "Skt%d bad blocks= ", int(SocketNumChange(n + 1)));
        line = item;
        if (!(active >> n & 1)) {
            line += "<disabled> ";
        } else {
            std::snprintf(item, sizeof item, "<%2d>", int(m_bad_blk_found[n]));
            line += item;
            // The counts differ when the list was full or when BadBlocksReadNotify has cut it back
            // to the maximum; the line then says how many blocks it really shows.
            if (m_bad_blk_found[n] > m_bad_blk_listed[n]) {
                std::snprintf(item, sizeof item, " found(only %2d listed)",
                              int(m_bad_blk_listed[n]));
                line += item;
            }
        }
        for (uint32_t i = 0; i < m_bad_blk_listed[n]; ++i) {
            // Six characters are a space, four digits and a comma. If the bound is hit, the method
            // ends here and the remaining sockets are not posted.
            if (!(line.size() + 6 < buf_len)) {
                ExcErrorMsg(ERR_ASSERT, __LINE__, BADBLOCKMGR_FILE,
                            "assert failed: strlen(msg)+6 < buf_len");
                return;
            }
            std::snprintf(item, sizeof item, " %d,", int(m_bad_blk_table[n][i].bad_blk));
            line += item;
        }
        // Up to 3 listed blocks give a bound of 84, which fits one event; 4 give 92, and the line
        // goes through the splitter.
        if (buf_len <= kLogPiece)
            m_flashapi_p->EvtLogPost(line.c_str());
        else
            MgrLogMsg(line.data(), int(buf_len));
    }
}

// Checks the four lists and reports at most one problem per socket, the first one met. The result
// is 1 if the host refused to go on for at least one socket, else 0.
int BadBlockMgr::BadBlocksReadNotify() {
    int result = 0;
    const uint64_t area_end = uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size;
    char msg[128];
    for (int n = 0; n < 4; ++n) {
        const int s = int(SocketNumChange(n + 1));
        msg[0] = 0;
        // True only when the extra entry was used. With a maximum of 20, 21 blocks are listed and
        // the message asks for 22.
        if (m_bad_blk_listed[n] > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", s,
                          int(m_bad_blk_listed[n] + 1));
            // Drops the extra entry, so that later translation and logging work with no more than
            // the permitted maximum. The found count keeps the real number.
            m_bad_blk_listed[n] = m_blk_bad_max;
        } else {
            for (uint32_t i = 0; i < m_bad_blk_listed[n]; ++i) {
                const uint32_t b = m_bad_blk_table[n][i].bad_blk;
                // Block 0 must be good whether or not it lies in the required good area.
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%d", s);
                    break;
                }
                if (b >= m_needed_good_blk_start && b < area_end) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d",
                                  s);
                    break;
                }
            }
        }
        // The loop goes on after a refusal, so that the other sockets get their own message.
        if (msg[0] && RefuseSocket(n, msg)) result = 1;
    }
    return result;
}

// Finds the page inside the part of the image that info holds in memory. The four devices get the
// same pointer, which is what the common data mode set here tells the caller.
void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    // Widened before multiplying so that large images do not wrap. With 64 pages per block and
    // 2112 bytes per page, block 1 page 2 is at (64 + 2) * 2112 = 139392.
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t size = uint64_t(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    // The page test is needed on its own: a page number past the block's end would otherwise
    // address the next block. A block is refused by count only when it is beyond both the program
    // and the read count.
    if (offset >= size || page >= m_pages_per_blk ||
        (block >= NumBlocksProgGet() && block >= NumBlocksReadGet()))
        Throw(ERR_ADDR_RANGE, 978, BADBLOCKMGR_FILE);
    // Checked on offsets: a page before the window must not wrap the pointer.
    const uint64_t window =
        info.buf_last >= info.buf_start ? uint64_t(info.buf_last - info.buf_start) + 1 : 0;
    // The first comparison must stay first, since the unsigned subtraction in the second is valid
    // only when offset is not below the window. The whole page has to fit, not just its first
    // byte.
    if (offset < info.buf_image_offset || offset - info.buf_image_offset + m_page_sz_bytes > window)
        Throw(ERR_ADDR_RANGE, 988, BADBLOCKMGR_FILE);
    uint8_t* p = info.buf_start + (offset - info.buf_image_offset);
    for (int n = 0; n < 4; ++n) data[n] = p;
}

// The qualified call stays with this class's PageDataGet even if a derived class overrides it.
// That version fills the four pointers alike, so the first one is enough.
void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                  ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* d[4];
    BadBlockMgr::PageDataGet(block, page, mode, d, info);
    data = d[0];
}

// Returns the image size in bytes after checking it against the limits; a breach ends the
// operation through ThrowF.
uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t maxSize) {
    const char* text = m_flashapi_p->InfoStringGet(INFO_IMAGE_SIZE);
    uint64_t u = 0;
    // Reads leading decimal digits and stops at the first other character. A null or non-numeric
    // text counts as size 0.
    for (const char* c = text ? text : ""; *c >= '0' && *c <= '9'; ++c) {
        u = u * 10 + uint64_t(*c - '0');
        // Holding the value at 2^32 also keeps the next multiplication by 10 within 64 bits,
        // however many digits follow.
        if (u > 0xFFFFFFFFu) u = 0xFFFFFFFFu + uint64_t(1);  // saturates past any limit
    }
    const uint32_t U = u > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(u);
    const char* const fmt = "%s (%u bytes provided, %u bytes max)";
    // Without a whole-device limit there are no die figures to check, and maxSize alone decides.
    if (m_max_avail_size == 0) {
        if (U > maxSize)
            ThrowF(ERR_IMAGE_SIZE, 607, BADBLOCKMGR_FILE, fmt,
                   "User data image size exceeds maximum available size", U, maxSize);
        return U;
    }
    if (U > m_max_avail_size)
        ThrowF(ERR_IMAGE_SIZE, 617, BADBLOCKMGR_FILE, fmt,
               "Whole user data image size exceeds whole maximum available size on the devic", U,
               m_max_avail_size);
    // The ends are exclusive and must not lie below their starts, because the differences are
    // unsigned.
    const uint32_t die_image = m_die_image_end - m_die_image_start;
    const uint32_t die_space = m_die_avail_end - m_die_avail_start;
    if (die_image > die_space)
        ThrowF(ERR_IMAGE_SIZE, 627, BADBLOCKMGR_FILE, fmt,
               "User data image size for the Die exceeds maximum available size on the Die",
               die_image, die_space);
    if (die_space > maxSize)
        ThrowF(ERR_IMAGE_SIZE, 637, BADBLOCKMGR_FILE, fmt,
               "User data image size exceeds maximum available size on the Die for the "
               "requirement of the BadBlockScheme",
               die_space, maxSize);
    return U;
}

// ---- one-line defaults -----------------------------------------------------

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    // Counted in device words, not bytes: 1024 main and 32 spare words give 1056 with the spare
    // area on.
    return m_prog_spare_area ? m_page_size + m_spare_sz : m_page_size;
}
uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return NumWordsProgPerPageGet(block, page);
}
int BadBlockMgr::ReportBackBadBlock(uint8_t*) { return 0; }
void BadBlockMgr::NewImageDataNotify() {}
uint32_t BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }
int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) { return 2; }
// Nothing to release, as the default GetBlocksToMarkBad allocates nothing and leaves its outputs
// untouched.
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
bool BadBlockMgr::HasSpecialBBmark() { return false; }
uint16_t* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
int BadBlockMgr::GetNumBlocksPreProg() { return 0; }
int BadBlockMgr::GetPreProgBlock(uint32_t, uint32_t*) { return -1; }
bool BadBlockMgr::BBMDisturbBlankCheck() { return false; }
BBMARK_STYLE_E BadBlockMgr::BB_QueryStyle() { return BBMARK_DEFAULT; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, uint16_t*, uint16_t*) { return 0; }
int BadBlockMgr::BB_MarkAnalyzePageResult(int, int, uint16_t*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, uint16_t**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
int BadBlockMgr::BB_GetBadBlockInfo(uint8_t*) { return 0; }
int BadBlockMgr::GetPIValue(uint32_t*, uint32_t) { return 0; }
bool BadBlockMgr::QueryExpOnChipECCState(int) { return false; }

// ---- skip translation -------------------------------------------------------

uint32_t BadBlockMgr::SkipBlockGet(int dut, uint32_t logical, uint32_t start) const {
    const BadBlkTable* list = m_bad_blk_table[dut];
    if (!list) return logical;
    const uint32_t listed = m_bad_blk_listed[dut];
    uint64_t p = logical, w = start;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].bad_blk >= w && list[i].bad_blk <= p) ++k;
        if (k == 0) break;
        // The next round looks only at the blocks just stepped over. The windows do not overlap,
        // so an entry is counted once and the loop ends.
        w = p + 1;
        p += k;
    }
    // Clamped rather than wrapped, so that the caller's range check sees a number that is too
    // large and not a small valid one.
    return p > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(p);
}

// Translates for the four DUTs; line and file are those reported if a result lies beyond the
// device. With active_only set, an inactive DUT may be left with such a number, since it raises no
// error.
void BadBlockMgr::SkipTranslate(uint32_t logical, uint32_t phys[4], uint32_t start, uint16_t line,
                                const char* file, bool active_only) {
    // Filled in advance so that the entries are defined even if a Throw cuts the translation
    // short.
    for (int n = 0; n < 4; ++n) phys[n] = logical;
    for (int n = 0; n < 4; ++n) {
        phys[n] = SkipBlockGet(n, logical, start);
        if (phys[n] >= m_dev_blocks && (!active_only || (ActiveDUTMask() >> n & 1)))
            Throw(ERR_ADDR_RANGE, line, file);
    }
}

// Logs the reason and raises a miscompare for this one DUT, whose mask has a single bit. The
// result is inverted: 0 when MisCompare returns true, 1 when it returns false.
int BadBlockMgr::RefuseSocket(int dut, const char* line, uint16_t expected, uint32_t address) {
    m_flashapi_p->EvtLogPost(line);
    return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << dut), address, expected)
               ? 0
               : 1;
}

void* BadBlockMgr::HostMemAlloc(uint32_t bytes) {
    void* p = m_flashapi_p->MemAlloc(bytes);
    // Remembered so that the destructor can return it if HostMemFree was not called.
    if (p) m_host_allocs.push_back(p);
    return p;
}

void BadBlockMgr::HostMemFree(void* p) {
    if (!p) return;
    for (size_t i = 0; i < m_host_allocs.size(); ++i) {
        if (m_host_allocs[i] == p) {
            // Taken off the list as well as freed, or the destructor would free it a second time.
            m_host_allocs.erase(m_host_allocs.begin() + long(i));
            m_flashapi_p->MemFree(p);
            return;
        }
    }
    // Memory that was not allocated through HostMemAlloc is still passed on to the host.
    m_flashapi_p->MemFree(p);
}

// Two bytes per entry, each preset to SBBM_NONE. Null when the host has no memory, so the caller
// must test it; SpecialBBmarkAlloc throws instead.
uint16_t* BadBlockMgr::SpecialBBmarkNew(uint32_t entries) {
    auto* t = static_cast<uint16_t*>(HostMemAlloc(entries * 2));
    if (t)
        for (uint32_t i = 0; i < entries; ++i) t[i] = SBBM_NONE;
    return t;
}

uint16_t* BadBlockMgr::SpecialBBmarkAlloc(uint32_t entries, uint16_t line, const char* file) {
    uint16_t* t = SpecialBBmarkNew(entries);
    if (t == nullptr)
        ThrowF(ERR_NO_MEMORY, line, file, "unable to alloc %u bytes for the special BB mark",
               unsigned(entries * 2));
    return t;
}

// Acts only on tables with two or more of the three codes, which is why a counting pass comes
// first. Both passes stop at SBBM_END or after the given number of entries.
void BadBlockMgr::SpecialBBmarkAnyPosition(uint16_t* table, uint32_t entries) {
    const auto loose = [](uint16_t c) {
        return c == SBBM_WORD_FF || c == SBBM_BYTE1_FF || c == SBBM_BYTE0_FF;
    };
    uint32_t n = 0;
    for (uint32_t i = 0; i < entries && table[i] != SBBM_END; ++i)
        if (loose(table[i])) ++n;
    if (n < 2) return;
    for (uint32_t i = 0; i < entries && table[i] != SBBM_END; ++i)
        if (loose(table[i])) table[i] = uint16_t(table[i] + 1);
}

// Knows the listed blocks only: the answer is false before Initialize and for blocks that were
// counted but found no room in the list.
bool BadBlockMgr::IsListedBad(int dut, uint32_t block) const {
    if (!m_bad_blk_table[dut]) return false;
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i)
        if (m_bad_blk_table[dut][i].bad_blk == block) return true;
    return false;
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start) {
    SkipTranslate(logical, phys, start, 1149, BADBLOCKMGR_FILE, true);
}

// ---- byte order and table copies ---------------------------------------------

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t count, uint8_t* dst, uint8_t width) {
    if (!dst) {
        if (!src) Throw(ERR_ALG_GENERAL, 1040, BADBLOCKMGR_FILE, "wrong parameters 1\n");
        dst = src;
    }
    if (width == 0) width = uint8_t(m_dev_word_size * 8);
    if (count == 0) count = m_page_sz_bytes;
    unsigned unit;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, count);
            return;
        case 16:
            if (count % 2) Throw(ERR_ALG_GENERAL, 1061, BADBLOCKMGR_FILE, "wrong parameters A\n");
            unit = 2;
            break;
        case 32:
            if (count % 4) Throw(ERR_ALG_GENERAL, 1074, BADBLOCKMGR_FILE, "wrong parameters A\n");
            unit = 4;
            break;
        default:
            Throw(ERR_ALG_GENERAL, 1089, BADBLOCKMGR_FILE, "wrong parameters 2\n");
    }
    // Each unit is read before it is written, so in place is exact; buffers
    // that overlap otherwise go through a copy.
    std::vector<uint8_t> copy;
    const uint8_t* from = src;
    if (dst != src && Overlap(dst, src, count)) {
        copy.assign(src, src + count);
        from = copy.data();
    }
    for (uint32_t i = 0; i < count; i += unit) {
        uint8_t u[4];
        for (unsigned k = 0; k < unit; ++k) u[k] = from[i + k];
        for (unsigned k = 0; k < unit; ++k) dst[i + k] = u[unit - 1 - k];
    }
}

// count is in 16-bit source words, not bytes. Width 16 copies them whole; width 8 keeps the second
// byte of each, so 12 34 56 78 with count 2 becomes 34 78. Zero for width or count means the
// device's word width or a page with its spare.
void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t count, uint8_t width) {
    if (width == 0) width = uint8_t(m_dev_word_size * 8);
    if (count == 0) count = m_page_size + m_spare_sz;
    if (width == 16) {
        std::memmove(dst, src, size_t(count) * 2);
    } else if (width == 8) {
        // Forward copy is safe while the destination does not lie above the
        // source; otherwise the source is copied first.
        std::vector<uint8_t> copy;
        const uint8_t* from = src;
        if (dst > src && Overlap(dst, src, size_t(count) * 2)) {
            copy.assign(src, src + size_t(count) * 2);
            from = copy.data();
        }
        for (uint32_t i = 0; i < count; ++i) dst[i] = from[2 * size_t(i) + 1];
    } else {
        Throw(ERR_ALG_GENERAL, 1202, BADBLOCKMGR_FILE, "BBTable_Flexmemcpy Error\n");
    }
}

// ---- registry ------------------------------------------------------------------

int BadBlockMgr::AddBBScheme(BB_QUERY_FUNC query, const char* ctor) {
    if (iNumBBQEntries >= BBQ_MAX_ENTRIES) {
        ose::dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n",
                       int(iNumBBQEntries));
        return -1;
    }
    // Only the pointer is kept, so the text must live as long as the registry; a string literal
    // does.
    s_bbq_ctors[iNumBBQEntries] = ctor;
    BBQ_Ptrs[iNumBBQEntries] = query;
    return ++iNumBBQEntries;
}

std::string BadBlockMgr::BBSchemeClass(int index) {
    if (index < 0 || index >= iNumBBQEntries || !s_bbq_ctors[index]) return "";
    const std::string ctor = s_bbq_ctors[index];
    // Cuts the last "::" and what follows, so "A::A" gives "A". A text without "::" comes back
    // whole.
    return ctor.substr(0, ctor.rfind("::"));
}

// Fills buf in either case, with the scheme's line or an error text, so a caller can print it
// without looking at the result. The index must be that of an existing entry.
bool BadBlockMgr::BBSchemeListLine(int index, char* buf, size_t len) {
    BB_QUERY_FUNC query = BBQ_Ptrs[index];
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    void* ctor = nullptr;
    bool ok = false;
    if (query) {
        // Answers travel through a void pointer: the ID is the pointer's value itself, not
        // something it points to. The constructor is asked for merely to see that the scheme
        // answers.
        ok = query(BB_QUERY_NAME, &name) && query(BB_QUERY_ID, &id) &&
             query(BB_QUERY_FILE, &file) && query(BB_QUERY_CTOR, &ctor);
    } else {
        ExcErrorMsg(ERR_ASSERT, __LINE__, BADBLOCKMGR_FILE, "assert failed: fpQuery!=NULL");
    }
    if (ok && name && file) {
        std::snprintf(buf, len, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                      static_cast<const char*>(name), unsigned(uint32_t(uintptr_t(id))),
                      static_cast<const char*>(file));
        return true;
    }
    std::snprintf(buf, len, "Error querying BadBlocking Scheme\n");
    return false;
}

int BadBlockMgr::GetAllBBSchemes() {
    std::vector<char> text(2048);
    size_t used = 0;
    auto append = [&](const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(text.data() + used, s, n);
        used += n;
        text[used] = 0;
    };
    append("Registered Bad Blocking schemes are:\n");
    char line[512];
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BBSchemeListLine(i, line, sizeof line);
        append(line);
        // Flushing from 1024 characters on is what keeps append within the buffer: at most 1023
        // are left over and a line adds up to 511, which makes 1534 of 2048.
        if (used >= 1024) {
            ose::dbgprintf("%s", text.data());
            used = 0;
            text[0] = 0;
        }
    }
    if (used) ose::dbgprintf("%s", text.data());
    return iNumBBQEntries;
}

// Reads the scheme's ID from the job, finds its query function and lets it build the object. There
// is no object yet, so errors go straight to the host's ExceptionThrow instead of through Throw.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* name) {
    FlashProgAPI* api = params->flashapi_p;
    char feature[100];
    std::snprintf(feature, sizeof feature, "%s", name ? name : m_spec_func_BB_type);
    char msg[256];

    uint32_t value = 0;
    if (!api->SFValueGet(feature, &value)) {
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", feature);
        api->ExceptionThrow(ERR_ALG_GENERAL, 395, BADBLOCKMGR_FILE, msg);
    }

    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(value, &query)) {
        std::string text = std::string("Unsupported ") + feature;
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", text.c_str(), unsigned(value));
        api->ExceptionThrow(ERR_ALG_GENERAL, 404, BADBLOCKMGR_FILE, msg);
    }

    const char* display = nullptr;
    if (!BBSchemeGetName(query, &display))
        api->ExceptionThrow(ERR_ALG_GENERAL, 409, BADBLOCKMGR_FILE,
                            "Error querying BadBlocking Scheme");
    std::string line = std::string("Bad blocking scheme = ") + display;
    // Logged before construction, so the log names the scheme even when its constructor throws.
    api->EvtLogPost(line.c_str());

    BadBlockMgr* scheme = nullptr;
    if (BBSchemeContruct(query, params, &scheme)) return scheme;
    api->ExceptionThrow(ERR_ALG_GENERAL, 417, BADBLOCKMGR_FILE,
                        "Error constructing BadBlocking Scheme");
    return nullptr;
}

// The first entry with this ID wins, so a later scheme registered under the same ID is not
// reached. *query is null when none matches.
bool BadBlockMgr::GetBBSchemeCallBack(uint32_t id, BB_QUERY_FUNC* query) {
    *query = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* v = nullptr;
        if (BBQ_Ptrs[i] && BBQ_Ptrs[i](BB_QUERY_ID, &v) && uint32_t(uintptr_t(v)) == id) {
            *query = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BB_QUERY_FUNC query, const char** name) {
    *name = nullptr;
    void* v = nullptr;
    const bool answer = query(BB_QUERY_NAME, &v);
    *name = static_cast<const char*>(v);
    // Succeeds only if the query both answers true and supplies a name, so the caller can append
    // it to a string.
    return *name ? answer : false;
}

bool BadBlockMgr::BBSchemeContruct(BB_QUERY_FUNC query, BB_SCHEME_PARAMS* params,
                                   BadBlockMgr** out) {
    void* ctor = nullptr;
    const bool answer = query(BB_QUERY_CTOR, &ctor);
    if (!answer) return answer;
    if (!ctor) return false;
    *out = reinterpret_cast<BB_CTOR_FUNC>(ctor)(params);
    return true;
}
