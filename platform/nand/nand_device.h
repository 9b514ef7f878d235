// The simulated NAND device: an MT29F2G16ABAEA (2 Gbit, x16), 2048 blocks of
// 64 pages of 1024 + 32 words. Its interface is its pins and its I/O, as on
// the datasheet's timing diagrams: power, CE#, WP#, one call per WE# strobe
// (with the CLE and ALE levels) and one per RE# strobe. It knows nothing of
// the FPGA in front of it. Busy times run on the simulated clock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sim/clock.h"

namespace sim::nand {

constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainWords = 1024;
constexpr uint32_t kSpareWords = 32;
constexpr uint32_t kPageWords = kMainWords + kSpareWords;  // 1056
constexpr uint32_t kPageBytes = 2 * kPageWords;            // 2112

// Busy times in nanoseconds.
struct Timing {
    uint64_t t_r = 25000;
    uint64_t t_prog = 200000;
    uint64_t t_bers = 700000;
    uint64_t t_rst_idle = 5000;
    uint64_t t_rst_read = 5000;
    uint64_t t_rst_prog = 10000;
    uint64_t t_rst_erase = 500000;
    static Timing Typical() { return {}; }
    static Timing Maximum() {
        Timing t;
        t.t_prog = 600000;
        t.t_bers = 3000000;
        return t;
    }
};

// Status register bits (the upper byte of a status word is 0 on x16).
constexpr uint16_t kStatusWpHigh = 0x80;
constexpr uint16_t kStatusReady = 0x40;
constexpr uint16_t kStatusArrayReady = 0x20;
constexpr uint16_t kStatusFail = 0x01;

constexpr uint8_t kMakerId = 0x2C;
constexpr uint8_t kDeviceId = 0xCA;

// A device's array: a pointer per page index, null for an erased page. Pages
// live in slabs of many pages, carved in order and reused once erased, so
// that neither programming a device nor loading one from a file costs an
// allocation a page, and memory grows with the pages written only.
class PageArray {
  public:
    explicit PageArray(uint32_t pages = 0) : m_pages(pages) {}
    PageArray(PageArray&& o) noexcept { *this = std::move(o); }
    // The pages move with their slabs; the array moved from is left empty.
    PageArray& operator=(PageArray&& o) noexcept {
        m_pages = std::exchange(o.m_pages, {});
        m_slabs = std::exchange(o.m_slabs, {});
        m_free = std::exchange(o.m_free, {});
        m_slab_left = std::exchange(o.m_slab_left, 0);
        m_stored = std::exchange(o.m_stored, 0);
        return *this;
    }

    uint32_t size() const { return uint32_t(m_pages.size()); }
    uint32_t stored() const { return m_stored; }
    // The page's words; null for an erased page.
    const uint16_t* Page(uint32_t index) const { return m_pages[index]; }
    uint16_t* Page(uint32_t index) { return m_pages[index]; }
    // Room for the words of an erased page, which is stored from now on; the
    // caller writes all of them.
    uint16_t* Store(uint32_t index);
    // The page erased; its room is reused by the next Store.
    void Drop(uint32_t index);
    // Takes over the pages of another array of this size (filled apart, at
    // the same time, with pages at other indexes) and the memory they live
    // in; the other array is left empty. A page both hold stays this one's.
    void Absorb(PageArray&& other);

