/*
 * Drives one BadBlockMgr scheme the way a programming engine would, against four simulated devices
 * kept in memory. The device contents are sparse maps of pages in m_dev: a page without an entry
 * is erased and reads as 0xFF. A scheme comes in through Construct() or Use(), PowerUp() then
 * finds the bad blocks and reports them to it, and after that Program(), Verify(), Read() and
 * BlankCheck() ask it page by page where data goes and where it comes from. What the scheme did is
 * recorded in m_placement and m_flags rather than judged here. The set of active sockets sits in a
 * hardware register, so every step reads it from there.
 */
#include "support/scheme_driver.h"

#include <algorithm>
#include <cstring>

#include "LM_Phapi.h"
#include "hw.h"
#include "hw/address_map.h"
#include "hw/bus.h"
#include "hw/memctl.h"

namespace schemetest {

namespace {
// Feature that Use() looks up on the host. With 0, Detect() skips the scheme's own mark search;
// with 1, a search that yields no bad block info fails the power up; from 2 on it falls back to
// the lists in m_bad.
constexpr const char* kDetection = "bad block detection";
}

// The bus mappings and the registered API are reached through static calls, not through this
// object, so drivers that are alive together would share them. The destructor takes back each of
// these steps.
SchemeDriver::SchemeDriver(Geometry g) : m_geo(g) {
    m_memctl = std::make_unique<hw::MemCtl>();
    m_memctl->Reset(1);
    hw::bus().Map(hw::addr::kImmr, hw::addr::kImmrSize, m_memctl.get(), 0);
    m_fpga = std::make_unique<hw::RamRegion>(hw::addr::kFpgaSize);
    hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, m_fpga.get(), 0);
    LM_Phapi::LMRegisterAPI(&m_host);
    LM_Phapi::m_initialized = false;
    m_host.EnableAllSockets();
    m_host.SetSectorCount(g.dev_blocks);

    m_params.dev_blocks = g.dev_blocks;
    m_params.image_blocks = g.dev_blocks;
    m_params.pages_per_blk = g.pages_per_blk;
    m_params.blk_bad_max = 40;
    // Page and spare sizes count device words, not bytes; WordBytes() converts them wherever a
    // byte length is needed.
    m_params.page_size = g.page_size;
    m_params.spare_size = g.spare_size;
    m_params.flashapi_p = &m_host;
    m_params.dev_word_bits = g.dev_word_bits;
    m_pool_start = LM_Phapi::AlignedBufLive();
}

// The scheme goes first, while the host it was given in m_params.flashapi_p is still registered
// and both regions are still on the bus.
SchemeDriver::~SchemeDriver() {
    // An exception leaving a destructor would end the test program. Swallowing it also lets the
    // unmapping below run, so the next driver starts with a free bus.
    try {
        Destroy();
    } catch (...) {
    }
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    hw::bus().Unmap(m_fpga.get());
    hw::bus().Unmap(m_memctl.get());
}

void SchemeDriver::Destroy() {
    BadBlockMgr* s = m_scheme;
    // Cleared before the delete, so that if DeleteObj() throws, a second Destroy() does not delete
    // the same object again.
    m_scheme = nullptr;
    BadBlockMgr::DeleteObj(s);
}

// ---- set-up ------------------------------------------------------------------

uint8_t SchemeDriver::ImageByte(uint64_t offset) {
    // Differs between neighbouring bytes, pages and blocks alike.
    return uint8_t(offset * 7 + (offset >> 8) * 13 + (offset >> 16) * 29 + 1);
}

// The pattern gives 1 at offset 0, 8 at offset 1, 14 at offset 256 and 30 at offset 65536, so data
// that lands in the wrong place shows up in a comparison.
void SchemeDriver::MakeImage(uint32_t blocks) {
    std::vector<uint8_t> image(uint64_t(blocks) * m_geo.BlockBytes());
    for (uint64_t i = 0; i < image.size(); ++i) image[i] = ImageByte(i);
    m_host.SetImage(std::move(image));
    m_params.image_blocks = blocks;
}

