/*
 * Simulates a NAND chip at the level of its strobes. A strobe is decoded as command, address or
 * data. Set-up commands pick what the address cycles mean, and a confirm command (0x30, 0x10,
 * 0xD0) acts only if the right set-up and number of address cycles came before it. Data passes
 * through one page register, which programs AND into the array and page reads fill from it. An
 * operation takes effect on register, array and fail bit at once; a deadline on the simulated
 * clock then keeps the device busy. Erased pages take no storage: the array holds a null pointer
 * for them, and the pages it does hold are carved from large slabs recycled through a process-wide
 * pool.
 */
#include "nand_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

#include "sim/clock.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sim::nand {

namespace {
// Later than any clock value, so whoever waits for ReadyAt() sees a stuck device as not getting
// ready.
constexpr uint64_t kNever = ~uint64_t(0);
// Bytes 3-5 of the ID after 2C CA (the datasheet's values for this part).
constexpr uint8_t kIdTail[3] = {0x90, 0xD5, 0x06};
constexpr uint8_t kOnfiSignature[4] = {'O', 'N', 'F', 'I'};
}  // namespace

// Accepts 1 to 2048 blocks and throws std::invalid_argument otherwise. The register starts as all
// ones, like an erased page.
Device::Device(uint32_t blocks)
    : m_blocks(blocks),
      m_array(blocks * kPagesPerBlock),
      m_programmed(size_t(blocks) * kPagesPerBlock) {
    if (blocks == 0 || blocks > kBlocks) throw std::invalid_argument("nand::Device: block count");
    std::fill(std::begin(m_reg), std::end(m_reg), uint16_t(0xFFFF));
}

// ---- pins ----------------------------------------------------------------

void Device::SetPower(bool on) {
    // Setting the level it already has must change nothing, or a repeated power-on would wipe a
    // sequence in progress.
    if (on == m_power) return;
    m_power = on;
    UpdateSelected();
    // Losing power loses everything but the array; an operation in flight is cut.
    m_setup = Setup::kNone;
    m_out = Output::kNone;
    m_addr_n = 0;
    m_col = 0;
    m_fail = false;
    m_busy_until = 0;
    m_busy_op = Op::kNone;
    std::fill(std::begin(m_reg), std::end(m_reg), uint16_t(0xFFFF));
}

// Selected() is a cached flag, so whatever changes power, CE# or presence has to call
// UpdateSelected(), or the inline strobe paths would act on the old state.
void Device::SetCE(bool high) {
    m_ce_high = high;
    UpdateSelected();
}
// WP# does not gate strobes, so the cached selection is left alone. The level is looked at when a
// program or erase is confirmed and when the status is read.
void Device::SetWP(bool high) { m_wp_high = high; }

uint64_t Device::ReadyAt() const {
    if (m_stuck) return kNever;
    return m_busy_until;
}

// The text is a printf format with v as its one argument; messages without a conversion ignore it.
// Only the latest message is kept, while the counter adds up.
void Device::Fault(const char* what, unsigned v) {
    ++m_protocol_faults;
    char text[96];
    std::snprintf(text, sizeof text, what, v);
    m_last_fault = text;
}

void Device::StartBusy(Op op, uint64_t ns) {
    m_busy_op = op;
    m_busy_until = Clock::Now() + ns;
}

// Worked out afresh on each read, so the ready bits follow the clock. Idle with WP# high gives
// 0x80 + 0x40 + 0x20 = 0xE0, the same while busy gives 0x80, and after a failed program 0xE1.
uint16_t Device::Status() const {
    uint16_t s = m_wp_high ? kStatusWpHigh : 0;
    if (!Busy()) s |= kStatusReady | kStatusArrayReady;
    if (m_fail) s |= kStatusFail;
    return s;
}

// Counts a burst as n separate faults but formats the message once: Fault() adds the first, the
// line after it the other n - 1. With n of 0 nothing is recorded, so callers can pass a remainder
// unchecked.
void Device::Faults(const char* what, uint32_t n) {
    if (n == 0) return;
    Fault(what);
    m_protocol_faults += n - 1;
}

