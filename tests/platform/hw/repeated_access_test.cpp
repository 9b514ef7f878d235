// The repeated accesses of the seam against the single accesses they stand
// for: each scenario runs twice on a fresh board, once through hw::*Rep /
// Write32Block / Poll32 and once through a plain loop of single accesses,
// and everything observable must come out the same: the values returned,
// the modeled clock, the bus access count, the FPGA's readback registers and
// cycle counters, the devices' protocol faults, what each device puts out
// next and its array.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hw.h"
#include "hw/address_map.h"
#include "hw/bus.h"
#include "hw/fpga.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "support/gang_cycles.h"

namespace {

namespace a = hw::addr;
using sim::Clock;

// One page in 16-bit words. The state machine's RAM takes the same page as 528 words of 32 bits.
constexpr uint32_t kWords = 1056;

// The single-access meaning of each repeated access, written out plainly.
struct Single {
    static void Write16Rep(uint32_t addr, const uint16_t* v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) hw::Write16(addr, v[i]);
    }
    // Returns how many reads were made, counting the one that hit a stop bit. With stop 0 no value
    // can end the run.
    static uint32_t Read16Rep(uint32_t addr, uint16_t* out, uint32_t n, uint16_t stop) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = hw::Read16(addr);
            if (out[i] & stop) return i + 1;
        }
        return n;
    }
    // Writes the expected word, then reads the flags it gives, one pair at a time. The flags of
    // the stopping word are included in ored.
    static uint32_t WriteReadRep16(uint32_t w, const uint16_t* v, uint32_t r, uint32_t n,
                                   uint16_t stop, uint16_t& ored) {
        ored = 0;
        for (uint32_t i = 0; i < n; ++i) {
            hw::Write16(w, v[i]);
            const uint16_t f = hw::Read16(r);
            ored = uint16_t(ored | f);
            if (f & stop) return i + 1;
        }
        return n;
    }
    static void Write32Block(uint32_t addr, const uint32_t* v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) hw::Write32(addr + 4 * i, v[i]);
    }
    // Spins after each read that misses, the last one too, which shows in the clock. A result of
    // max can mean success on the last read or a timeout; the caller has to look at last to tell
    // them apart.
    static uint32_t Poll16(uint32_t addr, uint16_t mask, uint16_t want, uint32_t max,
                           uint32_t spin, uint16_t& last) {
        last = 0;
        for (uint32_t i = 0; i < max; ++i) {
            if (((last = hw::Read16(addr)) & mask) == want) return i + 1;
            hw::Spin(spin);
        }
        return max;
    }
    // Like Poll16 but with no spin between reads, so the bus time of the reads is the whole wait.
    static uint32_t Poll32(uint32_t addr, uint32_t mask, uint32_t want, uint32_t max,
                           uint32_t& last) {
        last = 0;
        for (uint32_t i = 0; i < max; ++i)
            if (((last = hw::Read32(addr)) & mask) == want) return i + 1;
        return max;
    }
};

// What a scenario sees, as text, so a difference shows where it is.
struct Rig {
    bool rep;
    sim::SimHost host;
    std::unique_ptr<sim::Board> board;
    std::ostringstream seen;

    Rig(bool rep_, uint16_t fpga, uint8_t revision) : rep(rep_) {
        // The end time is compared as an absolute value, so both runs have to start from the same
        // clock.
        Clock::Reset();
        sim::BoardConfig cfg;
        cfg.fpga_version = fpga;
        cfg.fpga_revision = revision;
        cfg.blocks = 4;
        board = std::make_unique<sim::Board>(cfg);
        board->Attach(host);
        board->PowerOn();
    }
    void Cmd(uint8_t c) { test::GangCmd(c); }
    void Addr5(uint32_t row) { test::GangAddr5(0, row); }
    void ReadSetup(uint32_t row) {
        Cmd(0x00);
        Addr5(row);
        Cmd(0x30);
        // A fixed wait, not a poll, keeps the functions under test out of the set-up and still
        // works when a gang port bit is stuck.
        hw::Spin(1000);  // past tR
        Cmd(0x00);
    }

