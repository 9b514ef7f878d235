// nandprog run: one job on four simulated devices, quiet but for the result
// table; the event log goes to a file (--log) or to the screen (-v).
#include <cstdio>
#include <mutex>
#include <string>

#include "args.h"
#include "commands.h"
#include "job.h"
#include "sim/safe_file.h"

namespace nandprog {

// Kept by hand: options come from kRunOptions, the default order of operations from kOps and the
// generated image's size from kDefaultImageBlocks, so a change to one of them needs a change here.
const char kRunUsage[] =
    "usage: nandprog run [JOBFILE] [--features FILE] [--image FILE] [--devices DIR]\n"
    "                    [--fpga VERSION[:REV]] [--ops LIST] [--read-socket S] [--read-to FILE]\n"
    "                    [--seed N] [--host-flags LIST] [--log FILE] [-v]\n"
    "\n"
    "  --features FILE   special features, one 'name = value' a line, the value a\n"
    "                    number or a \"text\" (default:\n"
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
    "  --host-flags LIST host flags the module may ask for: word-order, or none\n"
    "                    (default none)\n"
    "  --log FILE        the event log, with the module's debug output\n"
    "  -v                the event log on the screen\n"
    "  --job FILE        options from a file, one 'option = value' a line (names as\n"
    "                    above without the dashes; paths relative to the file); a\n"
    "                    first argument that is no option is a job file too\n"
    "\n"
    "Numbers are decimal or 0x-hex; options take --name value or --name=value.\n"
    "Exit status: 0 every socket passed, 1 a socket or the job failed, 2 bad input\n"
    "(nothing written).\n";

namespace {

// Text for one table cell: "-" when the bad blocks are not known, which differs from "0" for a
// device known to have none.
std::string BadBlocksText(const SocketResult& s) {
    if (!s.bad_known) return "-";
    std::string t = std::to_string(s.bad_blocks.size());
    // Six blocks are listed in full, but seven or more show the first five and "...", so the cell
    // stays short: eight blocks starting 3, 9, 20, 41, 77 give "8: 3 9 20 41 77 ...".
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
        // The dash stays for a socket that passed, and for a failure that has no device address.
        char addr[16] = "-";
        if (s.failed && s.has_address) std::snprintf(addr, sizeof addr, "0x%08X", s.address);
        std::printf("%-7d %-7s %-12s %-10s %-22s %.3f s\n", i + 1, s.failed ? "FAIL" : "PASS",
                    s.failed ? OpName(s.op) : "-", addr, BadBlocksText(s).c_str(),
                    double(s.device_ns) / 1e9);
    }
}

void PrintSummary(const Job& job, const JobResult& r) {
    const JobOptions& opt = job.opt;
    std::string image = "no image";
    // An empty image gets this far only when the job needs none, or when it reads back to a file
    // with nothing to compare; PrepareJob refuses a read with neither image nor file.
    if (!job.image.empty()) {
        image = "image " + std::to_string(job.image_blocks) + " blocks (" +
                std::to_string(job.image_bytes) + " bytes" +
                (job.image_generated ? ", generated from seed " + std::to_string(opt.seed)
                                     : ", " + opt.image_path) +
                ")";
    }
    char fpga[24];
    // Only 0xF110 has a revision to show; ParseFpga stores 0 for the others.
    if (opt.fpga_version == 0xF110)
        std::snprintf(fpga, sizeof fpga, "0x%04X:%u", opt.fpga_version, opt.fpga_revision);
    else
        std::snprintf(fpga, sizeof fpga, "0x%04X", opt.fpga_version);
    // The temporary strings behind these c_str() calls live until the end of the whole statement,
    // so the pointers hold while printf runs. Storing one of them in a variable first would leave
    // it dangling.
    std::printf("scheme %s, %s, FPGA %s\n",
                r.scheme.empty() ? "?" : ("\"" + OneLine(r.scheme) + "\"").c_str(),
                OneLine(image).c_str(), fpga);
    std::printf("modeled device time %.3f s, wall time %.3f s\n", double(r.device_ns) / 1e9,
                double(r.wall_ns) / 1e9);
    if (r.verified_while_programming)
        std::printf(
            "verify: every page compared while programming (Verify After Programming = "
            "1); no separate verify\n");
    if (!r.unplaced.empty()) std::printf("warning: %s\n", UnplacedWarning(r.unplaced).c_str());
    // The blocks the scheme places nowhere are not read (they stand erased
    // in a read-back file).
    const std::string left_out = r.read_left_out
                                     ? " (" + std::to_string(r.read_left_out) + " image block" +
                                           (r.read_left_out == 1 ? "" : "s") +
                                           " left out: the scheme places no device block for them)"
                                     : "";
    for (int socket = 1; socket <= 4; ++socket) {
        const SocketResult& s = r.sockets[size_t(socket - 1)];
        if (!s.read_done) continue;
        std::printf("socket %d read back", socket);
        if (s.read_written) std::printf(" to %s", OneLine(ReadBackPath(opt, socket)).c_str());
        // With no image there is nothing to compare, so the line ends after the file name and the
        // note on left-out blocks.
        if (job.image.empty())
            std::printf("%s\n", left_out.c_str());
        else if (s.read_equal)
            std::printf(": equal to the image%s\n", left_out.c_str());
        else
            std::printf(": differs from the image in %u page%s, the first block %u page %u%s\n",
                        s.read_pages_differ, s.read_pages_differ == 1 ? "" : "s",
                        s.read_first_block, s.read_first_page, left_out.c_str());
    }
}

}  // namespace

