// nandprog scan: a job of power up, ID check and power down on a devices
// directory, with run's set-up and checks; it prints the event log and, per
// socket, the ID result and the bad blocks found, and writes the device files
// only when the scan changed a device.
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "job.h"

namespace nandprog {

const char kScanUsage[] =
    "usage: nandprog scan --devices DIR [--features FILE] [--image FILE]\n"
    "                     [--fpga VERSION[:REV]] [--blocks N] [--host-flags LIST] [--log FILE]\n"
    "\n"
    "  Powers up the four devices of DIR, checks their IDs, reads the bad blocks\n"
    "  and powers down; prints the event log and, per socket, the ID result and\n"
    "  the bad blocks found. The device files are written only when the scan\n"
    "  changed a device. Exit 0 when every socket passes, 1 when one fails, 2 bad\n"
    "  input.\n"
    "  --features  special features, as for run (\"Bad block handling type\"\n"
    "              defaults to 1, Skip); with \"bad block detection\" = 1 a scheme\n"
    "              that keeps tables reads the bad blocks from them\n"
    "  --image     the image, as for run, for schemes that read it when they start\n"
    "  --fpga      the FPGA variant (default 0x0010; 0xF110 at revision REV, default 6)\n"
    "  --blocks    devices of N blocks, as made by 'nandprog devices create --blocks N'\n"
    "  --host-flags, --log  as for run\n"
    "Numbers are decimal or 0x-hex; options take --name value or --name=value.\n";

namespace {

// "ID pass, PASS; bad blocks (2): 3, 7"
std::string SocketLine(const SocketResult& s) {
    std::string line = s.dev_op == "ID_CHECK" ? "ID FAIL, " : "ID pass, ";
    if (!s.failed) {
        line += "PASS";
    } else {
        char b[64];
        std::snprintf(b, sizeof b, " at address 0x%08X", unsigned(s.address));
        line += "FAIL " + (s.dev_op.empty() ? std::string(OpName(s.op)) : s.dev_op) +
                (s.has_address ? b : "");
    }
    line += "; bad blocks (" + std::to_string(s.bad_blocks.size()) + ")";
    for (size_t k = 0; k < s.bad_blocks.size(); ++k)
        line += (k ? ", " : ": ") + std::to_string(s.bad_blocks[k]);
    return line;
}

}  // namespace

int CmdScan(const std::vector<std::string>& args) {
    JobOptions opt;
    if (auto err = ParseScanArgs(args, opt); !err.empty()) return BadInput("scan", err);
    if (opt.help) return PrintUsage(kScanUsage);
    Job job;
    if (auto err = PrepareJob(opt, job); !err.empty()) return BadInput("scan", err);
    std::printf("event log:\n");
    JobResult r = RunWithLog(job, [](const std::string& line) {
        if (line.compare(0, 7, "debug: ") != 0) std::printf("  %s\n", OneLine(line).c_str());
    });
    std::fflush(stdout);
    if (r.exit_code == 2) return BadInput("scan", r.error);
    if (!r.ran) {
        std::fprintf(stderr, "nandprog scan: %s\n", OneLine(r.error).c_str());
        return r.exit_code;
    }
    std::printf("sockets:\n");
    for (int socket = 1; socket <= 4; ++socket)
        std::printf("  socket %d: %s\n", socket, SocketLine(r.sockets[size_t(socket - 1)]).c_str());
    PrintFailures("scan", r);
    if (r.devices_saved)
        std::printf("devices: the scan changed them; the device files are written\n");
    else
        std::printf("devices: unchanged; no device file written\n");
    PrintWarnings("scan", r);
    return r.exit_code;
}

}  // namespace nandprog