// Replaces the socket's list but writes no marks to the device: a scheme that searches for marks
// itself sees only what SetRawPage() put there. WritePage() also uses the list to flag data
// written to a bad block.
void SchemeDriver::SetBadBlocks(int dut, std::vector<uint32_t> blocks) {
    m_bad[dut] = std::move(blocks);
}

void SchemeDriver::SetActiveMask(uint8_t mask) {
    const uint16_t v = hw::Read16(hw::addr::kDutCtrl);
    // The mask takes the top four bits and the other twelve are kept: 0x0123 with mask 0x5 becomes
    // 0x5123.
    hw::Write16(hw::addr::kDutCtrl, uint16_t((v & 0x0FFF) | (mask & 0xF) << 12));
}

uint8_t SchemeDriver::ActiveMask() const {
    return uint8_t(hw::Read16(hw::addr::kDutCtrl) >> 12 & 0xF);
}

void SchemeDriver::SetRawPage(int dut, uint32_t block, uint32_t page, std::vector<uint8_t> bytes) {
    // Short data is filled up with 0xFF and long data is cut to a page. The page is replaced, not
    // ANDed, and from then on has an entry, so programming it later is recorded in
    // programmed_twice.
    bytes.resize(m_geo.PageBytes(), 0xFF);
    m_dev[dut][Key(block, page)] = std::move(bytes);
}

// ---- initialisation --------------------------------------------------------------

BadBlockMgr* SchemeDriver::Construct(uint32_t id) {
    Destroy();
    // The id is not an argument of BadBlockMgr::Construct(), so the feature has to be set before
    // that call.
    m_host.SetFeature(BadBlockMgr::m_spec_func_BB_type, id);
    return Use(BadBlockMgr::Construct(&m_params, nullptr));
}

BadBlockMgr* SchemeDriver::Use(BadBlockMgr* scheme) {
    // The driver owns the scheme from here on and deletes it in Destroy(). Passing the current
    // scheme again initialises it a second time without deleting it. The pointer must not be null,
    // as it is used right away.
    if (m_scheme != scheme) Destroy();
    m_scheme = scheme;
    // Zeroed first so that a lookup that stores nothing counts as no detection, not as the
    // previous scheme's value.
    m_detection = 0;
    m_host.SFValueGet(kDetection, &m_detection);
    m_mark_offset = m_scheme->GetBadBlockMarkOffset();
    m_scheme->Initialize();
    m_scheme->NewImageDataNotify();
    // Without detection m_style keeps its old value, which is why Detect() tests m_detection
    // before each use of it.
    if (m_detection) m_style = m_scheme->BB_QueryStyle();
    disturb_blank_check = m_scheme->BBMDisturbBlankCheck();
    preprog_count = m_scheme->GetNumBlocksPreProg();
    return m_scheme;
}

// ---- power up ------------------------------------------------------------------------

std::vector<uint16_t> SchemeDriver::PageWords(int dut, uint32_t block, uint32_t page) const {
    // On a 16-bit device the first byte of each pair is the high one: bytes 0x12, 0x34 give the
    // word 0x1234. On an 8-bit device each byte is a word of its own.
    const std::vector<uint8_t> bytes = RawPage(dut, block, page);
    std::vector<uint16_t> words(m_geo.page_size + m_geo.spare_size);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] =
            m_geo.dev_word_bits == 16 ? uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]) : bytes[k];
    return words;
}

