// nandprog devices: makes and inspects a devices directory, the simulated
// devices a job runs on (one raw dump a socket, socket1.nand .. socket4.nand).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "job.h"
#include "nand/nand_device.h"
#include "sim/devices_dir.h"

namespace nandprog {

namespace {

using sim::nand::Device;

const char kUsage[] =
    "usage: nandprog devices create DIR [--bad SOCKETS:BLOCKS]... [--random N] [--seed S]\n"
    "                               [--force] [--blocks N]\n"
    "       nandprog devices show DIR [--blocks N]\n"
    "       nandprog devices dump DIR --socket S --block B --page P [--blocks N]\n"
    "\n"
    "  create   four fresh devices (all 0xFF), with factory bad blocks: --bad 1:17,300\n"
    "           marks blocks 17 and 300 of socket 1 (SOCKETS: 1-4, a list such as 1,3,\n"
    "           or all); --random N marks N blocks of each socket chosen from --seed S\n"
    "           (default 1). An existing device file is replaced only with --force.\n"
    "  show     each socket's bad blocks and how many pages hold data\n"
    "  dump     one page (1024 + 32 words) in hex\n"
    "  --blocks a smaller device of N blocks (default 2048); every command on the\n"
    "           directory must give the same\n"
    "Numbers are decimal or 0x-hex.\n";

int Bad(const std::string& what) {
    std::fprintf(stderr, "nandprog devices: %s\n", OneLine(what).c_str());
    return 2;
}

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

struct Options {
    std::vector<std::string> positional;
    std::vector<std::string> bad;
    uint32_t random = 0, seed = 1, blocks = sim::nand::kBlocks;
    uint32_t socket = 0, block = 0, page = 0;
    bool has_socket = false, has_block = false, has_page = false, force = false;
};

// Returns an empty string or the problem.
std::string Parse(const std::vector<std::string>& args, size_t from, Options& o) {
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](uint32_t& v, bool* seen = nullptr) -> std::string {
            if (i + 1 >= args.size()) return a + " needs a value";
            if (!ParseNumber(args[++i], v)) return "bad number '" + args[i] + "' for " + a;
            if (seen) *seen = true;
            return "";
        };
        std::string err;
        if (a == "--bad") {
            if (i + 1 >= args.size()) return "--bad needs SOCKETS:BLOCKS";
            o.bad.push_back(args[++i]);
        } else if (a == "--random") {
            err = value(o.random);
        } else if (a == "--seed") {
            err = value(o.seed);
        } else if (a == "--blocks") {
            err = value(o.blocks);
            if (err.empty() && (o.blocks == 0 || o.blocks > sim::nand::kBlocks))
                err = "--blocks must be 1 to 2048";
        } else if (a == "--socket") {
            err = value(o.socket, &o.has_socket);
        } else if (a == "--block") {
            err = value(o.block, &o.has_block);
        } else if (a == "--page") {
            err = value(o.page, &o.has_page);
        } else if (a == "--force") {
            o.force = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else {
            o.positional.push_back(a);
        }
        if (!err.empty()) return err;
    }
    return "";
}

// "1:17,300", "1,3:5", "all:5" -> marks per DUT.
std::string ParseBad(const std::string& spec, uint32_t blocks, std::set<uint32_t> (&bad)[4]) {
    const size_t colon = spec.find(':');
    if (colon == std::string::npos) return "--bad '" + spec + "' is not SOCKETS:BLOCKS";
    std::vector<uint32_t> sockets;
    const std::string which = spec.substr(0, colon);
    if (which == "all") {
        sockets = {1, 2, 3, 4};
    } else {
        for (auto& s : Split(which, ',')) {
            uint32_t v = 0;
            if (!ParseNumber(s, v) || v < 1 || v > 4)
                return "--bad '" + spec + "': socket '" + s + "' is not 1 to 4";
            sockets.push_back(v);
        }
    }
    for (auto& b : Split(spec.substr(colon + 1), ',')) {
        uint32_t v = 0;
        if (!ParseNumber(b, v)) return "--bad '" + spec + "': '" + b + "' is not a block number";
        if (v >= blocks)
            return "--bad '" + spec + "': block " + b + " is past the last block (" +
                   std::to_string(blocks - 1) + ")";
        for (uint32_t s : sockets) bad[4 - s].insert(v);
    }
    return "";
}

int Create(const Options& o) {
    if (o.positional.size() != 1) return Bad("create takes one directory");
    if (o.has_socket || o.has_block || o.has_page)
        return Bad("create takes no --socket, --block or --page");
    const std::string& dir = o.positional[0];
    std::set<uint32_t> bad[4];
    for (auto& spec : o.bad)
        if (auto err = ParseBad(spec, o.blocks, bad); !err.empty()) return Bad(err);
    if (o.random >= o.blocks) return Bad("--random must leave good blocks (fewer than --blocks)");
    if (o.random) {
        // Block 0 is the one the maker guarantees good.
        std::mt19937 rng(o.seed);
        std::uniform_int_distribution<uint32_t> pick(1, o.blocks - 1);
        for (int n = 3; n >= 0; --n) {  // socket 1 first
            std::set<uint32_t> chosen;
            while (chosen.size() < std::min(o.random, o.blocks - 1)) chosen.insert(pick(rng));
            bad[n].insert(chosen.begin(), chosen.end());
        }
    }
    if (!Exists(dir) && ::mkdir(dir.c_str(), 0755) != 0)
        return Bad("cannot make directory " + dir + ": " + std::strerror(errno));
    for (int socket = 1; socket <= 4; ++socket) {
        const std::string path = sim::DeviceFilePath(dir, 4 - socket);
        if (Exists(path) && !o.force) return Bad(path + " already exists (--force replaces it)");
    }
    try {
        for (int socket = 1; socket <= 4; ++socket) {
            const int dut = 4 - socket;
            Device d(o.blocks);
            for (uint32_t b : bad[dut]) d.MarkFactoryBad(b);
            sim::SaveDeviceFile(sim::DeviceFilePath(dir, dut), d);
            std::printf("%s: %zu bad blocks\n", sim::SocketFileName(socket).c_str(),
                        bad[dut].size());
        }
    } catch (const std::exception& e) {
        return Bad(e.what());
    }
    return 0;
}

int Show(const Options& o) {
    if (o.positional.size() != 1) return Bad("show takes one directory");
    if (!o.bad.empty() || o.random || o.force || o.has_socket || o.has_block || o.has_page)
        return Bad("show takes only --blocks");
    const std::string& dir = o.positional[0];
    if (!Exists(dir)) return Bad("devices directory " + dir + " does not exist");
    for (int socket = 1; socket <= 4; ++socket) {
        const std::string path = sim::DeviceFilePath(dir, 4 - socket);
        if (!Exists(path)) {
            std::printf("socket %d: no device file (a fresh device)\n", socket);
            continue;
        }
        Device d(o.blocks);
        try {
            d.AdoptArray(sim::LoadDeviceFile(path, o.blocks));
        } catch (const std::exception& e) {
            return Bad(e.what());
        }
        std::vector<uint32_t> bad;
        for (uint32_t b = 0; b < d.blocks(); ++b)
            if (d.MarkedBad(b)) bad.push_back(b);
        std::printf("socket %d: %zu bad blocks", socket, bad.size());
        for (size_t i = 0; i < bad.size(); ++i) std::printf("%s%u", i ? " " : ": ", bad[i]);
        std::printf("; %u pages hold data\n", d.stored_pages());
    }
    return 0;
}

int Dump(const Options& o) {
    if (o.positional.size() != 1) return Bad("dump takes one directory");
    if (!o.has_socket || !o.has_block || !o.has_page)
        return Bad("dump needs --socket, --block and --page");
    if (o.socket < 1 || o.socket > 4) return Bad("--socket must be 1 to 4");
    if (o.block >= o.blocks)
        return Bad("--block " + std::to_string(o.block) + " is past the last block (" +
                   std::to_string(o.blocks - 1) + ")");
    if (o.page >= sim::nand::kPagesPerBlock) return Bad("--page must be 0 to 63");
    const std::string& dir = o.positional[0];
    const std::string path = sim::DeviceFilePath(dir, int(4 - o.socket));
    Device d(o.blocks);
    if (Exists(path)) {
        try {
            d.AdoptArray(sim::LoadDeviceFile(path, o.blocks));
        } catch (const std::exception& e) {
            return Bad(e.what());
        }
    } else if (!Exists(dir)) {
        return Bad("devices directory " + dir + " does not exist");
    }
    const auto words = d.RawPage(o.block, o.page);
    std::printf("socket %u block %u page %u (device address 0x%X)\n", o.socket, o.block, o.page,
                o.block << 12 | o.page);
    for (uint32_t i = 0; i < words.size(); i += 16) {
        std::printf("%s %04X:", i < sim::nand::kMainWords ? "main " : "spare", i);
        for (uint32_t k = i; k < i + 16 && k < words.size(); ++k) std::printf(" %04X", words[k]);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int CmdDevices(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (auto err = Parse(args, 1, o); !err.empty()) return Bad(err);
    if (args[0] == "create") return Create(o);
    if (args[0] == "show") return Show(o);
    if (args[0] == "dump") return Dump(o);
    return Bad("unknown subcommand '" + args[0] + "' (create, show or dump)");
}

}  // namespace nandprog
