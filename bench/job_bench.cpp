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
//
// BM_DevicesDir_AgainstDisk loads a devices directory of four whole devices
// (every page written) as a job does and saves it again, beside what the
// disk itself takes for the same 1.1 GB: one plain file written with large
// writes and synced, then read back. It prints both and their ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "sim/board.h"
#include "sim/devices_dir.h"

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

// ---- the devices directory against the disk --------------------------------

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A directory that lives for the benchmark only.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/nandprog_devio_bench.XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~TempDir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The buffer the plain copy and the making of the device files go through:
// page-aligned, as the kernel copies fastest into and out of such a buffer,
// and filled with bytes no page of which is all 0xFF, so that every page of
// a device loaded from them is stored.
struct PatternBuffer {
    std::unique_ptr<uint8_t, decltype(&std::free)> mem;
    size_t len;
    explicit PatternBuffer(size_t bytes)
        : mem(static_cast<uint8_t*>(std::aligned_alloc(4096, bytes)), &std::free), len(bytes) {
        uint32_t x = 0x2545F491u;
        for (size_t i = 0; mem && i < len; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            mem.get()[i] = uint8_t(x);
        }
    }
    uint8_t* data() const { return mem.get(); }
    size_t size() const { return len; }
};

bool WriteAll(int fd, const uint8_t* p, size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

constexpr size_t kCopyChunk = size_t(8) << 20;

// What the disk itself needs for the bytes: a plain file of that size written
// with large writes and synced, then read back with large reads into one
// buffer. Both are in seconds; negative when the file cannot be made.
std::pair<double, double> PlainCopy(const std::string& path, uint64_t bytes,
                                    const PatternBuffer& buf) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return {-1, -1};
    const auto t0 = Clock::now();
    bool ok = true;
    for (uint64_t put = 0; ok && put < bytes; put += buf.size())
        ok = WriteAll(out, buf.data(), size_t(std::min<uint64_t>(buf.size(), bytes - put)));
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    const double write_s = Since(t0);
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!ok || in < 0) return {-1, -1};
    const auto t1 = Clock::now();
    uint64_t got = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += uint64_t(n);
    }
    const double read_s = Since(t1);
    ::close(in);
    ::unlink(path.c_str());
    return got == bytes ? std::pair{write_s, read_s} : std::pair{-1.0, -1.0};
}

// A process of its own loads the devices directory as nandprog does (a fresh
// board on it), changes a page of every device and saves it; it hands the two
// wall times back through a pipe. A process of its own, because a job's
// devices start in memory the process has not touched yet.
std::pair<double, double> LoadAndSave(const std::string& dir) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        double t[2] = {-1, -1};
        try {
            sim::BoardConfig cfg;
            cfg.devices_dir = dir;
            const auto t0 = Clock::now();
            sim::Board board(cfg);
            t[0] = Since(t0);
            for (int n = 0; n < 4; ++n) {
                auto page = board.device(n).RawPage(7, 3);
                page[0] ^= 0x0101;
                board.device(n).SetRawPage(7, 3, page);
            }
            const auto t1 = Clock::now();
            board.Save();
            t[1] = Since(t1);
        } catch (...) {
        }
        const bool sent = WriteAll(fds[1], reinterpret_cast<const uint8_t*>(t), sizeof t);
        std::_Exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    double t[2] = {-1, -1};
    const ssize_t n = pid > 0 ? ::read(fds[0], t, sizeof t) : -1;
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (n != ssize_t(sizeof t) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
    return {t[0], t[1]};
}

// The four device files of a devices directory, every page written, loaded
// and saved as a job does, beside a plain copy of the same 1.1 GB on the same
// file system. Each figure is the best of the iterations, so that another
// process's burst of work does not decide the ratio.
void BM_DevicesDir_AgainstDisk(benchmark::State& state) {
    TempDir dir;
    if (dir.path.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const uint64_t file_bytes = nandprog::kDeviceBytes;
    const PatternBuffer buf(kCopyChunk);
    if (!buf.data()) {
        state.SkipWithError("no buffer");
        return;
    }
    // The files are made here as plain bytes, so that this process never
    // holds a device and the loading process starts as nandprog does.
    for (int dut = 0; dut < 4; ++dut) {
        const std::string path = sim::DeviceFilePath(dir.path, dut);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        for (uint64_t put = 0; ok && put < file_bytes; put += buf.size())
            ok = WriteAll(fd, buf.data(), size_t(std::min<uint64_t>(buf.size(), file_bytes - put)));
        if (fd >= 0) ::close(fd);
        if (!ok) {
            state.SkipWithError("cannot write the device files");
            return;
        }
    }
    double load = 1e9, save = 1e9, disk_write = 1e9, disk_read = 1e9;
    for (auto _ : state) {
        const auto [l, s] = LoadAndSave(dir.path);
        const auto [w, r] = PlainCopy(dir.path + "/plain.bin", 4 * file_bytes, buf);
        if (l < 0 || w < 0) {
            state.SkipWithError("the devices directory or the plain copy failed");
            return;
        }
        load = std::min(load, l);
        save = std::min(save, s);
        disk_write = std::min(disk_write, w);
        disk_read = std::min(disk_read, r);
    }
    state.counters["load_s"] = load;
    state.counters["load_disk_s"] = disk_read;
    state.counters["load_ratio"] = load / disk_read;
    state.counters["save_s"] = save;
    state.counters["save_disk_s"] = disk_write;
    state.counters["save_ratio"] = save / disk_write;
    std::printf(
        "devices directory (4 x %llu bytes): load %.3f s, the disk's read %.3f s (%.2f x); "
        "save %.3f s, the disk's write + fsync %.3f s (%.2f x)\n",
        static_cast<unsigned long long>(file_bytes), load, disk_read, load / disk_read, save,
        disk_write, save / disk_write);
}

BENCHMARK(BM_DevicesDir_AgainstDisk)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
