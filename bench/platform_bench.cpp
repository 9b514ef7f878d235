// The simulator's own speed: gang-port cycles per second of wall time, and the
// wall time of one raw four-socket page program made cycle by cycle through
// the ports (command, five address cycles, 1056 data cycles, confirm, status
// polls), beside the modeled device time it stands for.
#include <benchmark/benchmark.h>

#include <vector>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/board.h"
#include "sim/clock.h"

namespace {

namespace a = hw::addr;
constexpr uint32_t kCle = 0x20000000, kAle = 0x10000000;

struct Rig {
    sim::SimHost host;
    sim::Board board;
    explicit Rig(uint32_t blocks) : board(Config(blocks)) {
        board.Attach(host);
        board.PowerOn();
    }
    static sim::BoardConfig Config(uint32_t blocks) {
        sim::BoardConfig c;
        c.blocks = blocks;
        return c;
    }
};

void Cmd(uint8_t c) {
    hw::Write32(a::kNandCtrl, kCle);
    hw::Write16(a::kGangData, c);
    hw::Write32(a::kNandCtrl, 0);
}
void Addr(uint8_t b) {
    hw::Write32(a::kNandCtrl, kAle);
    hw::Write16(a::kGangData, b);
    hw::Write32(a::kNandCtrl, 0);
}

// Gang reads of the status of four sockets: the busy-poll cycle.
void BM_GangReadCycles(benchmark::State& state) {
    Rig rig(16);
    Cmd(0x70);
    hw::Write16(a::kGangCompare, 0x40);
    hw::Write16(a::kAuxMask, 0xFFBF);
    for (auto _ : state) benchmark::DoNotOptimize(hw::Read16(a::kGangData));
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("gang-port cycles/s");
}
BENCHMARK(BM_GangReadCycles);

// Gang data writes into the page buffers of four sockets.
void BM_GangWriteCycles(benchmark::State& state) {
    Rig rig(16);
    uint32_t col = 1056;
    uint16_t w = 0;
    for (auto _ : state) {
        // A new set-up at each page's end, so every cycle lands in a page buffer.
        if (col == 1056) {
            state.PauseTiming();
            Cmd(0x80);
            for (int i = 0; i < 5; ++i) Addr(0);
            col = 0;
            state.ResumeTiming();
        }
        hw::Write16(a::kGangData, w++);
        ++col;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("gang-port cycles/s");
}
BENCHMARK(BM_GangWriteCycles);

void BM_RawFourSocketPageProgram(benchmark::State& state) {
    Rig rig(2048);
    std::vector<uint16_t> page(1056);
    for (uint32_t i = 0; i < page.size(); ++i) page[i] = uint16_t(i * 0x9E37);
    uint32_t row = 0;
    uint64_t modeled = 0;
    for (auto _ : state) {
        const uint64_t t0 = sim::Clock::Now();
        Cmd(0x80);
        for (uint32_t b : {0u, 0u, row & 0xFF, row >> 8 & 0xFF, row >> 16}) Addr(uint8_t(b));
        for (uint16_t w : page) hw::Write16(a::kGangData, w);
        Cmd(0x10);
        hw::Spin(10);
        hw::Write16(a::kGangCompare, 0x40);
        hw::Write16(a::kAuxMask, 0xFFBF);
        Cmd(0x70);
        for (int i = 0; i < 750 && hw::Read16(a::kGangData); ++i) hw::Spin(10);
        modeled += sim::Clock::Now() - t0;
        row = (row + 1) % (2048 * 64);
    }
    state.counters["modeled_us_per_page"] =
        benchmark::Counter(double(modeled) / 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_RawFourSocketPageProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