  private:
    struct SlabFree {
        void operator()(uint16_t* p) const;
    };
    std::vector<uint16_t*> m_pages;
    std::vector<std::unique_ptr<uint16_t, SlabFree>> m_slabs;
    std::vector<uint16_t*> m_free;  // erased pages to reuse
    uint32_t m_slab_left = 0;       // pages of the newest slab not handed out yet
    uint32_t m_stored = 0;
};

class Device {
  public:
    explicit Device(uint32_t blocks = kBlocks);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- pins and strobes ---------------------------------------------
    void SetPower(bool on);
    void SetCE(bool high);
    void SetWP(bool high);
    // One WE# strobe. A data word into the page register, by far the most
    // frequent cycle, is taken inline; everything else goes the full way.
    void WriteCycle(bool cle, bool ale, uint16_t io) {
        if (!cle && !ale && m_setup == Setup::kProgram && m_addr_n == 5 && m_col < kPageWords &&
            Selected() && !Busy()) {
            m_reg[m_col++] = io;
            return;
        }
        Strobe(cle, ale, io);
    }
    // One RE# strobe; a data word out of the page register is taken inline.
    uint16_t ReadCycle() {
        if (m_out == Output::kData && m_col < kPageWords && Selected() && !Busy())
            return m_reg[m_col++];
        return ReadStrobe();
    }
    // n data-in strobes in a row (CLE and ALE low), exactly as n WriteCycle
    // calls: the state machine hands a whole page over at once.
    void WriteData(const uint16_t* words, uint32_t n);
    // n RE# strobes in a row into out, exactly as n ReadCycle calls.
    void ReadData(uint16_t* out, uint32_t n);
    // R/B#: low while an array operation or a reset runs.
    bool Busy() const { return m_stuck || Clock::Now() < m_busy_until; }
    // When R/B# rises (a scheduling aid for the state machine, which watches
    // the pin); ~0 for a device that never gets ready.
    uint64_t ReadyAt() const;
    // The words the next RE# strobes put out while they come straight from
    // the page register (data output, selected, ready, inside the page): a
    // pointer to them and how many there are; 0 in any other state. A look
    // ahead for the FPGA model, which compares a page on its port at once and
    // then clocks out (ReadData) only the words its port really reads.
    // While the next RE# strobes put out the status register (status output,
    // selected): true, with ReadyAt() in ready_at. Until a strobe or a pin
    // changes the state, the status read at t stays as it is until ready_at
    // when t < ready_at, and for good otherwise.
    bool StatusAhead(uint64_t& ready_at) const {
        if (m_out != Output::kStatus || !Selected()) return false;
        ready_at = ReadyAt();
        return true;
    }
    uint32_t DataAhead(const uint16_t*& words) const {
        if (m_out != Output::kData || m_col >= kPageWords || !Selected() || Busy()) return 0;
        words = m_reg + m_col;
        return kPageWords - m_col;
    }
    bool powered() const { return m_power; }
    bool ce_high() const { return m_ce_high; }
    bool wp_high() const { return m_wp_high; }

    void SetTiming(const Timing& t) { m_timing = t; }
    const Timing& timing() const { return m_timing; }

    // ---- factory state and fault knobs ---------------------------------
    // Spare word 0 of page 0 (or 1) = 0x0000, as the maker marks a bad block.
    void MarkFactoryBad(uint32_t block, uint32_t page = 0);
    // The second ID byte reads device_id instead of 0xCA.
    void SetWrongId(uint8_t device_id);
    // No device in the socket: nothing drives the bus (reads 0xFFFF).
    void SetAbsent(bool absent);
    // R/B# never rises; only status reads are answered.
    void SetStuckBusy(bool stuck);
    // A program of this page / an erase of this block ends with FAIL set and
    // leaves the array as it was.
    void FailProgramAt(uint32_t block, uint32_t page);
    void FailEraseAt(uint32_t block);
    // Every read of this word (through a page read) comes out XORed with mask.
    void FlipBitsOnRead(uint32_t block, uint32_t page, uint32_t word, uint16_t mask);
    // A block that went bad in use: its mark (spare word 0 of page 0) reads
    // 0x0000 and program and erase on it fail, so the mark stays.
    void TurnBad(uint32_t block);
    void ClearFaults();