// Takes the strobes that the inline path of WriteCycle turns down. An absent or unpowered device
// ignores them without counting a fault; a deselected one counts it. Commands and addresses use
// just the low byte of the bus.
void Device::Strobe(bool cle, bool ale, uint16_t io) {
    if (m_absent || !m_power) return;
    if (m_ce_high) {
        Fault("cycle with CE# high");
        return;
    }
    if (cle && ale) {
        Fault("CLE and ALE both high");
        return;
    }
    if (cle)
        Command(uint8_t(io));
    else if (ale)
        Address(uint8_t(io));
    else
        DataIn(io);
}

uint16_t Device::ReadStrobe() {
    if (m_absent || !m_power) return 0xFFFF;
    if (m_ce_high) {
        Fault("read cycle with CE# high");
        return 0xFFFF;
    }
    switch (m_out) {
        case Output::kStatus:
            return Status();
        case Output::kId: {
            // The position advances per strobe and restarts with each ID address cycle. Address
            // 0x20 gives the four signature letters, any other address the maker, device and tail
            // bytes; past the end both read 0x00.
            const unsigned i = m_id_pos++;
            if (m_id_addr == 0x20) return i < 4 ? kOnfiSignature[i] : 0x00;
            if (i == 0) return kMakerId;
            if (i == 1) return m_device_id;
            if (i < 5) return kIdTail[i - 2];
            return 0x00;
        }
        case Output::kData:
            if (Busy()) {
                Fault("data read while busy");
                return 0xFFFF;
            }
            if (m_col < kPageWords) return m_reg[m_col++];
            // The column keeps counting past the page end, so later strobes go on reading 0xFFFF
            // instead of wrapping round.
            ++m_col;
            return 0xFFFF;
        case Output::kNone:
            break;
    }
    return 0xFFFF;
}

// The clock does not move during a burst, so whether the device is busy is
// the same for every strobe of it.
void Device::WriteData(const uint16_t* words, uint32_t n) {
    if (m_absent || !m_power || n == 0) return;
    if (m_ce_high) return Faults("cycle with CE# high", n);
    if (Busy()) return Faults("data cycle while busy", n);
    if (m_setup != Setup::kProgram || m_addr_n != 5)
        return Faults("data cycle outside a program set-up", n);
    // At column 1050 with n = 10, room is 6: six words are stored, the column ends at 1060 and
    // four faults are counted, as ten single strobes would do. A latched column can exceed the
    // page, hence the test before subtracting.
    const uint32_t room = m_col < kPageWords ? kPageWords - m_col : 0;
    const uint32_t take = std::min(room, n);
    std::copy(words, words + take, m_reg + m_col);
    m_col += n;
    Faults("data past the end of the page", n - take);
}

void Device::ReadData(uint16_t* out, uint32_t n) {
    if (n == 0) return;
    if (m_absent || !m_power) {
        std::fill(out, out + n, uint16_t(0xFFFF));
        return;
    }
    if (m_ce_high) {
        Faults("read cycle with CE# high", n);
        std::fill(out, out + n, uint16_t(0xFFFF));
        return;
    }
    switch (m_out) {
        case Output::kStatus:
            // One status value serves the whole burst, because the clock stands still during it.
            std::fill(out, out + n, Status());
            return;
        case Output::kId:
            // ID bytes depend on a position that moves with each strobe, so they are fetched one
            // by one.
            for (uint32_t i = 0; i < n; ++i) out[i] = ReadStrobe();
            return;
        case Output::kData: {
            if (Busy()) {
                Faults("data read while busy", n);
                std::fill(out, out + n, uint16_t(0xFFFF));
                return;
            }
            const uint32_t room = m_col < kPageWords ? kPageWords - m_col : 0;
            const uint32_t take = std::min(room, n);
            std::copy(m_reg + m_col, m_reg + m_col + take, out);
            std::fill(out + take, out + n, uint16_t(0xFFFF));
            m_col += n;
            return;
        }
        case Output::kNone:
            break;
    }
    std::fill(out, out + n, uint16_t(0xFFFF));
}

// ---- commands --------------------------------------------------------------

