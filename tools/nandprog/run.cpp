// nandprog run: one job on four simulated devices, quiet but for the result
// table; the event log goes to a file (--log) or to the screen (-v).
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"
#include "job.h"

namespace nandprog {

namespace {

const char kUsage[] =
    "usage: nandprog run [JOBFILE] [--features FILE] [--image FILE] [--devices DIR]\n"
    "                    [--fpga VERSION[:REV]] [--ops LIST] [--read-socket S] [--read-to FILE]\n"
    "                    [--seed N] [--log FILE] [-v]\n"
    "\n"
    "  --features FILE   special features, one 'name = value' a line (default:\n"
    "                    Bad block handling type = 1, scheme Skip)\n"
    "  --image FILE      the image: pages of 1024 + 32 words, each word upper byte\n"
    "                    first; the last block is padded with 0xFF (default: a\n"
    "                    generated image of 24 blocks)\n"
    "  --devices DIR     the devices directory (socket1.nand .. socket4.nand; a missing\n"
    "                    file is a fresh device); default: fresh devices with a few\n"
    "                    factory bad blocks in a temporary directory, removed at the end\n"
    "  --fpga V[:R]      0x0010 standard (default), 0xF019 16-bit TSOP,\n"
    "                    0xF110[:2-6] accelerated (default revision 6)\n"
    "  --ops LIST        operations in order, comma-separated: power-up, id-check,\n"
    "                    erase, blank-check, program, verify, read, power-down\n"
    "                    (default: all of them)\n"
    "  --read-socket S   the sockets read back: 1-4, a list such as 1,3, or all\n"
    "                    (default all); each read-back is compared with the image\n"
    "  --read-to FILE    where the read-back image goes (as long as the image); with\n"
    "                    several sockets FILE.socketN\n"
    "  --seed N          seed of the generated image and the default devices' bad blocks\n"
    "  --log FILE        the event log, with the module's debug output\n"
    "  -v                the event log on the screen\n"
    "  --job FILE        options from a file, one 'option = value' a line (names as\n"
    "                    above without the dashes; paths relative to the file); a\n"
    "                    first argument that is no option is a job file too\n"
    "\n"
    "Numbers are decimal or 0x-hex. Exit status: 0 every socket passed, 1 a socket\n"
    "or the job failed, 2 bad input (nothing written).\n";

std::string BadBlocksText(const SocketResult& s) {
    if (!s.bad_known) return "-";
    std::string t = std::to_string(s.bad_blocks.size());
    const size_t shown = s.bad_blocks.size() <= 6 ? s.bad_blocks.size() : 5;
    for (size_t i = 0; i < shown; ++i) t += (i ? " " : ": ") + std::to_string(s.bad_blocks[i]);
    if (shown < s.bad_blocks.size()) t += " ...";
    return t;
}

void PrintTable(const JobResult& r) {
    std::printf("%-7s %-7s %-12s %-10s %-22s %s\n", "socket", "result", "failed at", "address",
                "initial bad blocks", "device time");
    for (int i = 0; i < 4; ++i) {
        const SocketResult& s = r.sockets[size_t(i)];
        char addr[16] = "-";
        if (s.failed && s.has_address) std::snprintf(addr, sizeof addr, "0x%08X", s.address);
        std::printf("%-7d %-7s %-12s %-10s %-22s %.3f s\n", i + 1, s.failed ? "FAIL" : "PASS",
                    s.failed ? OpName(s.op) : "-", addr, BadBlocksText(s).c_str(),
                    double(s.device_ns) / 1e9);
    }
}

}  // namespace

int CmdRun(const std::vector<std::string>& args) {
    JobOptions opt;
    if (auto err = ParseRunArgs(args, opt); !err.empty()) {
        std::fprintf(stderr, "nandprog run: %s\n", err.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Job job;
    if (auto err = PrepareJob(opt, job); !err.empty()) {
        std::fprintf(stderr, "nandprog run: %s\n", err.c_str());
        return 2;
    }

    FILE* logf = nullptr;
    if (!opt.log_path.empty()) {
        logf = std::fopen(opt.log_path.c_str(), "w");
        if (!logf) {
            std::fprintf(stderr, "nandprog run: cannot write log %s\n", opt.log_path.c_str());
            return 2;
        }
        // Whole lines as they come, so a job that dies leaves its log so far.
        std::setvbuf(logf, nullptr, _IOLBF, 1 << 16);
    }
    std::mutex mu;  // the module's process writes debug output too
    auto log = [&](const std::string& line) {
        std::lock_guard<std::mutex> lk(mu);
        if (logf) std::fprintf(logf, "%s\n", line.c_str());
        if (opt.verbose && line.compare(0, 7, "debug: ") != 0) std::printf("%s\n", line.c_str());
    };

    const JobResult r = RunJob(job, log);
    if (logf) std::fclose(logf);
    std::fflush(stdout);

    if (r.exit_code == 2) {
        std::fprintf(stderr, "nandprog run: %s\n", r.error.c_str());
        return 2;
    }
    PrintTable(r);
    std::string image = "no image";
    if (!job.image.empty()) {
        image = "image " + std::to_string(job.image_blocks) + " blocks (" +
                std::to_string(job.image_bytes) + " bytes" +
                (job.image_generated ? ", generated from seed " + std::to_string(opt.seed)
                                     : ", " + opt.image_path) +
                ")";
    }
    char fpga[24];
    if (opt.fpga_version == 0xF110)
        std::snprintf(fpga, sizeof fpga, "0x%04X:%u", opt.fpga_version, opt.fpga_revision);
    else
        std::snprintf(fpga, sizeof fpga, "0x%04X", opt.fpga_version);
    std::printf("scheme %s, %s, FPGA %s\n",
                r.scheme.empty() ? "?" : ("\"" + r.scheme + "\"").c_str(), image.c_str(), fpga);
    std::printf("modeled device time %.3f s, wall time %.3f s\n", double(r.device_ns) / 1e9,
                double(r.wall_ns) / 1e9);
    for (int socket = 1; socket <= 4; ++socket) {
        const SocketResult& s = r.sockets[size_t(socket - 1)];
        if (!s.read_done) continue;
        std::printf("socket %d read back", socket);
        if (s.read_written) std::printf(" to %s", ReadBackPath(opt, socket).c_str());
        if (job.image.empty())
            std::printf("\n");
        else if (s.read_equal)
            std::printf(": equal to the image\n");
        else
            std::printf(": differs from the image at byte %llu\n",
                        static_cast<unsigned long long>(s.read_differs_at));
    }
    if (!r.error.empty()) std::fprintf(stderr, "nandprog run: %s\n", r.error.c_str());
    int failed = 0;
    std::string which;
    for (int i = 0; i < 4; ++i)
        if (r.sockets[size_t(i)].failed) {
            which += (failed++ ? ", " : "") + std::to_string(i + 1);
        }
    if (failed)
        std::fprintf(stderr, "nandprog run: %d of 4 sockets failed (socket%s %s)\n", failed,
                     failed > 1 ? "s" : "", which.c_str());
    return r.exit_code;
}

}  // namespace nandprog