// Fills m_bb_array by one of three routes: a table the scheme reads, marks it checks page by page,
// or the lists in m_bad. A return of 1 makes PowerUp() give up with -1.
int SchemeDriver::Detect() {
    const uint32_t page_words = m_geo.page_size + m_geo.spare_size;
    if (m_detection && m_style == BBMARK_TABLE) {
        std::vector<uint16_t> bufs[4];
        uint16_t* ptrs[4];
        for (int n = 0; n < 4; ++n) {
            bufs[n].assign(page_words, 0xFFFF);
            ptrs[n] = bufs[n].data();
        }
        // Caps the scan at the pages of a whole device, whatever page count the scheme reports; 64
        // pages in 2048 blocks give 131072.
        const uint64_t limit = uint64_t(m_geo.pages_per_blk) * m_geo.dev_blocks;
        // The page count is asked for again on every round, so the scheme can change it while it
        // analyses the table.
        for (int i = 0; i < m_scheme->BB_TableGetNumPages() && uint64_t(i) < limit; ++i) {
            int block = 0, page = 0;
            m_scheme->BB_TableQueryPage(i, block, page);
            for (int n = 0; n < 4; ++n) {
                const std::vector<uint16_t> w = PageWords(n, uint32_t(block), uint32_t(page));
                // Copied into the existing buffers, because ptrs holds their addresses and
                // swapping in another vector would leave those dangling.
                std::copy(w.begin(), w.end(), bufs[n].begin());
            }
            if (m_scheme->BB_TableAnalyzeResult(i, ptrs) == 0) break;
        }
    } else if (m_detection && m_style == BBMARK_PAGECHECK) {
        std::vector<uint16_t> expected(page_words), mask(page_words), result(page_words);
        bool stop = false;
        for (uint32_t b = 0; b < m_geo.dev_blocks && !stop; ++b) {
            for (int p = 0;
                 p < int(m_geo.pages_per_blk) && p < m_scheme->BB_MarkGetNumPages(int(b)) && !stop;
                 ++p) {
                int page = 0;
                m_scheme->BB_MarkQueryPage(p, int(b), page, expected.data(), mask.data());
                // Each word of result collects one bit per socket that differs, so it has to start
                // from 0 for every page. Bits set in mask are ignored: read 0x00FF against
                // expected 0xFFFF with mask 0x00FF still differs in the high byte, and on socket 2
                // sets 0x4.
                std::fill(result.begin(), result.end(), 0);
                const uint8_t active = ActiveMask();
                for (int n = 0; n < 4; ++n) {
                    if (!(active >> n & 1)) continue;
                    const std::vector<uint16_t> got = PageWords(n, b, uint32_t(page));
                    for (uint32_t w = 0; w < page_words; ++w)
                        if ((got[w] ^ expected[w]) & ~mask[w]) result[w] |= uint16_t(1u << n);
                }
                const int r = m_scheme->BB_MarkAnalyzePageResult(p, int(b), result.data());
                // Bits 8 to 11 of the answer name sockets, and one active socket among them ends
                // the whole scan, not just this block: 0x0200 stops it if socket 1 is active.
                if ((r >> 8) & ActiveMask()) stop = true;
            }
        }
    }
    if (m_detection && (m_style == BBMARK_TABLE || m_style == BBMARK_PAGECHECK)) {
        // The scheme's callbacks can change the register, so the mask is read again after the
        // scan; with no socket left, power up fails.
        if (ActiveMask() == 0) return 1;
        if (m_scheme->BB_GetBadBlockInfo(m_bb_array.data())) return 0;
        if (m_detection < 2) {
            m_host.MisCompare(AlgorithmTypes::BB_CHECK, ActiveMask(), 0, 0);
            return 1;
        }
    }
    // Reached when the scheme did no search of its own, or when a search with detection 2 or more
    // gave no info. Block 5 listed for sockets 0 and 2, both active, gives m_bb_array[5] = 0x5;
    // numbers beyond the device are dropped.
    const uint8_t active = ActiveMask();
    for (int n = 0; n < 4; ++n) {
        if (!(active >> n & 1)) continue;
        for (uint32_t b : m_bad[n])
            if (b < m_geo.dev_blocks) m_bb_array[b] |= uint8_t(1u << n);
    }
    return 0;
}