void Device::Command(uint8_t c) {
    // While busy, only status read and reset get through; other commands are counted as faults and
    // leave the set-up as it was.
    if (Busy() && c != 0x70 && c != 0xFF) {
        Fault("command 0x%02X while busy", c);
        return;
    }
    switch (c) {
        case 0xFF: {
            if (m_stuck) return;
            uint64_t t = m_timing.t_rst_idle;
            // m_busy_op is not cleared when an operation ends, so it means something only while
            // Busy() holds. A reset during an erase takes t_rst_erase (500000 ns by default), one
            // after the erase has ended t_rst_idle (5000 ns).
            if (Busy()) {
                if (m_busy_op == Op::kProgram)
                    t = m_timing.t_rst_prog;
                else if (m_busy_op == Op::kErase)
                    t = m_timing.t_rst_erase;
                else if (m_busy_op == Op::kRead)
                    t = m_timing.t_rst_read;
            }
            m_setup = Setup::kNone;
            m_out = Output::kNone;
            m_addr_n = 0;
            m_col = 0;
            m_fail = false;
            StartBusy(Op::kReset, t);
            return;
        }
        case 0x70:
            // Set-up, address count and column stay untouched, so a status read can be slipped in
            // and 0x00 can then resume the data output.
            m_out = Output::kStatus;
            return;
        case 0x90:
            m_setup = Setup::kId;
            m_addr_n = 0;
            return;
        case 0x00:
            // Read set-up; with no address after it, it also returns the output
            // to data at the column already latched (after a status read).
            m_setup = Setup::kRead;
            m_addr_n = 0;
            m_out = Output::kData;
            return;
        case 0x30: {
            if (m_setup != Setup::kRead || m_addr_n != 5) {
                Fault("0x30 without a complete read address");
                m_setup = Setup::kNone;
                return;
            }
            m_setup = Setup::kNone;
            uint32_t index = 0;
            // The column moves here and not during the address cycles, so an address that is not
            // followed by 0x30 leaves the current read position alone.
            m_col = Column();
            if (!DecodeRow(index)) {
                Fault("read past the last block");
                return;
            }
            // The register is filled straight away; the data paths refuse to hand it out until the
            // busy time set below has passed.
            LoadRegister(index);
            m_out = Output::kData;
            StartBusy(Op::kRead, m_timing.t_r);
            return;
        }
        case 0x80:
            m_setup = Setup::kProgram;
            m_addr_n = 0;
            m_out = Output::kNone;
            // Words that are not clocked in stay 0xFFFF and, as programming ANDs, leave their part
            // of the page unchanged.
            std::fill(std::begin(m_reg), std::end(m_reg), uint16_t(0xFFFF));
            return;
        case 0x10:
            if (m_setup != Setup::kProgram || m_addr_n != 5) {
                Fault("0x10 without a program set-up");
                m_setup = Setup::kNone;
                return;
            }
            m_setup = Setup::kNone;
            DoProgram();
            return;
        case 0x60:
            m_setup = Setup::kErase;
            m_addr_n = 0;
            m_out = Output::kNone;
            return;
        case 0xD0:
            if (m_setup != Setup::kErase || m_addr_n != 3) {
                Fault("0xD0 without an erase set-up");
                m_setup = Setup::kNone;
                return;
            }
            m_setup = Setup::kNone;
            DoErase();
            return;
        default:
            Fault("unsupported command 0x%02X", c);
            m_setup = Setup::kNone;
            return;
    }
}

void Device::Address(uint8_t a) {
    if (Busy()) {
        Fault("address cycle while busy");
        return;
    }
    switch (m_setup) {
        case Setup::kId:
            m_id_addr = a;
            m_id_pos = 0;
            m_out = Output::kId;
            m_setup = Setup::kNone;
            return;
        case Setup::kRead:
        case Setup::kProgram:
            if (m_addr_n >= 5) {
                Fault("sixth address cycle");
                return;
            }
            m_addr[m_addr_n++] = a;
            // The column has to be in place before the first data word, since the data cycles of a
            // program follow the address with no command between.
            if (m_setup == Setup::kProgram && m_addr_n == 5) m_col = Column();
            return;
        case Setup::kErase:
            if (m_addr_n >= 3) {
                Fault("fourth erase address cycle");
                return;
            }
            // Row-only: keep the bytes where a full address has its row.
            m_addr[2 + m_addr_n++] = a;
            return;
        case Setup::kNone:
            Fault("address cycle without a command");
            return;
    }
}

