// The simulation's observable results, pinned: a seeded job (erase, blank
// check, program, verify, read back) with factory bad blocks, a program
// failure and bit flips on read, on the standard FPGA and on the state
// machine, reduced to one fingerprint of every device byte, every modeled
// time, every result, mis-compare, device counter and the number of bus
// accesses. The expected values were recorded from the build before the
// simulation's page-sized fast paths, so a change to the platform that
// moves a byte, a nanosecond or an access shows here.
#include <gtest/gtest.h>

#include <ios>
#include <set>
#include <vector>

#include "hw/bus.h"
#include "sim/clock.h"
#include "support/engine_ops.h"

namespace {

using test::EngineRig;
using test::JobImage;
using test::OpsOptions;

// FNV-1a, 64 bits.
struct Fingerprint {
    uint64_t h = 0xCBF29CE484222325ull;
    void Byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void Word(uint64_t v) {
        for (int i = 0; i < 8; ++i) Byte(uint8_t(v >> (8 * i)));
    }
};

const std::set<uint32_t> kBad[4] = {{2}, {3, 5}, {}, {1, 7}};
constexpr uint32_t kBlocks = 12;
constexpr uint32_t kBadMax = 2;
constexpr uint32_t kLogical = kBlocks - kBadMax;

struct Case {
    const char* name;
    uint16_t fpga;
    uint8_t revision;
    uint64_t expected;
};

uint64_t RunJob(const Case& c) {
    // The module's polls read a free-running timer, so the phase of the
    // clock at the start moves the job's times by a poll or two.
    sim::Clock::Reset();
    EngineRig rig(OpsOptions(kBlocks, kBadMax, c.fpga, c.revision));
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : kBad[n]) rig.board->device(n).MarkFactoryBad(b);
    // Socket 3 fails a program; socket 2 reads back two flipped bits in one
    // word and one in another page.
    rig.board->device(3).FailProgramAt(9, 5);
    rig.board->device(2).FlipBitsOnRead(4, 9, 100, 0x0101);
    rig.board->device(2).FlipBitsOnRead(6, 0, 1055, 0x8000);
    rig.Start();

    Fingerprint f;
    const uint64_t accesses = hw::bus().accesses;
    uint64_t t = sim::Clock::Now();
    auto stamp = [&](int result) {
        f.Word(uint64_t(result));
        f.Word(sim::Clock::Now() - t);
        t = sim::Clock::Now();
    };
    const auto img = JobImage(kLogical, 27);
    rig.host.SetImage(img);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
    stamp(rig.engine->Erase());
    stamp(rig.engine->BlankCheck());
    stamp(rig.engine->Program(w));
    stamp(rig.engine->Verify(w));
    for (int n = 0; n < 3; ++n) {
        rig.host.SetImage(std::vector<uint8_t>(img.size(), 0));
        ImagePageInfo r = rig.host.Window(0, uint32_t(img.size()), 0, kLogical);
        test::SelectReadDut(n);
        stamp(rig.engine->Read(r));
        for (uint8_t b : rig.host.Image()) f.Byte(b);
    }
    rig.PowerDown();
    f.Word(hw::bus().accesses - accesses);
    // The program failure and the flipped bits both reach the host.
    EXPECT_GE(rig.host.MisCompares().size(), 2u);
    for (const auto& m : rig.host.MisCompares()) {
        f.Word(uint64_t(m.op));
        f.Word(m.mask);
        f.Word(m.address);
        f.Word(m.expected);
    }
    for (int n = 0; n < 4; ++n) {
        auto& d = rig.board->device(n);
        f.Word(d.page_programs());
        f.Word(d.block_erases());
        f.Word(d.page_reads());
        f.Word(d.protocol_faults());
        f.Word(d.programs_without_erase());
        for (uint32_t b = 0; b < kBlocks; ++b)
            for (uint32_t p = 0; p < test::kPages; ++p)
                for (uint16_t v : d.RawPage(b, p)) {
                    f.Byte(uint8_t(v >> 8));
                    f.Byte(uint8_t(v));
                }
    }
    EXPECT_TRUE(rig.Finish());
    return f.h;
}

TEST(SimulationFingerprint, SeededJobGivesTheRecordedBytesTimesAndResults) {
    const Case cases[] = {
        {"standard", 0x0010, 0, 0x43F6EE4514641223ull},
        {"accelerated rev 3", 0xF110, 3, 0xAAF89C6107B0BB49ull},
    };
    for (const auto& c : cases) EXPECT_EQ(RunJob(c), c.expected) << std::hex << c.name;
}

}  // namespace