// Under the table: one line a failed socket, with the operation, the device
// address and the module's reason; the job's own error, and how many sockets
// failed, on standard error.
void PrintFailures(const char* command, const JobResult& r) {
    int failed = 0;
    std::string which;
    // Starts true when the job has no error of its own, so that nothing is printed for it below.
    bool error_told = r.error.empty();
    for (int i = 0; i < 4; ++i) {
        const SocketResult& s = r.sockets[size_t(i)];
        if (!s.failed) continue;
        // The old value of failed decides the separator, so sockets 2 and 4 give "2, 4" and a
        // count of 2.
        which += (failed++ ? ", " : "") + std::to_string(i + 1);
        char addr[40] = "";
        if (s.has_address) std::snprintf(addr, sizeof addr, " at device address 0x%X", s.address);
        // A failure without a reason shows the name of the device operation instead.
        std::printf("socket %d failed in %s%s: %s\n", i + 1, OpName(s.op), addr,
                    OneLine(s.reason.empty() ? s.dev_op : s.reason).c_str());
        // The job's error often may repeat a socket's reason; once that has been printed, the
        // error is not told again on standard error. An empty reason is left out because find
        // would match it in any text.
        if (!s.reason.empty() && r.error.find(s.reason) != std::string::npos) error_told = true;
    }
    // Standard output may be buffered; flushing it first keeps these lines after the table when
    // both streams go to the same place.
    std::fflush(stdout);
    if (!error_told) std::fprintf(stderr, "nandprog %s: %s\n", command, OneLine(r.error).c_str());
    if (failed)
        std::fprintf(stderr, "nandprog %s: %d of 4 sockets failed (socket%s %s)\n", command, failed,
                     failed > 1 ? "s" : "", which.c_str());
}

void PrintWarnings(const char* command, const JobResult& r) {
    // CmdRun prints the summary to standard output just before this, so it has to be flushed again
    // to come ahead of the warnings.
    std::fflush(stdout);
    for (const auto& w : r.warnings)
        std::fprintf(stderr, "nandprog %s: warning: %s\n", command, OneLine(w).c_str());
}

JobResult RunWithLog(Job& job, const std::function<void(const std::string&)>& echo) {
    // The log is written beside its place and put there at the end of a job
    // that ran, so that a job refused for its input leaves an old log as it
    // was; a job killed leaves it whole too, its own lines so far in the
    // temporary file. A log that cannot be written fails the job, and the
    // old one stays.
    sim::PendingFile logf;
    JobResult r;
    if (!job.opt.log_path.empty())
        if (auto err = logf.Open(job.opt.log_path); !err.empty()) {
            // The job is not started when its log cannot be opened, so no device has been touched
            // by then.
            r.exit_code = 1;
            r.error = err;
            return r;
        }
    std::mutex mu;  // the module's process writes debug output too
    std::string log_error;
    // The lambda holds references to mu, log_error and logf, all local here, so RunJob must be
    // done with it when it returns.
    auto log = [&](const std::string& line) {
        // The lock covers the file, log_error and echo together, so lines from different threads
        // do not mix and echo needs no lock of its own. It must not call log in turn, as the mutex
        // is not recursive.
        std::lock_guard<std::mutex> lk(mu);
        // After the first failed write nothing more goes to the file, and that first error is the
        // one kept. Lines still reach echo, and the job runs on.
        if (logf.is_open() && log_error.empty())
            log_error = logf.Write((line + "\n").data(), line.size() + 1);
        echo(line);
    };
    r = RunJob(job, log);
    // Exit code 2 means the input was refused, so the new log is dropped and the old one stays.
    if (r.exit_code == 2) {
        logf.Discard();
        return r;
    }
    // Commit is skipped after a failed write, so a log with lines missing does not replace the old
    // one.
    if (log_error.empty() && logf.is_open()) log_error = logf.Commit();
    if (!log_error.empty()) {
        // The job's own error comes first and is not overwritten, but a log failure sets the exit
        // code to 1 even when each socket passed.
        if (r.error.empty()) r.error = log_error;
        r.exit_code = 1;
    }
    return r;
}

int CmdRun(const std::vector<std::string>& args) {
    JobOptions opt;
    // Errors come before help, so a bad option next to the help option is still reported as bad
    // input.
    if (auto err = ParseRunArgs(args, opt); !err.empty()) return BadInput("run", err);
    if (opt.help) return PrintUsage(kRunUsage);
    Job job;
    if (auto err = PrepareJob(opt, job); !err.empty()) return BadInput("run", err);
    JobResult r = RunWithLog(job, [&](const std::string& line) {
        // Lines starting with "debug: " are kept off the screen even with -v; they go only to the
        // log file, which RunWithLog writes before calling this.
        if (opt.verbose && line.compare(0, 7, "debug: ") != 0)
            std::printf("%s\n", OneLine(line).c_str());
    });
    std::fflush(stdout);
    // RunJob can refuse input that PrepareJob let through; it is reported in the same way as a bad
    // option.
    if (r.exit_code == 2) return BadInput("run", r.error);
    // A job that did not run has no socket results, so the table and summary are skipped and only
    // the error is printed.
    if (!r.ran) {
        std::fprintf(stderr, "nandprog run: %s\n", OneLine(r.error).c_str());
        return r.exit_code;
    }
    PrintTable(r);
    PrintFailures("run", r);
    PrintSummary(job, r);
    PrintWarnings("run", r);
    return r.exit_code;
}

}  // namespace nandprog