void Device::DataIn(uint16_t w) {
    if (Busy()) {
        Fault("data cycle while busy");
        return;
    }
    if (m_setup != Setup::kProgram || m_addr_n != 5) {
        Fault("data cycle outside a program set-up");
        return;
    }
    if (m_col < kPageWords)
        m_reg[m_col] = w;
    else
        Fault("data past the end of the page");
    ++m_col;
}

bool Device::DecodeRow(uint32_t& index) const {
    const uint32_t row = Row();
    if (row >= pages()) return false;
    index = row;
    return true;
}

void Device::LoadRegister(uint32_t index) {
    ++m_reads;
    if (const uint16_t* p = m_array.Page(index))
        std::copy(p, p + kPageWords, m_reg);
    else
        std::fill(std::begin(m_reg), std::end(m_reg), uint16_t(0xFFFF));
    // Flips go into the register copy, so the stored page stays intact. Entries for the same word
    // add up by XOR: the same mask given twice cancels out.
    auto it = m_flips.find(index);
    if (it != m_flips.end())
        for (auto [word, mask] : it->second) m_reg[word] ^= mask;
}

// Block-wide failures are keyed by block number, single-page failures by page index.
bool Device::ProgramFails(uint32_t block, uint32_t page) const {
    return m_turned_bad.count(block) || m_fail_program.count(block * kPagesPerBlock + page);
}

void Device::DoProgram() {
    uint32_t index = 0;
    if (!DecodeRow(index)) {
        Fault("program past the last block");
        return;
    }
    // Leaving before StartBusy means a refused program takes no time, is not counted and keeps the
    // previous fail bit.
    if (!m_wp_high) return;  // refused; status shows WP# low
    ++m_programs;
    const uint32_t block = index / kPagesPerBlock, page = index % kPagesPerBlock;
    StartBusy(Op::kProgram, m_timing.t_prog);
    if (ProgramFails(block, page)) {
        m_fail = true;
        return;
    }
    m_fail = false;
    // Counted before the blank test, so programming an all-ones page also marks the page as
    // programmed.
    if (m_programmed[index]) ++m_double_programs;
    m_programmed[index] = true;
    const bool blank =
        std::all_of(std::begin(m_reg), std::end(m_reg), [](uint16_t w) { return w == 0xFFFF; });
    // ANDing with all ones changes nothing. Stopping here keeps an erased page free of storage and
    // the generation as it was, so no save is provoked.
    if (blank) return;
    if (uint16_t* slot = m_array.Page(index)) {
        // Programming can clear bits but not set them: 0x00FF stored and 0xF0F0 in the register
        // leave 0x00F0.
        for (uint32_t i = 0; i < kPageWords; ++i) slot[i] &= m_reg[i];
    } else {
        // An erased page ANDed with the register is the register.
        std::copy(std::begin(m_reg), std::end(m_reg), m_array.Store(index));
    }
    ++m_generation;
}

void Device::DoErase() {
    // The page bits of the row are dropped, so a row anywhere in the block erases the whole block.
    const uint32_t block = Row() / kPagesPerBlock;
    if (block >= m_blocks) {
        Fault("erase past the last block");
        return;
    }
    if (!m_wp_high) return;
    ++m_erases;
    StartBusy(Op::kErase, m_timing.t_bers);
    if (m_turned_bad.count(block) || m_fail_erase.count(block)) {
        m_fail = true;
        return;
    }
    m_fail = false;
    for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
        // Dropping a page makes its pointer null, which is what reads back as 0xFFFF; no words are
        // written. Clearing the flag lets the next program count as the first since the erase.
        m_array.Drop(block * kPagesPerBlock + p);
        m_programmed[block * kPagesPerBlock + p] = false;
    }
    ++m_generation;
}

// ---- storage -----------------------------------------------------------------