    void Write16Rep(uint32_t addr, const std::vector<uint16_t>& v) {
        rep ? hw::Write16Rep(addr, v.data(), uint32_t(v.size()))
            : Single::Write16Rep(addr, v.data(), uint32_t(v.size()));
    }
    void Read16Rep(uint32_t addr, uint32_t n, uint16_t stop) {
        // The filler marks words that were not read. Just the made words are printed, so a wrong
        // count changes the text.
        std::vector<uint16_t> out(n, 0xABCD);
        const uint32_t made = rep ? hw::Read16Rep(addr, out.data(), n, stop)
                                  : Single::Read16Rep(addr, out.data(), n, stop);
        seen << "read " << made << ":";
        for (uint32_t i = 0; i < made; ++i) seen << ' ' << out[i];
        seen << '\n';
    }
    // Moves the compare register along with the page: each expected word is written just before
    // the gang read that it is checked against.
    void WriteReadRep16(const std::vector<uint16_t>& v, uint16_t stop) {
        uint16_t ored = 0;
        const uint32_t n = uint32_t(v.size());
        const uint32_t made =
            rep ? hw::WriteReadRep16(a::kGangCompare, v.data(), a::kGangData, n, stop, ored)
                : Single::WriteReadRep16(a::kGangCompare, v.data(), a::kGangData, n, stop, ored);
        seen << "compare " << made << " flags " << ored << '\n';
    }
    void Write32Block(uint32_t addr, const std::vector<uint32_t>& v) {
        rep ? hw::Write32Block(addr, v.data(), uint32_t(v.size()))
            : Single::Write32Block(addr, v.data(), uint32_t(v.size()));
    }
    void Poll16(uint32_t max, uint32_t spin) {
        uint16_t last = 0;
        // Wants zero in all 16 bits, that is, no socket flagged. What it waits for depends on the
        // compare and aux values the scenario set beforehand.
        const uint32_t made = rep ? hw::Poll16(a::kGangData, 0xFFFF, 0, max, spin, last)
                                  : Single::Poll16(a::kGangData, 0xFFFF, 0, max, spin, last);
        seen << "poll16 " << made << " last " << last << '\n';
    }
    void Poll32(uint32_t addr, uint32_t mask, uint32_t want, uint32_t max) {
        uint32_t last = 0;
        const uint32_t made = rep ? hw::Poll32(addr, mask, want, max, last)
                                  : Single::Poll32(addr, mask, want, max, last);
        seen << "poll " << made << " last " << last << '\n';
    }

    // Everything left behind, read without bus cycles.
    std::string End() {
        seen << "clock " << Clock::Now() << '\n';
        hw::Fpga& f = board->fpga();
        seen << "gang " << f.gang_cycles() << " conflicts " << f.line_conflicts() << " readback";
        for (int n = 0; n < 4; ++n) seen << ' ' << f.readback(n);
        seen << '\n';
        for (int n = 0; n < 4; ++n) {
            auto& d = board->device(n);
            // The fault text is printed with the count, so two runs with equally many but
            // different faults still differ.
            seen << "dut " << n << " faults " << d.protocol_faults() << " '"
                 << d.last_protocol_fault() << "' programs " << d.page_programs();
            const uint16_t* next = nullptr;
            // The pointer is used just when the count is not zero. The next word shows whether
            // both runs left the device at the same place in its page.
            const uint32_t ahead = d.DataAhead(next);
            seen << " ahead " << ahead;
            if (ahead) seen << " next " << next[0];
            uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a of block 1's first two pages
            for (uint32_t p = 0; p < 2; ++p)
                for (uint16_t w : d.RawPage(1, p)) h = (h ^ w) * 0x100000001B3ull;
            // The stream goes back to decimal, since the following lines print counts.
            seen << " array " << std::hex << h << std::dec << '\n';
        }
        return seen.str();
    }
};

std::vector<uint16_t> Pattern(uint16_t seed, uint32_t n = kWords) {
    std::vector<uint16_t> p(n);
    // Seed 1 gives 0x001F, 0x0120, 0x0221 and so on. The step is odd, so no value repeats within a
    // page and a run that slips by one word cannot match by chance.
    for (uint32_t i = 0; i < n; ++i) p[i] = uint16_t(seed * 31 + i * 0x0101);
    return p;
}