    // ---- raw access for tests and persistence (no cycles, no time) -------
    std::vector<uint16_t> RawPage(uint32_t block, uint32_t page) const;  // 1056 words
    void SetRawPage(uint32_t block, uint32_t page, const std::vector<uint16_t>& words);
    // The stored page by index (block * 64 + page); null for an erased page.
    const uint16_t* PageData(uint32_t index) const;
    // Replaces the whole array (one of this device's size, as a device file
    // is loaded into).
    void AdoptArray(PageArray pages);
    // Does spare word 0 of page 0 or 1 of the block differ from 0xFFFF?
    bool MarkedBad(uint32_t block) const;
    uint32_t blocks() const { return m_blocks; }
    uint32_t pages() const { return m_blocks * kPagesPerBlock; }
    uint32_t stored_pages() const { return m_array.stored(); }
    // Changes to the array, so a save can skip an unchanged device.
    uint64_t generation() const { return m_generation; }

    // ---- what happened -------------------------------------------------
    uint32_t programs_without_erase() const { return m_double_programs; }
    // Commands while busy, cycles with CE# high, sequences the part does not
    // take; each is ignored as by the real part.
    uint32_t protocol_faults() const { return m_protocol_faults; }
    const std::string& last_protocol_fault() const { return m_last_fault; }
    uint32_t page_programs() const { return m_programs; }
    uint32_t block_erases() const { return m_erases; }
    uint32_t page_reads() const { return m_reads; }

  private:
    enum class Setup { kNone, kRead, kProgram, kErase, kId };
    enum class Output { kNone, kData, kStatus, kId };
    enum class Op { kNone, kRead, kProgram, kErase, kReset };

    // Powered, present and CE# low: the device sees the strobe.
    bool Selected() const { return m_selected; }
    void UpdateSelected() { m_selected = !m_absent && m_power && !m_ce_high; }
    void Strobe(bool cle, bool ale, uint16_t io);
    uint16_t ReadStrobe();
    void Faults(const char* what, uint32_t n);
    void Command(uint8_t c);
    void Address(uint8_t a);
    void DataIn(uint16_t w);
    void Fault(const char* what, unsigned v = 0);
    void StartBusy(Op op, uint64_t ns);
    uint16_t Status() const;
    bool ProgramFails(uint32_t block, uint32_t page) const;
    uint16_t* MutablePage(uint32_t index);
    // The column and the row (page index) the address cycles latched.
    uint32_t Column() const { return uint32_t(m_addr[0]) | uint32_t(m_addr[1] & 0x0F) << 8; }
    uint32_t Row() const {
        return uint32_t(m_addr[2]) | uint32_t(m_addr[3]) << 8 | uint32_t(m_addr[4] & 0x01) << 16;
    }
    bool DecodeRow(uint32_t& index) const;
    void LoadRegister(uint32_t index);
    void DoProgram();
    void DoErase();

    uint32_t m_blocks;
    Timing m_timing;
    PageArray m_array;
    uint64_t m_generation = 0;
    std::vector<bool> m_programmed;  // by page index: programmed since its last erase

    bool m_power = false, m_ce_high = true, m_wp_high = false;
    bool m_selected = false;  // Selected(), kept as the pins change
    Setup m_setup = Setup::kNone;
    Output m_out = Output::kNone;
    uint8_t m_addr[5] = {};
    unsigned m_addr_n = 0;
    uint32_t m_col = 0;
    uint16_t m_reg[kPageWords];
    unsigned m_id_addr = 0, m_id_pos = 0;
    bool m_fail = false;
    uint64_t m_busy_until = 0;
    Op m_busy_op = Op::kNone;

    uint8_t m_device_id = kDeviceId;
    bool m_absent = false, m_stuck = false;
    std::unordered_set<uint32_t> m_fail_program;              // page indexes
    std::unordered_set<uint32_t> m_fail_erase, m_turned_bad;  // blocks
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint16_t>>> m_flips;

    uint32_t m_double_programs = 0, m_protocol_faults = 0;
    uint32_t m_programs = 0, m_erases = 0, m_reads = 0;
    std::string m_last_fault;
};

}  // namespace sim::nand