namespace {
// A slab is 2 MiB, aligned to it, so that the kernel can back it with one
// huge page where it does so on request: a whole-device job writes a
// gigabyte, and faulting it in 4 KiB at a time costs more than the writing.
constexpr size_t kSlabBytes = size_t(2) << 20;
// 2097152 / 2112 rounds down to 992 pages; the 2048 bytes left at the end of a slab stay unused.
constexpr uint32_t kSlabPages = uint32_t(kSlabBytes / (kPageWords * sizeof(uint16_t)));

// The slabs of devices that are gone, kept for the devices made after them
// (up to four whole devices' worth): the next job then writes into memory the
// process has touched before instead of faulting a gigabyte in again.
// Made once and never destroyed, so that a device destroyed at exit still
// finds it and the slabs in it stay reachable.
struct SlabPool {
    std::mutex mutex;
    std::vector<void*> slabs;
};
SlabPool& Pool() {
    static SlabPool* const pool = new SlabPool;
    return *pool;
}
// A full device has 131072 pages, and 131072 / 992 + 1 gives 133 slabs, so the pool keeps up to
// 532.
constexpr size_t kSlabPoolMax = 4 * (size_t(kBlocks) * kPagesPerBlock / kSlabPages + 1);

// Hands out a pooled slab if there is one and allocates otherwise, outside the lock. A recycled
// slab still holds old page contents, so nothing may rely on it being blank.
void* SlabTake() {
    {
        SlabPool& pool = Pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.slabs.empty()) {
            void* mem = pool.slabs.back();
            pool.slabs.pop_back();
            return mem;
        }
    }
    void* mem = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!mem) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(mem, kSlabBytes, MADV_HUGEPAGE);  // advice only: no huge pages is fine
#endif
    return mem;
}

}  // namespace

// Deleter of the slab pointers: a destroyed array gives its slabs back to the pool, and beyond the
// limit to the heap. std::free matches the std::aligned_alloc in SlabTake.
void PageArray::SlabFree::operator()(uint16_t* p) const {
    SlabPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.slabs.size() < kSlabPoolMax) {
        pool.slabs.push_back(p);
        return;
    }
    std::free(p);
}

// The page must be null beforehand; storing over a held page would lose track of its room and
// count it twice. Dropped pages are reused first, then the newest slab is carved. The words
// returned are stale or uninitialised.
uint16_t* PageArray::Store(uint32_t index) {
    uint16_t* p;
    if (!m_free.empty()) {
        p = m_free.back();
        m_free.pop_back();
    } else {
        if (m_slab_left == 0) {
            m_slabs.emplace_back(static_cast<uint16_t*>(SlabTake()));
            m_slab_left = kSlabPages;
        }
        // With 992 pages left the offset is page 0, with 991 left page 1, and so on up to page 991
        // when one is left.
        p = m_slabs.back().get() + size_t(kSlabPages - m_slab_left--) * kPageWords;
    }
    m_pages[index] = p;
    ++m_stored;
    return p;
}

// Dropping an erased page does nothing, so the same room cannot enter the free list twice.
void PageArray::Drop(uint32_t index) {
    if (m_pages[index]) {
        m_free.push_back(m_pages[index]);
        m_pages[index] = nullptr;
        --m_stored;
    }
}

void PageArray::Absorb(PageArray&& other) {
    if (other.size() != size()) throw std::invalid_argument("nand::PageArray: array size");
    for (uint32_t i = 0; i < size(); ++i) {
        uint16_t* p = other.m_pages[i];
        if (!p) continue;
        if (m_pages[i]) {
            // This array's copy wins. The other's room is still usable, because its slab changes
            // owner below.
            m_free.push_back(p);
        } else {
            m_pages[i] = p;
            ++m_stored;
        }
    }
    // What is left of this array's newest slab is reused before the other's.
    for (; m_slab_left > 0; --m_slab_left)
        m_free.push_back(m_slabs.back().get() + size_t(kSlabPages - m_slab_left) * kPageWords);
    m_free.insert(m_free.end(), other.m_free.begin(), other.m_free.end());
    for (auto& slab : other.m_slabs) m_slabs.push_back(std::move(slab));
    // Correct only because the other's newest slab is now the last one here. If the other had no
    // slabs this is 0, and the next Store with an empty free list takes a new slab.
    m_slab_left = other.m_slab_left;
    other = PageArray();
}

// Gives a writable page; an erased one gets storage filled with 0xFFFF first, so a caller that
// changes a single word leaves the rest reading as erased.
uint16_t* Device::MutablePage(uint32_t index) {
    if (uint16_t* p = m_array.Page(index)) return p;
    uint16_t* p = m_array.Store(index);
    std::fill(p, p + kPageWords, uint16_t(0xFFFF));
    return p;
}