// Returns -1 if detection fails, -2 if the scheme refuses a bad block, and otherwise the result of
// BadBlocksReadNotify(). The early returns leave out the later notifications and do not re-arm the
// first-program work.
int SchemeDriver::PowerUp() {
    m_scheme->BB_InitialHandleBBMark();
    // Sized before Detect(), which writes to it by block number.
    m_bb_array.assign(m_geo.dev_blocks, 0);
    if (Detect()) return -1;

    int counts[4] = {};
    uint32_t* lists[4] = {};
    std::vector<uint8_t> ff(m_geo.PageBytes(), 0xFF);
    int pages = 0;
    blocks_to_mark_result = m_scheme->GetBlocksToMarkBad(counts, lists, ff.data(), &pages);
    for (int n = 0; n < 4; ++n) {
        // The lists belong to the scheme, so they are copied; a failed call, a null list or a
        // negative count leaves the socket's list empty.
        blocks_to_mark[n].clear();
        if (blocks_to_mark_result == 0 && lists[n])
            blocks_to_mark[n].assign(lists[n], lists[n] + std::max(counts[n], 0));
    }

    m_scheme->NewDevicesNotify();
    for (uint32_t b = 0; b < m_geo.dev_blocks; ++b) {
        const uint16_t mask = m_bb_array[b] & 0xF;
        if (mask && m_scheme->ReportBadBlock(mask, b) != 0) return -2;
    }
    m_scheme->ReportBackBadBlock(m_bb_array.data());
    m_scheme->PostBadBlockInfo();
    const int result = m_scheme->BadBlocksReadNotify();

    // Blocks taken out for pre-programming go back into the program list.
    for (int i = 0; i < int(m_preprog_flags.size()); ++i) {
        // The flags were set by the last Program() that pre-programmed, so nothing happens here on
        // a first power up. Clearing the flag keeps a block from being selected again by a later
        // one.
        uint32_t phys[4] = {};
        const int j = m_scheme->GetPreProgBlock(uint32_t(i), phys);
        if (j >= 0 && uint32_t(j) < m_params.image_blocks && m_preprog_flags[i]) {
            m_host.SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(j), true);
            m_preprog_flags[i] = 0;
        }
    }
    // Makes the next Program() run the zero fill and the pre-programming, once per successful pass
    // through here.
    m_first_program = true;
    return result;
}

// ---- program -------------------------------------------------------------------------

void SchemeDriver::WritePage(int dut, uint32_t phys, uint32_t page, uint32_t logical,
                             const uint8_t* data, uint32_t bytes, bool fill) {
    // The write is recorded but not stored, so a scheme that runs off the device shows up in the
    // flags without disturbing the contents.
    if (phys >= m_geo.dev_blocks) {
        m_flags.past_device.push_back({dut, phys, page, logical});
        return;
    }
    auto [it, fresh] = m_dev[dut].try_emplace(Key(phys, page));
    if (fresh) {
        it->second.assign(m_geo.PageBytes(), 0xFF);
    } else {
        m_flags.programmed_twice.push_back({dut, phys, page, logical});
    }
    // A fill writes zeros to bad blocks on purpose, so only data writes are flagged here.
    if (!fill && std::find(m_bad[dut].begin(), m_bad[dut].end(), phys) != m_bad[dut].end())
        m_flags.bad_block_programmed.push_back({dut, phys, page, logical});
    // Bytes past the given length keep their value. A second write can only lower bits: 0xF0
    // followed by 0x3C leaves 0x30.
    const uint32_t n = std::min(bytes, m_geo.PageBytes());
    // Programming only clears bits, as on the device.
    for (uint32_t i = 0; i < n; ++i) it->second[i] &= data[i];
}

