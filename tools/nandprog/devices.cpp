// nandprog devices: makes and inspects a devices directory, the simulated
// devices a job runs on (one raw dump a socket, socket1.nand .. socket4.nand).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "files.h"
#include "job.h"
#include "nand/nand_device.h"
#include "sim/devices_dir.h"

namespace nandprog {

namespace {

using sim::nand::Device;

}  // namespace

const char kDevicesUsage[] =
    "usage: nandprog devices create DIR [--bad SOCKETS:BLOCKS[:spare|:pages]]... [--random N]\n"
    "                               [--seed S] [--force] [--blocks N]\n"
    "       nandprog devices show DIR [--blocks N]\n"
    "       nandprog devices dump DIR --socket S --block B --page P [--blocks N]\n"
    "\n"
    "  create   four fresh devices (all 0xFF), with factory bad blocks: --bad 1:17,300\n"
    "           marks blocks 17 and 300 of socket 1 (SOCKETS: 1-4, a list such as 1,3,\n"
    "           or all) with spare word 0 of page 0 zeroed; --bad 1:17:spare zeroes the\n"
    "           spare area of every page of the block, --bad 1:17:pages the whole of\n"
    "           pages 0 and 1; --random N marks N blocks of each socket chosen from\n"
    "           --seed S (default 1). An existing device file is replaced only with --force.\n"
    "  show     each socket's bad blocks and how many pages hold data\n"
    "  dump     one page (1024 + 32 words) in hex\n"
    "  DIR      the devices directory (or --devices DIR)\n"
    "  --blocks a smaller device of 2 to 2048 blocks (default 2048); every command on\n"
    "           the directory must give the same\n"
    "Numbers are decimal or 0x-hex; options take --name value or --name=value.\n";

namespace {

int Bad(const std::string& what) { return BadInput("devices", what); }

const std::vector<OptionDef> kDevicesOptions = {
    {"devices", 0, "DIR"}, {"bad", 0, "SOCKETS:BLOCKS"}, {"random", 0, "N"}, {"seed", 0, "S"},
    {"force", 0, nullptr}, {"blocks", 0, "N"},           {"socket", 0, "S"}, {"block", 0, "B"},
    {"page", 0, "P"},
};

struct Options {
    std::vector<std::string> positional;
    std::vector<std::string> bad;
    uint32_t random = 0, seed = 1, blocks = sim::nand::kBlocks;
    uint32_t socket = 0, block = 0, page = 0;
    bool has_socket = false, has_block = false, has_page = false, force = false;
};

// Returns an empty string or the problem.
std::string Parse(const ParsedArgs& p, Options& o) {
    o.positional = p.positional;
    for (const auto& [name, value] : p.items) {
        auto number = [&](uint32_t& v, bool* seen = nullptr) -> std::string {
            if (!ParseNumber(value, v)) return "bad number '" + value + "' for --" + name;
            if (seen) *seen = true;
            return "";
        };
        std::string err;
        if (name == "devices")
            o.positional.insert(o.positional.begin() + (o.positional.empty() ? 0 : 1), value);
        else if (name == "bad")
            o.bad.push_back(value);
        else if (name == "random")
            err = number(o.random);
        else if (name == "seed")
            err = number(o.seed);
        else if (name == "blocks")
            err = ParseBlocks(value, o.blocks);
        else if (name == "socket")
            err = number(o.socket, &o.has_socket);
        else if (name == "block")
            err = number(o.block, &o.has_block);
        else if (name == "page")
            err = number(o.page, &o.has_page);
        else if (name == "force")
            o.force = true;
        if (!err.empty()) return err;
    }
    return "";
}

// How a factory bad block is marked: spare word 0 of page 0 zeroed, as the
// datasheet asks; or, as factory-bad blocks often come, the spare area of
// every page, or the whole of pages 0 and 1, zeroed.
enum class Mark { kWord0, kSpare, kPages };
using BadMarks = std::map<uint32_t, Mark>;

void MarkBad(Device& d, uint32_t block, Mark how) {
    if (how == Mark::kWord0) return d.MarkFactoryBad(block);
    for (uint32_t p = 0; p < sim::nand::kPagesPerBlock; ++p) {
        if (how == Mark::kPages && p > 1) break;
        std::vector<uint16_t> words = d.RawPage(block, p);
        const uint32_t from = how == Mark::kPages ? 0 : sim::nand::kMainWords;
        std::fill(words.begin() + from, words.end(), 0x0000);
        d.SetRawPage(block, p, words);
    }
}

// "1:17,300", "1,3:5", "all:5", "2:9:spare" -> marks per DUT.
std::string ParseBad(const std::string& spec_in, uint32_t blocks, BadMarks (&bad)[4]) {
    std::string spec = spec_in;
    Mark how = Mark::kWord0;
    const size_t last = spec.rfind(':');
    if (last != std::string::npos && last != spec.find(':')) {
        const std::string style = spec.substr(last + 1);
        if (style == "spare")
            how = Mark::kSpare;
        else if (style == "pages")
            how = Mark::kPages;
        else if (style != "word0")
            return "--bad '" + spec_in + "': '" + style + "' is not word0, spare or pages";
        spec = spec.substr(0, last);
    }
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
        for (uint32_t s : sockets) bad[4 - s][v] = how;
    }
    return "";
}

int Create(const Options& o) {
    if (o.positional.size() != 1) return Bad("create takes one directory");
    if (o.has_socket || o.has_block || o.has_page)
        return Bad("create takes no --socket, --block or --page");
    const std::string& dir = o.positional[0];
    BadMarks bad[4];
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
            for (uint32_t b : chosen) bad[n].emplace(b, Mark::kWord0);
        }
    }
    if (!Exists(dir) && ::mkdir(dir.c_str(), 0755) != 0)
        return Bad("cannot make directory " + dir + ": " + std::strerror(errno));
    // A job running on the directory would save over what is made here.
    DirLock lock;
    if (auto err = lock.Take(dir); !err.empty()) return Bad(err);
    for (int socket = 1; socket <= 4; ++socket) {
        const std::string path = sim::DeviceFilePath(dir, 4 - socket);
        if (Exists(path) && !o.force) return Bad(path + " already exists (--force replaces it)");
    }
    try {
        for (int socket = 1; socket <= 4; ++socket) {
            const int dut = 4 - socket;
            Device d(o.blocks);
            for (const auto& [b, how] : bad[dut]) MarkBad(d, b, how);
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
    ParsedArgs p;
    if (auto err = ParseArgs(args, kDevicesOptions, p); !err.empty()) return Bad(err);
    if (p.help) return PrintUsage(kDevicesUsage);
    Options o;
    if (auto err = Parse(p, o); !err.empty()) return Bad(err);
    if (o.positional.empty())
        return Bad("which command: create, show or dump (nandprog devices --help)");
    const std::string sub = o.positional[0];
    o.positional.erase(o.positional.begin());
    if (sub == "create") return Create(o);
    if (sub == "show") return Show(o);
    if (sub == "dump") return Dump(o);
    return Bad("unknown subcommand '" + sub + "' (create, show or dump)");
}

}  // namespace nandprog