struct Scenario {
    const char* name;
    uint16_t fpga;
    uint8_t revision;
    std::function<void(Rig&)> run;
};

// Programs row 64 (block 1, page 0) with the pattern on every socket.
void ProgramRow64(Rig& r, const std::vector<uint16_t>& words) {
    r.Cmd(0x80);
    r.Addr5(64);
    // The load goes through the function under test as well, so a fault in it shows in the array
    // hash.
    r.Write16Rep(a::kGangData, words);
    r.Cmd(0x10);
    hw::Spin(5000);  // past tPROG
}

// Starts a program of a few words into row, then asks for the status and
// sets the compare for "ready, WP# high, passed".
void StartProgramAndStatus(Rig& r, uint32_t row, uint16_t seed) {
    r.Cmd(0x80);
    r.Addr5(row);
    r.Write16Rep(a::kGangData, Pattern(seed, 8));
    r.Cmd(0x10);
    r.Cmd(0x70);
    hw::Write16(a::kGangCompare, 0xC0);
    hw::Write16(a::kAuxMask, 0xFF3E);
}

// Each entry names the FPGA variant it needs: 0x0010 has no state machine, 0xF110 has one. A
// scenario must do the same in both runs apart from how its repeated accesses are made.
const Scenario kScenarios[] = {
    {"a page programmed through the gang port, then compared", 0x0010, 0,
     [](Rig& r) {
         ProgramRow64(r, Pattern(1));
         r.ReadSetup(64);
         // Stop 0 makes the run cover the page whatever the flags are.
         r.WriteReadRep16(Pattern(1), 0);
     }},
    {"a compare that stops at the first flagged word and goes on", 0x0010, 0,
     [](Rig& r) {
         ProgramRow64(r, Pattern(2));
         r.board->device(2).FlipBitsOnRead(1, 0, 300, 0x0101);
         r.board->device(0).FlipBitsOnRead(1, 0, 700, 0x8000);
         r.ReadSetup(64);
         auto want = Pattern(2);
         // Stops at word 300 with flag 0x4 after 301 pairs, though 500 were offered. The second
         // run starts at word 301, where the devices now are, and stops at word 700 with flag 0x1
         // after 400 pairs.
         r.WriteReadRep16({want.begin(), want.begin() + 500}, 0xF);
         r.WriteReadRep16({want.begin() + 301, want.end()}, 0xF);
     }},
    {"blank check reads of the gang port stopping at a programmed word", 0x0010, 0,
     [](Rig& r) {
         r.board->device(1).SetRawPage(1, 0, [] {
             std::vector<uint16_t> p(kWords, 0xFFFF);
             p[17] = 0x1234;
             return p;
         }());
         r.ReadSetup(64);
         hw::Write16(a::kGangCompare, 0xFFFF);
         // Word 17 is the 18th read, and it flags DUT 1. The second call covers the remaining 1038
         // words, so the two together read the page once.
         r.Read16Rep(a::kGangData, kWords, 0xFFFF);
         r.Read16Rep(a::kGangData, kWords - 18, 0xFFFF);
     }},
    {"per-DUT compare values under an aux mask", 0x0010, 0,
     [](Rig& r) {
         for (int n = 0; n < 4; ++n)
             r.board->device(n).SetRawPage(1, 0, std::vector<uint16_t>(kWords, uint16_t(0x11 * n)));
         r.ReadSetup(64);
         // Expected values are 0, 0, 0x22, 0x22 against data of 0, 0x11, 0x22, 0x33, so DUTs 1 and
         // 3 are flagged: 0xA. The pattern written to the common compare register must not affect
         // this.
         for (int n = 0; n < 4; ++n) hw::Write16(a::kDutAddr0 + 2 * n, uint16_t(0x11 * (n & 2)));
         hw::Write16(a::kBusMode, uint16_t(hw::Read16(a::kBusMode) | 0x08));
         hw::Write16(a::kAuxMask, 0xFF00);
         r.WriteReadRep16(Pattern(3, 100), 0);
         r.Read16Rep(a::kGangData, 50, 0);
     }},
    {"a socket switched off and an empty position", 0x0010, 0,
     [](Rig& r) {
         // Programmed while all four sockets still take part, so the arrays match the pattern and
         // the later silence comes from the switch and the empty position.
         ProgramRow64(r, Pattern(4));
         hw::Write16(a::kDutCtrl, uint16_t(hw::Read16(a::kDutCtrl) & ~0x2000));
         r.board->device(3).SetAbsent(true);
         r.ReadSetup(64);
         r.WriteReadRep16(Pattern(4), 0);
     }},
    {"reads while a program is busy: status, then ready part way", 0x0010, 0,
     [](Rig& r) {
         r.Cmd(0x80);
         r.Addr5(64);
         r.Write16Rep(a::kGangData, Pattern(5, 10));
         r.Cmd(0x10);
         r.Cmd(0x70);
         // Compares the ready bit alone, so the flags drop from 0xF to 0 when the program ends in
         // the middle of the first run.
         hw::Write16(a::kGangCompare, 0x40);
         hw::Write16(a::kAuxMask, 0xFFBF);
         r.Read16Rep(a::kGangData, 1000, 0);  // tPROG ends during these reads
         r.Read16Rep(a::kGangData, 10, 0);
     }},
    {"data written outside a program set-up and past the page", 0x0010, 0,
     [](Rig& r) {
         // No 0x80 has been given, so these writes do not belong to a program.
         r.Write16Rep(a::kGangData, Pattern(6, 20));
         r.Cmd(0x80);
         r.Addr5(64);
         // 1063 words, 7 more than the page holds. Both runs must treat the surplus alike in the
         // faults and in the array.
         r.Write16Rep(a::kGangData, Pattern(6, kWords + 7));
         r.Cmd(0x10);
         hw::Spin(5000);
     }},
    {"a stuck bit on the gang port", 0x0010, 0,
     [](Rig& r) {
         ProgramRow64(r, Pattern(7));
         // Bit 2 held high looks like a mismatch on DUT 2 although its data is right, so the
         // compare stops at its first word.
         r.board->fpga().StickBits(a::kGangData, 0x4, 0);
         r.ReadSetup(64);
         r.WriteReadRep16(Pattern(7), 0xF);
     }},
    {"single-socket read-back of the selected DUT", 0x0010, 0,
     [](Rig& r) {
         ProgramRow64(r, Pattern(8));
         hw::Write16(a::kDutCtrl, uint16_t((hw::Read16(a::kDutCtrl) & ~0x300) | 0x200));
         r.ReadSetup(64);
         // After 600 words 456 are left, so the next call passes the end of the page by 600.
         r.Read16Rep(a::kSingleSocket, 600, 0);
         r.Read16Rep(a::kSingleSocket, kWords, 0);  // runs past the page
     }},
    {"busy polls of the gang port through programs, at several spins", 0x0010, 0,
     [](Rig& r) {
         // The spins put R/B# rising at every phase of a read and its spin.
         for (uint32_t spin : {0u, 1u, 7u, 10u, 100u, 333u}) {
             // The row depends on the spin so that each program gets an erased page of its own:
             // 64, 65, 71, 74, 100 and 77, all in block 1.
             StartProgramAndStatus(r, 64 + spin % 64, uint16_t(spin));
             r.Poll16(30000, spin);
         }
     }},
    {"a poll whose first read is busy and whose first spin sees R/B# rise", 0x0010, 0,
     [](Rig& r) {
         // The three waits are 100 spin units apart, less than the 333 of the poll, so the ready
         // edge falls at different points of the poll's first spin.
         for (uint32_t wait : {3100u, 3200u, 3300u}) {
             StartProgramAndStatus(r, 64 + wait % 64, uint16_t(wait));
             hw::Spin(wait);  // to within a spin of tPROG's end
             r.Poll16(30000, 333);
         }
     }},
    {"a busy poll that runs out, one socket stuck busy and one write-protected", 0x0010, 0,
     [](Rig& r) {
         // DUT 2 never shows ready and DUT 0 refuses the erase with bit 7 low. Once the others
         // finish, the flags settle at 0x5 and no poll can succeed.
         r.board->device(2).SetStuckBusy(true);
         r.board->device(0).SetWP(false);
         r.Cmd(0x60);
         for (uint8_t b : {64, 0, 0}) test::GangAddr(b);
         r.Cmd(0xD0);
         r.Cmd(0x70);
         hw::Write16(a::kGangCompare, 0xC0);
         hw::Write16(a::kAuxMask, 0xFF3E);
         r.Poll16(100, 100);    // runs out before tBERS
         r.Poll16(30000, 100);  // the stuck socket never gets ready
         r.Poll16(5, 0);
     }},
    {"a poll of data output and of a socket with a stuck bit", 0x0010, 0,
     [](Rig& r) {
         ProgramRow64(r, Pattern(10));
         r.ReadSetup(64);
         hw::Write16(a::kGangCompare, 0);
         // In data output each poll uses up a word, unlike a status poll. None of the first 40
         // pattern words is zero, so it runs out, and the devices must end 40 words further on.
         r.Poll16(40, 3);
         // Flag bit 1 now reads high whatever the status is, so this poll cannot reach zero
         // either.
         r.board->fpga().StickBits(a::kGangData, 0x2, 0);
         r.Cmd(0x70);
         hw::Write16(a::kGangCompare, 0xC0);
         r.Poll16(40, 3);
     }},
    {"the block RAM filled, and a block past its end", 0xF110, 6,
     [](Rig& r) {
         std::vector<uint32_t> v(528);
         for (uint32_t i = 0; i < v.size(); ++i) v[i] = i * 0x01010101u;
         r.Write32Block(a::kSmBram, v);
         // Runs off the end of BRAM2: the words up to there are written,
         // the first past it is a bus fault.
         try {
             // BRAM2 has 2048 words, so 248 of the 528 fit before the fault. The tail read back
             // below shows that they were written.
             r.Write32Block(a::kSmBram2 + 4 * 1800, v);
         } catch (const hw::BusFault& e) {
             r.seen << e.what() << '\n';
         }
         for (uint32_t i = 0; i < 4; ++i)
             r.seen << hw::Read32(a::kSmBram + 4 * (527 - i)) << ' '
                    << hw::Read32(a::kSmBram2 + 4 * (2047 - i)) << '\n';
     }},
    {"the state machine's status polled through a program and a compare", 0xF110, 6,
     [](Rig& r) {
         hw::Write32(a::kSmConfig, 0x415);
         hw::Write32(a::kSmSwitchMask0, 0xFFFF);
         hw::Write32(a::kSmSwitchMask1, 0x30000000);
         hw::Write32(a::kSmSwitchMask2, 0x3);
         hw::Write32(a::kSmBusyWait, 100);
         // The row byte 64 is repeated in the four byte lanes of its word; the other address words
         // are zero. That puts the program at block 1, page 0, which End hashes.
         uint32_t addr[5] = {0, 0, 64 * 0x01010101u, 0, 0};
         for (uint32_t k = 0; k < 5; ++k) hw::Write32(a::kSmAddrRam + 4 * k, addr[k]);
         std::vector<uint32_t> v(528);
         for (uint32_t i = 0; i < v.size(); ++i) v[i] = i * 0x00030005u;
         r.Write32Block(a::kSmBram, v);
         hw::Write32(a::kSmStartAddr, kWords);
         hw::Write32(a::kSmCtrl, 0x100);
         r.Poll32(a::kSmCtrl, 0xFF, 0, 100);  // times out: too few polls
         r.Poll32(a::kSmCtrl, 0xFF, 0, 1000001);
         // Set after the program and before the compare, so the array stays right and the flipped
         // bits can appear in the compare's results alone.
         r.board->device(1).FlipBitsOnRead(1, 0, 5, 0x3);
         hw::Write32(a::kSmCtrl, 0x200);
         r.Poll32(a::kSmCtrl, 0xFF, 0, 1000001);
         r.seen << "compq " << hw::Read32(a::kSmCompQ) << " biterr " << hw::Read32(a::kSmBitErr)
                << '\n';
         hw::Write32(a::kSmCtrl, 0x10000);  // held in reset: status 0
         // The status stays 0 while 1 is wanted, so all 50 polls are made and the timeout path is
         // covered once more.
         r.Poll32(a::kSmCtrl, 0xFF, 1, 50);
         hw::Write32(a::kSmCtrl, 0);
     }},
    {"gang cycles while the state machine runs", 0xF110, 4,
     [](Rig& r) {
         hw::Write32(a::kSmConfig, 0x415);
         hw::Write32(a::kSmSwitchMask0, 0xFFFF);
         hw::Write32(a::kSmSwitchMask1, 0x30000000);
         hw::Write32(a::kSmSwitchMask2, 0x3);
         hw::Write32(a::kSmStartAddr, kWords);
         hw::Write32(a::kSmCtrl, 0x100);
         // The state machine is still running, so these cycles meet it on the socket lines. The
         // conflict count in End has to agree even though one run makes them in bulk.
         r.Write16Rep(a::kGangData, Pattern(9, 300));
         r.Read16Rep(a::kGangData, 300, 0);
         r.Poll32(a::kSmCtrl, 0xFF, 0, 1000001);
     }},
};