void SchemeDriver::ProgramBlock(uint32_t logical, const uint32_t phys[4], ImagePageInfo& info,
                                bool record) {
    onchip_ecc[logical] = m_scheme->QueryExpOnChipECCState(int(logical));
    // Pre-programmed blocks come with record false: they reach the devices but stay out of
    // m_placement.
    if (record) m_placement.blocks[logical] = {phys[0], phys[1], phys[2], phys[3]};
    const std::vector<uint8_t>& image = m_host.Image();
    for (uint32_t p = 0; p < m_geo.pages_per_blk; ++p) {
        const uint32_t words = m_scheme->NumWordsProgPerPageGet(logical, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* data[4] = {};
        m_scheme->PageDataGet(logical, p, mode, data, info);
        // Asked only after a first PageDataGet() and kept once it is filled. The copy includes the
        // SBBM_END entry and stops after 4096 entries if none turns up.
        if (m_scheme->HasSpecialBBmark() && special_mark.empty()) {
            if (const uint16_t* t = m_scheme->GetSpecialBBmark()) {
                for (size_t i = 0; i < 4096; ++i) {
                    special_mark.push_back(t[i]);
                    if (t[i] == SBBM_END) break;
                }
            }
        }
        // In common mode socket 0's pointer serves all sockets, so differing pointers would go
        // unnoticed without this count.
        if (mode == BadBlockMgr::DATA_MODE_COMMON &&
            (data[1] != data[0] || data[2] != data[0] || data[3] != data[0]))
            ++m_flags.common_pointers_differ;
        const uint32_t bytes = words * m_geo.WordBytes();
        const uint8_t active = ActiveMask();
        std::array<PageSource, 4> src;
        for (int n = 0; n < 4; ++n) {
            const uint8_t* d = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[n];
            // A null pointer means that the socket has nothing to program on this page; its source
            // entry stays at its default.
            if (!d || !(active >> n & 1)) continue;
            src[n].words = words;
            src[n].phys_block = phys[n];
            // A pointer into the host's image is recorded as an offset, which shows exactly which
            // bytes were placed. Anything else is copied, since the scheme may reuse its buffer
            // for the next page.
            if (!image.empty() && d >= image.data() && d < image.data() + image.size()) {
                src[n].kind = PageSource::IMAGE;
                src[n].image_offset = uint64_t(d - image.data());
            } else {
                src[n].kind = PageSource::BUFFER;
                src[n].bytes.assign(d, d + bytes);
            }
            WritePage(n, phys[n], p, logical, d, bytes, false);
        }
        if (record) m_placement.pages[{logical, p}] = std::move(src);
    }
}

// A count of 0 runs to the scheme's last block, and a window_len of 0 to the end of the image.
// With first 2, count 3 and a limit of 4, blocks 2 and 3 are programmed.
void SchemeDriver::Program(uint32_t first, uint32_t count, uint32_t window_offset,
                           uint32_t window_len) {
    std::vector<uint32_t> pre_now;
    if (m_first_program) {
        m_first_program = false;
        fill_bad_with_zeros = m_scheme->FillBadBlocksWithZeros();
        erase_before_fill = m_scheme->EraseBadBlockBeforeFillWithZeros();
        if (fill_bad_with_zeros) {
            std::vector<uint8_t> zeros(m_geo.PageBytes(), 0);
            for (uint32_t b = 0; b < m_geo.dev_blocks; ++b)
                for (int n = 0; n < 4; ++n)
                    if (m_bb_array[b] >> n & 1) {
                        // Dropping the entries of pages 0 and 1 makes the fill count as a first
                        // write; otherwise a page that already held a mark would land in
                        // programmed_twice.
                        if (erase_before_fill) {
                            m_dev[n].erase(Key(b, 0));
                            m_dev[n].erase(Key(b, 1));
                        }
                        WritePage(n, b, 0, b, zeros.data(), uint32_t(zeros.size()), true);
                        WritePage(n, b, 1, b, zeros.data(), uint32_t(zeros.size()), true);
                    }
        }
        const int n_pre = m_scheme->GetNumBlocksPreProg();
        m_preprog_flags.assign(size_t(std::max(n_pre, 0)), 0);
        std::vector<uint8_t> buf(m_geo.BlockBytes());
        // The scheme is asked for the count on each round while the flags were sized once, hence
        // the bounds check before a flag is set.
        for (int i = 0; i < m_scheme->GetNumBlocksPreProg(); ++i) {
            uint32_t phys[4] = {};
            int j = m_scheme->GetPreProgBlock(uint32_t(i), phys);
            if (j >= 0 && uint32_t(j) < m_params.image_blocks) {
                if (!m_host.SectorSelGet(SECTOR_LIST_PROGRAM, uint32_t(j))) continue;
                uint8_t* dest = buf.data();
                m_host.ImageBufGet(uint32_t(j) * m_geo.BlockBytes(), &dest, uint32_t(buf.size()));
                // Taken out of the selection so that later Program() calls do not write it again;
                // the flag tells PowerUp() to put it back.
                m_host.SectorSelSet(SECTOR_LIST_PROGRAM, uint32_t(j), false);
                if (size_t(i) < m_preprog_flags.size()) m_preprog_flags[i] = 1;
            } else {
                // A block outside the image is programmed from an all-0xFF buffer and goes by the
                // device's last block number.
                std::fill(buf.begin(), buf.end(), 0xFF);
                j = int(m_geo.dev_blocks - 1);
            }
            ImagePageInfo local{};
            local.buf_start = buf.data();
            local.buf_last = buf.data() + buf.size() - 1;
            // The buffer holds one block but has to appear at that block's place in the image:
            // block 3 of 131072 bytes starts at 393216.
            local.buf_image_offset = uint32_t(buf.size()) * uint32_t(j);
            local.first_block = uint32_t(j);
            local.num_blocks = 1;
            ProgramBlock(uint32_t(j), phys, local, false);
            preprogrammed.push_back(uint32_t(j));
            pre_now.push_back(uint32_t(j));
        }
    }

    const uint32_t size = uint32_t(m_host.Image().size());
    if (window_len == 0) window_len = size > window_offset ? size - window_offset : 0;
    const uint32_t limit = m_scheme->NumBlocksProgGet();
    uint32_t end = count ? first + count : limit;
    end = std::min(end, limit);
    ImagePageInfo info =
        m_host.Window(window_offset, window_len, first, end > first ? end - first : 0);
    for (uint32_t l = first; l < end; ++l) {
        if (!m_host.SectorSelGet(SECTOR_LIST_PROGRAM, l)) continue;
        // The engine takes a pre-programmed block out of the program list.
        if (std::find(pre_now.begin(), pre_now.end(), l) != pre_now.end()) continue;
        uint32_t phys[4];
        m_scheme->BlockNumTranslate(l, phys);
        ProgramBlock(l, phys, info, true);
    }
}

// ---- verify and read ---------------------------------------------------------------

std::vector<Mismatch> SchemeDriver::Verify() {
    // The expected data is asked from the scheme again, not taken from m_placement, so the scheme
    // must give the same pages as when programming. Each differing page gives one entry per
    // socket.
    std::vector<Mismatch> out;
    ImagePageInfo info =
        m_host.Window(0, uint32_t(m_host.Image().size()), 0, m_scheme->NumBlocksReadGet());
    const uint32_t limit = m_scheme->NumBlocksReadGet();
    for (uint32_t l = 0; l < limit; ++l) {
        if (!m_host.SectorSelGet(SECTOR_LIST_PROGRAM, l)) continue;
        uint32_t phys[4];
        m_scheme->BlockNumTranslate(l, phys);
        const bool ecc = m_scheme->QueryExpOnChipECCState(int(l));
        for (uint32_t p = 0; p < m_geo.pages_per_blk; ++p) {
            const uint32_t words = m_scheme->NumWordsProgPerPageGet(l, p);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* data[4] = {};
            m_scheme->PageDataGet(l, p, mode, data, info);
            uint32_t bytes = words * m_geo.WordBytes();
            // With on-chip ECC the device writes its own check bytes to the spare area, so only
            // the main area is compared.
            if (ecc) bytes = std::min(bytes, m_geo.page_size * m_geo.WordBytes());
            bytes = std::min(bytes, m_geo.PageBytes());
            const uint8_t active = ActiveMask();
            for (int n = 0; n < 4; ++n) {
                const uint8_t* d = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[n];
                // Blocks past the device were recorded by WritePage() and hold nothing to compare.
                if (!d || !(active >> n & 1) || phys[n] >= m_geo.dev_blocks) continue;
                const std::vector<uint8_t> got = RawPage(n, phys[n], p);
                if (std::memcmp(got.data(), d, bytes) != 0) out.push_back({n, l, p});
            }
        }
    }
    return out;
}

std::vector<uint8_t> SchemeDriver::Read(int dut) {
    // Starts as 0xFF, so parts of the image that the scheme maps to no page read as erased.
    std::vector<uint8_t> buf(m_host.Image().size(), 0xFF);
    const uint32_t limit = m_scheme->NumBlocksReadGet();
    ImagePageInfo info{};
    // The window lies over buf, so the pointers the scheme returns are places in the result.
    // buf_last is the last byte itself, not one past it, which is why an empty buffer is handled
    // apart.
    info.buf_start = buf.data();
    info.buf_last = buf.empty() ? buf.data() : buf.data() + buf.size() - 1;
    info.buf_image_offset = 0;
    info.first_block = 0;
    info.num_blocks = limit;
    for (uint32_t l = 0; l < limit; ++l) {
        uint32_t phys[4];
        m_scheme->BlockNumTranslate(l, phys);
        for (uint32_t p = 0; p < m_geo.pages_per_blk; ++p) {
            const uint32_t words = m_scheme->NumWordsReadPerPageGet(l, p);
            uint8_t* d = nullptr;
            m_scheme->PageDataGetRead(l, p, d, info);
            // Null means that the page has no place in the image. Unlike Verify(), this loop does
            // not look at the program selection.
            if (!d || phys[dut] >= m_geo.dev_blocks) continue;
            const std::vector<uint8_t> got = RawPage(dut, phys[dut], p);
            const uint32_t n = std::min(words * m_geo.WordBytes(), m_geo.PageBytes());
            std::memcpy(d, got.data(), n);
        }
    }
    // Sent once the scheme has finished working on buf instead of the host's image, as Use() does
    // after Initialize().
    m_scheme->NewImageDataNotify();
    return buf;
}

std::vector<Mismatch> SchemeDriver::BlankCheck() {
    std::vector<Mismatch> out;
    ImagePageInfo info =
        m_host.Window(0, uint32_t(m_host.Image().size()), 0, m_scheme->NumBlocksProgGet());
    const bool disturb = m_scheme->BBMDisturbBlankCheck();
    const uint32_t limit = m_scheme->NumBlocksProgGet();
    for (uint32_t l = 0; l < limit; ++l) {
        if (!m_host.SectorSelGet(SECTOR_LIST_PROGRAM, l)) continue;
        uint32_t phys[4];
        m_scheme->BlockNumTranslate(l, phys);
        uint8_t sockets = ActiveMask();
        // Where marks disturb the check, a socket counts only if the scheme has data for page 0 of
        // the block. Per-socket data for sockets 0 and 2 alone gives 0x5, and the other two are
        // not checked.
        if (disturb) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* data[4] = {};
            m_scheme->PageDataGet(l, 0, mode, data, info);
            uint8_t with = 0;
            for (int n = 0; n < 4; ++n)
                if (mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[n])
                    with = uint8_t(with | 1u << n);
            sockets &= with;
        }
        for (int n = 0; n < 4; ++n) {
            if (!(sockets >> n & 1) || phys[n] >= m_geo.dev_blocks) continue;
            for (uint32_t p = 0; p < m_geo.pages_per_blk; ++p) {
                const std::vector<uint8_t> got = RawPage(n, phys[n], p);
                // Judged by content: a page programmed with nothing but 0xFF is still blank here,
                // although Programmed() returns true for it.
                if (std::any_of(got.begin(), got.end(), [](uint8_t b) { return b != 0xFF; }))
                    out.push_back({n, l, p});
            }
        }
    }
    return out;
}

// Lets the scheme run its clean-up and drops the lists it returns. The scheme itself stays alive
// until Destroy().
void SchemeDriver::PowerDown() {
    int counts[4] = {};
    uint32_t* lists[4] = {};
    m_scheme->CleanUpGetBlocksToMarkBad(counts, lists);
}

void SchemeDriver::EraseAll() {
    // Clears every block, bad ones included, so marks set with SetRawPage() go too and have to be
    // set again. m_bad and m_bb_array stay as they are.
    for (auto& d : m_dev) d.clear();
}

// ---- results -------------------------------------------------------------------------

std::vector<uint8_t> SchemeDriver::RawPage(int dut, uint32_t block, uint32_t page) const {
    auto it = m_dev[dut].find(Key(block, page));
    if (it == m_dev[dut].end()) return std::vector<uint8_t>(m_geo.PageBytes(), 0xFF);
    return it->second;
}

bool SchemeDriver::Programmed(int dut, uint32_t block, uint32_t page) const {
    // Tells a page written with 0xFF from one never written, which RawPage() cannot do.
    return m_dev[dut].count(Key(block, page)) != 0;
}

}  // namespace schemetest
