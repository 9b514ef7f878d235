// Jobs as nandprog runs them on four fresh sockets: the whole device erased,
// then an image of N blocks (2008, what Skip places on the whole device with
// its 40 reserve blocks, or a fraction) programmed and verified through
// scheme Skip, on the processor's bus cycles (standard FPGA) and on the state
// machine (accelerated FPGA), and once more on the state machine as a
// program-verify job with "Verify After Programming" = 1, which compares
// every page while programming and leaves out the separate verify. Each
// reports per operation the modeled device time beside the device's
// physical floor, all four sockets in parallel:
//   erase    2048 blocks x tBERS 700 us                       (1.43 s)
//   program  pages x (1056 words x 20 ns + tPROG 200 us)      (2008 blocks: 28.4 s)
//   verify   pages x (tR 25 us + 1056 words x 20 ns)          (2008 blocks: 5.9 s)
// and program plus verify beside the sum of their floors (34.3 s), and, as
// the benchmark's own time, the wall time of the simulation (the default
// job's temporary devices are not written, so no file time counts).
//
// BM_Job_PeakMemory runs the whole-device job with every socket read back
// in a process of its own and reports that process's peak resident size
// beside the four devices' own size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "job.h"

namespace {

constexpr double kWordNs = 20.0;
constexpr double kPageWords = 1056.0;
constexpr double kProgNs = 200000.0;
constexpr double kReadNs = 25000.0;
constexpr double kEraseNs = 700000.0;

// A file that lives for the benchmark only.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        char tmpl[] = "/tmp/nandprog_job_bench.XXXXXX";
        const int fd = ::mkstemp(tmpl);
        path = tmpl;
        for (size_t put = 0; put < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
            if (n <= 0) break;
            put += size_t(n);
        }
        ::close(fd);
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

bool Prepare(benchmark::State& state, std::vector<std::string> args, nandprog::Job& job) {
    nandprog::JobOptions opt;
    if (!nandprog::ParseRunArgs(args, opt).empty() || !nandprog::PrepareJob(opt, job).empty()) {
        state.SkipWithError("the job does not parse");
        return false;
    }
    return true;
}

void Run(benchmark::State& state, const char* fpga, const char* features) {
    const uint32_t blocks = uint32_t(state.range(0));
    TempFile image(nandprog::GeneratedImage(blocks, 1));
    TempFile feats(Text(features));
    nandprog::Job job;
    if (!Prepare(state,
                 {"--image", image.path, "--features", feats.path, "--fpga", fpga, "--ops",
                  "power-up,erase,program,verify,power-down"},
                 job))
        return;
    double erase = 0, program = 0, verify = 0;
    bool skipped = false;
    for (auto _ : state) {
        const nandprog::JobResult r = nandprog::RunJob(job, [](const std::string&) {});
        if (r.exit_code != 0) {
            state.SkipWithError(("the job failed: " + r.error).c_str());
            return;
        }
        skipped = r.verified_while_programming;
        for (const auto& [op, ns] : r.op_ns) {
            if (op == nandprog::Op::kErase) erase += double(ns);
            if (op == nandprog::Op::kProgram) program += double(ns);
            if (op == nandprog::Op::kVerify) verify += double(ns);
        }
    }
    const double n = double(state.iterations());
    const double pages = double(blocks) * 64;
    const double floors[4] = {
        nandprog::kDeviceBlocks * kEraseNs, pages * (kPageWords * kWordNs + kProgNs),
        pages * (kReadNs + kPageWords * kWordNs),
        pages * (kPageWords * kWordNs + kProgNs + kReadNs + kPageWords * kWordNs)};
    const double modeled[4] = {erase / n, program / n, verify / n, (program + verify) / n};
    const char* names[4] = {"erase", "program", "verify", "pv"};
    for (int i = 0; i < 4; ++i) {
        state.counters[std::string(names[i]) + "_s"] = modeled[i] / 1e9;
        state.counters[std::string(names[i]) + "_floor_s"] = floors[i] / 1e9;
        state.counters[std::string(names[i]) + "_ratio"] = modeled[i] / floors[i];
    }
    state.counters["verify_in_program"] = skipped ? 1 : 0;
}

constexpr char kSkip[] = "Bad block handling type = 1\n";
constexpr char kSkipVap[] = "Bad block handling type = 1\nVerify After Programming = 1\n";

void BM_Job_Standard(benchmark::State& state) { Run(state, "0x0010", kSkip); }
void BM_Job_Accelerated(benchmark::State& state) { Run(state, "0xF110:4", kSkip); }
void BM_Job_Accelerated_VerifyAfterProgramming(benchmark::State& state) {
    Run(state, "0xF110:4", kSkipVap);
}

// The peak resident size of a whole-device job that reads every socket back,
// measured on a process that runs that job alone.
void BM_Job_PeakMemory(benchmark::State& state) {
    const uint32_t blocks = uint32_t(state.range(0));
    TempFile image(nandprog::GeneratedImage(blocks, 1));
    nandprog::Job job;
    if (!Prepare(state,
                 {"--image", image.path, "--fpga", "0xF110:4", "--read-socket", "all", "--ops",
                  "power-up,erase,program,read,power-down"},
                 job))
        return;
    job.image.clear();
    job.image.shrink_to_fit();  // the child reads it again, as nandprog does
    double peak_mb = 0;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            nandprog::Job j;
            nandprog::PrepareJob(job.opt, j);
            const auto r = nandprog::RunJob(j, [](const std::string&) {});
            std::_Exit(r.exit_code);
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the job failed");
            return;
        }
        peak_mb = double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
    }
    state.counters["peak_rss_MB"] = peak_mb;
    state.counters["devices_MB"] = 4.0 * double(nandprog::kDeviceBytes) / (1024.0 * 1024.0);
    state.counters["image_MB"] = double(blocks) * nandprog::kBlockBytes / (1024.0 * 1024.0);
    std::printf(
        "peak resident size of a %u-block job reading all four sockets: %.0f MB "
        "(the four devices: %.0f MB, the image: %.0f MB)\n",
        blocks, peak_mb, 4.0 * double(nandprog::kDeviceBytes) / (1024.0 * 1024.0),
        double(blocks) * nandprog::kBlockBytes / (1024.0 * 1024.0));
}