TEST(RepeatedAccess, EachLeavesWhatItsSingleAccessesLeave) {
    for (const Scenario& s : kScenarios) {
        std::string seen[2];
        for (int rep = 0; rep < 2; ++rep) {
            // Built inside the loop, so the first board is gone before the second one is made.
            // Index 0 is the plain loop and serves as the expected text.
            Rig r(rep == 1, s.fpga, s.revision);
            const uint64_t accesses0 = hw::bus().accesses;
            s.run(r);
            // The counter is not reset with the clock, so the difference is compared. Set-up
            // accesses in the constructor are left out.
            r.seen << "made " << hw::bus().accesses - accesses0 << '\n';
            seen[rep] = r.End();
        }
        EXPECT_EQ(seen[1], seen[0]) << s.name;
    }
}

TEST(RepeatedAccess, CountsEveryAccessAndNoneForAnEmptyRun) {
    Rig r(true, 0x0010, 0);
    const uint64_t t0 = Clock::Now(), n0 = hw::bus().accesses;
    const auto words = Pattern(1, 40);
    hw::Write16Rep(a::kGangData, words.data(), 40);
    EXPECT_EQ(hw::bus().accesses - n0, 40u);
    EXPECT_EQ(Clock::Now() - t0, 40u * 250);
    uint16_t ored = 0;
    // Starts at a value other than 0, so the later check proves that an empty poll still writes
    // last.
    uint32_t last = 7;
    EXPECT_EQ(hw::WriteReadRep16(a::kGangCompare, words.data(), a::kGangData, 0, 0, ored), 0u);
    EXPECT_EQ(hw::Read16Rep(a::kGangData, nullptr, 0), 0u);
    // The status register is not there on this variant, yet no fault may come, because zero polls
    // means no access at all. The null buffer above is fine for the same reason.
    EXPECT_EQ(hw::Poll32(a::kSmCtrl, 0xFF, 0, 0, last), 0u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(hw::bus().accesses - n0, 40u);
}

TEST(RepeatedAccess, AnAddressNothingDecodesIsABusFault) {
    Rig r(true, 0x0010, 0);
    const uint16_t w[2] = {1, 2};
    uint32_t last = 0;
    // The repeated forms must raise the same BusFault as a single access, not skip the address or
    // return a count.
    EXPECT_THROW(hw::Write16Rep(0x10000000, w, 2), hw::BusFault);
    EXPECT_THROW(hw::Poll32(0x10000000, 1, 1, 5, last), hw::BusFault);
    // The state machine's RAM is not there on the standard FPGA.
    const uint32_t v[2] = {1, 2};
    EXPECT_THROW(hw::Write32Block(a::kSmBram, v, 2), hw::BusFault);
}

}  // namespace