const uint16_t* Device::PageData(uint32_t index) const {
    return index < m_array.size() ? m_array.Page(index) : nullptr;
}

void Device::AdoptArray(PageArray pages) {
    if (pages.size() != m_array.size()) throw std::invalid_argument("nand::Device: array size");
    m_array = std::move(pages);
    // Loaded pages count as not yet programmed, so the first program of one is no double program,
    // though it still ANDs with what was loaded.
    std::fill(m_programmed.begin(), m_programmed.end(), false);
    ++m_generation;
}

std::vector<uint16_t> Device::RawPage(uint32_t block, uint32_t page) const {
    const uint16_t* p = PageData(block * kPagesPerBlock + page);
    // The page needs its own check: block 0, page 64 would be index 64, which is a valid page of
    // block 1.
    if (block >= m_blocks || page >= kPagesPerBlock || !p)
        return std::vector<uint16_t>(kPageWords, 0xFFFF);
    return std::vector<uint16_t>(p, p + kPageWords);
}

void Device::SetRawPage(uint32_t block, uint32_t page, const std::vector<uint16_t>& words) {
    if (block >= m_blocks || page >= kPagesPerBlock || words.size() != kPageWords)
        throw std::invalid_argument("nand::Device::SetRawPage: block, page or size");
    const uint32_t index = block * kPagesPerBlock + page;
    // An all-ones page is dropped instead of stored, so that null goes on standing for erased and
    // stored_pages() stays low.
    if (std::all_of(words.begin(), words.end(), [](uint16_t w) { return w == 0xFFFF; }))
        m_array.Drop(index);
    else
        std::copy(words.begin(), words.end(), MutablePage(index));
    ++m_generation;
}

bool Device::MarkedBad(uint32_t block) const {
    for (uint32_t page = 0; page < 2; ++page) {
        const uint16_t* p = PageData(block * kPagesPerBlock + page);
        // Word 1024 is spare word 0. The array is read directly, so bit flips set for page reads
        // have no influence here.
        if (p && p[kMainWords] != 0xFFFF) return true;
    }
    return false;
}

// ---- knobs ---------------------------------------------------------------------

void Device::MarkFactoryBad(uint32_t block, uint32_t page) {
    if (block >= m_blocks || page >= kPagesPerBlock)
        throw std::invalid_argument("nand::Device::MarkFactoryBad: block or page");
    MutablePage(block * kPagesPerBlock + page)[kMainWords] = 0x0000;
    ++m_generation;
}

void Device::SetWrongId(uint8_t device_id) { m_device_id = device_id; }
void Device::SetAbsent(bool absent) {
    m_absent = absent;
    UpdateSelected();
}
void Device::SetStuckBusy(bool stuck) { m_stuck = stuck; }
void Device::FailProgramAt(uint32_t block, uint32_t page) {
    m_fail_program.insert(block * kPagesPerBlock + page);
}
void Device::FailEraseAt(uint32_t block) { m_fail_erase.insert(block); }

void Device::FlipBitsOnRead(uint32_t block, uint32_t page, uint32_t word, uint16_t mask) {
    // LoadRegister uses the word as an index into the register without checking it, so the range
    // has to be enforced here.
    if (block >= m_blocks || page >= kPagesPerBlock || word >= kPageWords)
        throw std::invalid_argument("nand::Device::FlipBitsOnRead: block, page or word");
    m_flips[block * kPagesPerBlock + page].push_back({word, mask});
}

void Device::TurnBad(uint32_t block) {
    // Marking comes first because it checks the block number and throws before the failure set is
    // touched.
    MarkFactoryBad(block, 0);
    m_turned_bad.insert(block);
}

// Takes back the fault knobs but not the array: a mark written by TurnBad or MarkFactoryBad stays,
// though the block of a TurnBad can be erased again. Presence changes, so the cached selection is
// refreshed.
void Device::ClearFaults() {
    m_device_id = kDeviceId;
    m_absent = m_stuck = false;
    UpdateSelected();
    m_fail_program.clear();
    m_fail_erase.clear();
    m_turned_bad.clear();
    m_flips.clear();
}

}  // namespace sim::nand