// 24 blocks: the default job's image; 2008: the whole device through Skip.
BENCHMARK(BM_Job_Standard)->Arg(24)->Arg(2008)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Job_Accelerated)->Arg(24)->Arg(2008)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Job_Accelerated_VerifyAfterProgramming)
    ->Arg(24)
    ->Arg(2008)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Job_PeakMemory)->Arg(2008)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// ---- speed: each operation's modeled time against its wall time ----------

namespace {

// One job on fresh devices with every operation; each operation's modeled
// time beside the wall time it took (the job measures both around each
// operation), their ratio "times real time", and the same for the whole job
// as nandprog reports it (modeled device time over the job's wall time,
// reading the image and power-up included).
void RunRealTime(benchmark::State& state, const char* fpga) {
    const uint32_t blocks = uint32_t(state.range(0));
    TempFile image(nandprog::GeneratedImage(blocks, 1));
    nandprog::Job job;
    if (!Prepare(state,
                 {"--image", image.path, "--fpga", fpga, "--ops",
                  "power-up,erase,blank-check,program,verify,power-down"},
                 job))
        return;
    const std::pair<nandprog::Op, const char*> ops[] = {{nandprog::Op::kErase, "erase"},
                                                        {nandprog::Op::kBlankCheck, "blank"},
                                                        {nandprog::Op::kProgram, "program"},
                                                        {nandprog::Op::kVerify, "verify"}};
    double wall[4] = {}, modeled[4] = {}, job_wall = 0, job_modeled = 0;
    for (auto _ : state) {
        const nandprog::JobResult r = nandprog::RunJob(job, [](const std::string&) {});
        if (r.exit_code != 0) {
            state.SkipWithError(("the job failed: " + r.error).c_str());
            return;
        }
        for (int i = 0; i < 4; ++i) {
            for (const auto& [op, ns] : r.op_ns)
                if (op == ops[i].first) modeled[i] += double(ns);
            for (const auto& [op, ns] : r.op_wall_ns)
                if (op == ops[i].first) wall[i] += double(ns);
        }
        job_wall += double(r.wall_ns);
        job_modeled += double(r.device_ns);
    }
    const double n = double(state.iterations());
    for (int i = 0; i < 4; ++i) {
        const std::string name = ops[i].second;
        state.counters[name + "_modeled_s"] = modeled[i] / n / 1e9;
        state.counters[name + "_wall_s"] = wall[i] / n / 1e9;
        state.counters[name + "_x_real_time"] = modeled[i] / std::max(wall[i], 1.0);
    }
    state.counters["job_modeled_s"] = job_modeled / n / 1e9;
    state.counters["job_wall_s"] = job_wall / n / 1e9;
    state.counters["job_x_real_time"] = job_modeled / std::max(job_wall, 1.0);
}

void BM_JobRealTime_Standard(benchmark::State& state) { RunRealTime(state, "0x0010"); }
void BM_JobRealTime_Accelerated(benchmark::State& state) { RunRealTime(state, "0xF110"); }

BENCHMARK(BM_JobRealTime_Standard)->Arg(2008)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_JobRealTime_Accelerated)->Arg(2008)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
