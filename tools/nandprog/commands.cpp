// The commands of nandprog, `nandprog help`, `nandprog --version`.
#include "commands.h"

#include <cstdio>
#include <cstring>

#include "args.h"
#include "host/module.h"
#include "job.h"
#include "lm_alg.h"

namespace nandprog {

namespace {

constexpr char kVersion[] = "1.0";

const char kHelpUsage[] =
    "usage: nandprog help [COMMAND]\n"
    "\n"
    "  Shows the usage of COMMAND, or the list of commands.\n";

int CmdHelp(const std::vector<std::string>& args);

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"run", "run a job (default: the built-in job on four fresh devices)", kRunUsage, CmdRun},
        {"scan", "power up a devices directory, check the IDs, list the bad blocks", kScanUsage,
         CmdScan},
        {"devices", "create and inspect a devices directory", kDevicesUsage, CmdDevices},
        {"schemes", "list the registered bad-block schemes", kSchemesUsage, CmdSchemes},
        {"info", "start the module, do the handshake, show its identity and device", kInfoUsage,
         CmdInfo},
        {"help", "show a command's usage", kHelpUsage, CmdHelp},
    };
    return kCommands;
}

namespace {

std::string TopUsage() {
    std::string t = "usage: nandprog COMMAND [options]\n       nandprog --version\n\ncommands:\n";
    for (const auto& c : Commands()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-9s %s\n", c.name, c.summary);
        t += line;
    }
    return t + "\nnandprog help COMMAND, or nandprog COMMAND --help, shows a command's options.\n";
}

const Command* FindCommand(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

int CmdHelp(const std::vector<std::string>& args) {
    ParsedArgs p;
    if (auto err = ParseArgs(args, {}, p); !err.empty()) return BadInput("help", err);
    if (p.help) return PrintUsage(kHelpUsage);
    if (p.positional.empty()) return PrintUsage(TopUsage().c_str());
    if (p.positional.size() > 1) return BadInput("help", "help takes one command");
    const Command* c = FindCommand(p.positional[0]);
    if (!c) return BadInput("help", "unknown command '" + p.positional[0] + "'");
    return PrintUsage(c->usage);
}

int Version() {
    const auto cfg = sim::ParseConfigBlock(lm_configuration, sizeof lm_configuration);
    auto it = cfg.find("OSE_LM_IDENTITY");
    std::printf("nandprog %s, module %s\n", kVersion, it == cfg.end() ? "?" : it->second.c_str());
    return 0;
}

}  // namespace

int Main(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(TopUsage().c_str(), stderr);
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "--version")
        return args.size() == 1 ? Version() : BadInput("--version", "takes no arguments");
    if (cmd == "-h" || cmd == "--help") return PrintUsage(TopUsage().c_str());
    const Command* c = FindCommand(cmd);
    if (!c) {
        std::fprintf(stderr, "nandprog: unknown command '%s' (nandprog help lists them)\n",
                     OneLine(cmd).c_str());
        return 2;
    }
    return c->run(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace nandprog
