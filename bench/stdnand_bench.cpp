// A whole-device job through scheme Skip on four simulated sockets: program
// and verify on the processor's bus cycles (standard FPGA) and on the state
// machine (accelerated FPGA). Each reports the modeled device time beside the
// physical floor of the device (page transfers at 20 ns a word plus tPROG or
// tR, all four sockets in parallel) and, as the benchmark's own time, the
// wall time of the simulation.
//
// The argument is the number of device blocks; 2048 is the whole device.
// Keep in mind that the whole device holds 4 x 128 Mi words in memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "lm_alg.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "stdnand.h"

namespace {

constexpr double kWordNs = 20.0;
constexpr double kPageWords = 1056.0;
constexpr double kProgNs = 200000.0;
constexpr double kReadNs = 25000.0;
constexpr uint32_t kPageBytes = 2112;

DEVPARMS g_parms;
StdNandParamsPins g_params;
KXAlgorithm* ShortFactory() {
    StdNand* e = StdNand::CreateObj(&g_parms, _pins, _sects, &g_params, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

struct Job {
    sim::SimHost host;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<sim::Module> module;
    StdNand* engine = nullptr;
    std::vector<uint8_t> image;
    ImagePageInfo window{};
    uint32_t blocks = 0;

    Job(uint32_t device_blocks, uint16_t fpga, uint8_t revision) {
        sim::BoardConfig c;
        c.fpga_version = fpga;
        c.fpga_revision = revision;
        c.blocks = device_blocks;
        board = std::make_unique<sim::Board>(c);
        board->Attach(host);
        host.SetFeature("Bad block handling type", 1);
        if (device_blocks != 2048) {
            g_parms = _parms;
            g_params = alg_params;
            g_params.dev_blocks = g_params.image_blocks = device_blocks;
            host.SetFeature("BB: max allowed", device_blocks / 50 + 1);
            LmAlgSetFactory(ShortFactory);
        }
        module = std::make_unique<sim::Module>();
        engine = dynamic_cast<StdNand*>(module->Handshake(&host));
        LmAlgSetFactory(nullptr);
        engine->Initialize();
        engine->PowerUp();
        blocks = engine->m_bb_mgr_p->NumBlocksProgGet();
        std::mt19937 rng(1);
        image.resize(size_t(blocks) * 64 * kPageBytes);
        for (auto& b : image) b = uint8_t(rng());
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t p = 0; p < 2; ++p) {
                const size_t at = (size_t(b) * 64 + p) * kPageBytes + 2048;
                image[at] = image[at + 1] = 0xFF;
            }
        host.SetImage(image);
        window = host.Window(0, uint32_t(image.size()), 0, blocks);
    }
    ~Job() {
        engine->PowerDown();
        module->Destroy();
        module.reset();
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
    }
};

void Run(benchmark::State& state, uint16_t fpga, uint8_t revision) {
    const uint32_t device_blocks = uint32_t(state.range(0));
    double prog_ns = 0, verify_ns = 0, pages = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto job = std::make_unique<Job>(device_blocks, fpga, revision);
        ok = ok && job->engine->Erase() == RESULT_OK;
        pages = double(job->blocks) * 64;
        state.ResumeTiming();
        uint64_t t0 = sim::Clock::Now();
        ok = ok && job->engine->Program(job->window) == RESULT_OK;
        prog_ns += double(sim::Clock::Now() - t0);
        t0 = sim::Clock::Now();
        ok = ok && job->engine->Verify(job->window) == RESULT_OK;
        verify_ns += double(sim::Clock::Now() - t0);
        state.PauseTiming();
        ok = ok && job->host.MisCompares().empty();
        job.reset();
        state.ResumeTiming();
    }
    if (!ok) state.SkipWithError("the job did not pass");
    const double n = double(state.iterations());
    const double prog_floor = pages * (kPageWords * kWordNs + kProgNs);
    const double verify_floor = pages * (kReadNs + kPageWords * kWordNs);
    state.counters["program_modeled_s"] = prog_ns / n / 1e9;
    state.counters["program_floor_s"] = prog_floor / 1e9;
    state.counters["program_ratio"] = prog_ns / n / prog_floor;
    state.counters["verify_modeled_s"] = verify_ns / n / 1e9;
    state.counters["verify_floor_s"] = verify_floor / 1e9;
    state.counters["verify_ratio"] = verify_ns / n / verify_floor;
}

void BM_ProgramVerify_Standard(benchmark::State& state) { Run(state, 0x0010, 0); }
void BM_ProgramVerify_Accelerated(benchmark::State& state) { Run(state, 0xF110, 6); }

BENCHMARK(BM_ProgramVerify_Standard)->Arg(64)->Arg(2048)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramVerify_Accelerated)
    ->Arg(64)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
