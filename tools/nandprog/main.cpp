// nandprog: the command-line host. It plays the programmer firmware's part
// for a user: loads the module, does the handshake and runs jobs on simulated
// devices.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "job.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: nandprog <command> [options]\n"
                 "\n"
                 "commands:\n"
                 "  run       run a job (default: the built-in job on four fresh devices)\n"
                 "  schemes   list the registered bad-block schemes\n"
                 "  devices   create and inspect a devices directory\n"
                 "  info      start the module, do the handshake, show its identity and device\n"
                 "  scan      power up a devices directory, check the IDs, list the bad blocks\n"
                 "\n"
                 "nandprog run --help and nandprog devices --help show their options.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "info") return nandprog::CmdInfo(args);
    if (cmd == "schemes") return nandprog::CmdSchemes(args);
    if (cmd == "devices") return nandprog::CmdDevices(args);
    if (cmd == "run") return nandprog::CmdRun(args);
    if (cmd == "scan") return nandprog::CmdScan(args);
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "nandprog: unknown command '%s'\n", nandprog::OneLine(cmd).c_str());
    usage(stderr);
    return 2;
}
