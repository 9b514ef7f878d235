#include "job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "KXAlgorithm.h"
#include "LM_Phapi.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "hw.h"
#include "hw/address_map.h"
#include "include/FlashAlg64.h"
#include "ose/ose_sim.h"
#include "sim/board.h"
#include "sim/devices_dir.h"
#include "stdnand.h"

namespace nandprog {

namespace {

struct OpEntry {
    Op op;
    const char* name;
};
constexpr OpEntry kOps[] = {
    {Op::kPowerUp, "power-up"}, {Op::kIdCheck, "id-check"},
    {Op::kErase, "erase"},      {Op::kBlankCheck, "blank-check"},
    {Op::kProgram, "program"},  {Op::kVerify, "verify"},
    {Op::kRead, "read"},        {Op::kPowerDown, "power-down"},
};

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

bool IsDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A whole regular file; "" or the problem.
std::string ReadFile(const std::string& what, const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + what + " " + path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "cannot read " + what + " " + path + ": not a regular file";
    }
    if (uint64_t(st.st_size) > kDeviceBytes + 1) {
        ::close(fd);
        return what + " " + path + " is " + std::to_string(uint64_t(st.st_size)) +
               " bytes, larger than the device (" + std::to_string(kDeviceBytes) + " bytes)";
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string err = n < 0 ? std::strerror(errno) : "file shrank while read";
            ::close(fd);
            return "cannot read " + what + " " + path + ": " + err;
        }
        got += size_t(n);
    }
    ::close(fd);
    return "";
}

// Written beside the path and renamed into place, so a reader never sees
// half a file; "" or the problem.
std::string WriteFileAtomic(const std::string& path, const uint8_t* data, size_t len) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + tmp + ": " + std::strerror(errno);
    size_t put = 0;
    while (put < len) {
        const ssize_t n = ::write(fd, data + put, len - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return "cannot write " + tmp + ": " + err;
        }
        put += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot write " + tmp + ": " + err;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot replace " + path + ": " + err;
    }
    return "";
}

// The options that take a value, by long name; a job file uses the same
// names without the dashes. Relative paths of a job file are taken from the
// job file's directory.
std::string SetOption(const std::string& name, const std::string& value, const std::string& base,
                      JobOptions& o) {
    auto path = [&](std::string& dst) -> std::string {
        if (value.empty()) return "--" + name + " needs a file name";
        dst = (base.empty() || value[0] == '/') ? value : base + "/" + value;
        return "";
    };
    if (name == "features") return path(o.features_path);
    if (name == "image") return path(o.image_path);
    if (name == "devices") return path(o.devices_dir);
    if (name == "read-to") return path(o.read_to);
    if (name == "log") return path(o.log_path);
    if (name == "fpga") return ParseFpga(value, o.fpga_version, o.fpga_revision);
    if (name == "ops") {
        o.ops.clear();
        for (const auto& part : Split(value, ',')) {
            Op op;
            if (!OpFromName(Trim(part), op))
                return "--ops: unknown operation '" + Trim(part) +
                       "' (power-up, id-check, erase, blank-check, program, verify, read, "
                       "power-down)";
            o.ops.push_back(op);
        }
        return "";
    }
    if (name == "read-socket") {
        std::set<int> sockets;
        if (value == "all") {
            sockets = {1, 2, 3, 4};
        } else {
            for (const auto& part : Split(value, ',')) {
                uint32_t s = 0;
                if (!ParseNumber(part, s) || s < 1 || s > 4)
                    return "--read-socket '" + value + "': '" + Trim(part) +
                           "' is not a socket 1 to 4";
                sockets.insert(int(s));
            }
        }
        o.read_sockets.assign(sockets.begin(), sockets.end());
        return "";
    }
    if (name == "seed") {
        if (!ParseNumber(value, o.seed)) return "--seed '" + value + "' is not a number";
        return "";
    }
    if (name == "verbose") {
        if (value == "1" || value == "yes" || value == "true") {
            o.verbose = true;
        } else if (value == "0" || value == "no" || value == "false") {
            o.verbose = false;
        } else {
            return "verbose '" + value + "' is not yes or no";
        }
        return "";
    }
    return "unknown option '--" + name + "'";
}

std::string ReadJobFile(const std::string& path, JobOptions& o) {
    std::string text;
    if (auto err = ReadFile("job file", path, text); !err.empty()) return err;
    const std::string base = DirOf(path);
    int n = 0;
    for (const auto& raw : Split(text, '\n')) {
        ++n;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path + " line " + std::to_string(n) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return where + "'" + line + "' is not 'option = value'";
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (name == "job") return where + "a job file cannot name another job file";
        if (auto err = SetOption(name, value, base, o); !err.empty()) return where + err;
    }
    return "";
}

std::string ResultName(ALG_RESULT_E r) {
    switch (r) {
        case RESULT_OK:
            return "RESULT_OK";
        case RESULT_ABORTED:
            return "RESULT_ABORTED";
        case RESULT_ERROR:
            return "RESULT_ERROR";
        case RESULT_BLANK_FAIL:
            return "RESULT_BLANK_FAIL";
        case RESULT_PROGRAM_FAIL:
            return "RESULT_PROGRAM_FAIL";
        case RESULT_ERASE_FAIL:
            return "RESULT_ERASE_FAIL";
        case RESULT_VERIFY_FAIL:
            return "RESULT_VERIFY_FAIL";
        case RESULT_READ_FAIL:
            return "RESULT_READ_FAIL";
    }
    return "result " + std::to_string(uint32_t(r));
}

std::string Describe(const sim::HostException& e) {
    std::string s =
        "error " + std::to_string(e.code) + " at " + e.file + " line " + std::to_string(e.line);
    std::string m = e.has_msg ? e.msg : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    if (!m.empty()) s += ": " + m;
    return s;
}

// The default job's fresh devices: each socket gets 1 to kDefaultBadBlocksMax
// factory bad blocks among the blocks an image of `blocks` blocks reaches
// (block 0 stays good, as the maker guarantees).
void MarkDefaultBadBlocks(sim::Board& board, uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> count(1, kDefaultBadBlocksMax);
    std::uniform_int_distribution<uint32_t> pick(1, blocks + kDefaultBadBlocksMax - 1);
    for (int dut = 3; dut >= 0; --dut) {  // socket 1 first
        std::set<uint32_t> bad;
        const uint32_t n = count(rng);
        while (bad.size() < n) bad.insert(pick(rng));
        for (uint32_t b : bad) board.device(dut).MarkFactoryBad(b);
    }
}

std::string TooLarge(uint32_t blocks, uint32_t room) {
    return "the image's " + std::to_string(blocks) + " blocks do not fit the " +
           std::to_string(room) + " blocks the scheme places on this device";
}

void RemoveDevicesDir(const std::string& dir) {
    for (int dut = 0; dut < 4; ++dut) {
        const std::string p = sim::DeviceFilePath(dir, dut);
        ::unlink(p.c_str());
        ::unlink((p + ".tmp").c_str());
    }
    ::rmdir(dir.c_str());
}

// What the programmer firmware does before a single-socket read: the read
// DUT goes into HW_DUT_CTRL bits 8-9.
void SelectReadDut(int dut) {
    const uint16_t v = hw::Read16(hw::addr::kDutCtrl);
    hw::Write16(hw::addr::kDutCtrl, uint16_t((v & ~0x0300) | (dut & 3) << 8));
}

}  // namespace

const char* DevOpName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::ID_CHECK:
            return "ID_CHECK";
        case AlgorithmTypes::BLANK_CHECK:
            return "BLANK_CHECK";
        case AlgorithmTypes::ERASE:
            return "ERASE";
        case AlgorithmTypes::PROGRAM:
            return "PROGRAM";
        case AlgorithmTypes::VERIFY:
            return "VERIFY";
        case AlgorithmTypes::READ:
            return "READ";
        case AlgorithmTypes::BB_CHECK:
            return "BB_CHECK";
    }
    return "?";
}

const char* OpName(Op op) {
    for (const auto& e : kOps)
        if (e.op == op) return e.name;
    return "?";
}

bool OpFromName(const std::string& name, Op& op) {
    auto bare = [](const std::string& s) {
        std::string t;
        for (char c : s)
            if (c != '-') t += c;
        return t;
    };
    for (const auto& e : kOps)
        if (name == e.name || (name.find('-') == std::string::npos && name == bare(e.name))) {
            op = e.op;
            return true;
        }
    return false;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p - start));
        if (p == std::string::npos) return out;
        start = p + 1;
    }
}

bool ParseNumber(const std::string& text, uint32_t& value) {
    const std::string s = Trim(text);
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (s.size() == start) return false;
    uint64_t v = 0;
    for (size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    value = uint32_t(v);
    return true;
}

std::string ParseFpga(const std::string& v, uint16_t& version, uint8_t& revision) {
    const size_t colon = v.find(':');
    uint32_t ver = 0, rev = 0;
    if (!ParseNumber(v.substr(0, colon), ver) || (ver != 0x0010 && ver != 0xF019 && ver != 0xF110))
        return "--fpga must be 0x0010, 0xF019 or 0xF110[:REV], not '" + v + "'";
    if (ver == 0xF110) rev = 6;
    if (colon != std::string::npos &&
        (ver != 0xF110 || !ParseNumber(v.substr(colon + 1), rev) || rev < 2 || rev > 6))
        return "a revision goes with 0xF110 only, as 0xF110:2 .. 0xF110:6, not '" + v + "'";
    version = uint16_t(ver);
    revision = uint8_t(rev);
    return "";
}

std::string LoadFeatures(const std::string& path, Features& out) {
    std::string text;
    if (auto err = ReadFile("features file", path, text); !err.empty()) return err;
    return ParseFeatures(text, path, out);
}

std::string ParseFeatures(const std::string& text, const std::string& where, Features& out) {
    std::set<std::string> seen;
    int n = 0;
    for (const auto& raw : Split(text, '\n')) {
        ++n;
        const std::string line = Trim(raw);
        // Some of the system's feature names start with '#' ("# of Allowable
        // Bad Blocks in Boot Area"): a '#' line is a comment only without '='.
        if (line.empty() || (line[0] == '#' && line.find('=') == std::string::npos)) continue;
        const std::string at = where + " line " + std::to_string(n) + ": ";
        const size_t eq = line.rfind('=');
        if (eq == std::string::npos) return at + "no '=' in the line ('" + line + "')";
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (name.empty()) return at + "no feature name before '='";
        uint32_t v = 0;
        if (!ParseNumber(value, v))
            return at + "value '" + value + "' of \"" + name +
                   "\" is not a decimal or 0x-hex number of at most 32 bits";
        if (!seen.insert(name).second) return at + "\"" + name + "\" is given twice";
        out.emplace_back(name, v);
    }
    return "";
}

std::string ParseRunArgs(const std::vector<std::string>& args, JobOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
            continue;
        }
        if (a == "-v" || a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a.size() < 3 || a[0] != '-' || a[1] != '-') {
            if (a.size() > 1 && a[0] == '-') return "unknown option '" + a + "'";
            if (i != 0) return "unexpected argument '" + a + "'";
            if (auto err = ReadJobFile(a, o); !err.empty()) return err;
            continue;
        }
        std::string name = a.substr(2), value;
        const size_t eq = name.find('=');
        const bool inline_value = eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        static const std::set<std::string> kValued = {"job",     "features", "image", "devices",
                                                      "fpga",    "ops",      "seed",  "read-socket",
                                                      "read-to", "log"};
        if (!kValued.count(name)) return "unknown option '--" + name + "'";
        if (!inline_value) {
            if (i + 1 >= args.size()) return "--" + name + " needs a value";
            value = args[++i];
        }
        std::string err = name == "job" ? ReadJobFile(value, o) : SetOption(name, value, "", o);
        if (!err.empty()) return err;
    }
    return "";
}

std::vector<Op> DefaultOps() {
    std::vector<Op> ops;
    for (const auto& e : kOps) ops.push_back(e.op);
    return ops;
}

std::vector<uint8_t> GeneratedImage(uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes);
    for (auto& b : img) b = uint8_t(rng());
    for (uint32_t blk = 0; blk < blocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) {
            const size_t at = size_t(blk) * kBlockBytes + p * kPageBytes + 2048;
            img[at] = img[at + 1] = 0xFF;
        }
    return img;
}

std::string ReadBackPath(const JobOptions& opt, int socket) {
    if (opt.read_sockets.size() == 1) return opt.read_to;
    return opt.read_to + ".socket" + std::to_string(socket);
}

std::string PrepareJob(const JobOptions& opt, Job& job) {
    job = Job{};
    job.opt = opt;
    job.ops = opt.ops.empty() ? DefaultOps() : opt.ops;

    // The operations: each once, power up before everything else, power
    // down last.
    std::set<Op> seen;
    bool has_read = false, writes = false;
    for (size_t i = 0; i < job.ops.size(); ++i) {
        const Op op = job.ops[i];
        if (!seen.insert(op).second)
            return std::string("--ops: ") + OpName(op) + " is listed twice";
        if (op != Op::kPowerUp && !seen.count(Op::kPowerUp))
            return std::string("--ops: ") + OpName(op) + " needs power-up before it";
        if (op == Op::kPowerDown && i + 1 != job.ops.size())
            return "--ops: power-down must be the last operation";
        if (op == Op::kRead) has_read = true;
        if (op == Op::kProgram || op == Op::kVerify) writes = true;
    }
    if (!has_read && !opt.read_to.empty()) return "--read-to given, but --ops has no read";
    if (!opt.read_to.empty()) {
        if (!IsDirectory(DirOf(opt.read_to)))
            return "cannot write read-back image " + opt.read_to + ": no directory " +
                   DirOf(opt.read_to);
        if (IsDirectory(opt.read_to))
            return "cannot write read-back image " + opt.read_to + ": it is a directory";
    }
    if (!opt.log_path.empty() && !IsDirectory(DirOf(opt.log_path)))
        return "cannot write log " + opt.log_path + ": no directory " + DirOf(opt.log_path);
    if (!opt.devices_dir.empty() && !IsDirectory(opt.devices_dir))
        return "devices directory " + opt.devices_dir +
               " does not exist (make it with mkdir or nandprog devices create)";

    if (opt.features_path.empty()) {
        job.features = {{"Bad block handling type", 1}};
    } else {
        if (auto err = LoadFeatures(opt.features_path, job.features); !err.empty()) return err;
    }

    if (!opt.image_path.empty()) {
        std::string bytes;
        if (auto err = ReadFile("image", opt.image_path, bytes); !err.empty()) return err;
        if (bytes.empty()) return "image " + opt.image_path + " is empty";
        if (bytes.size() > kDeviceBytes)
            return "image " + opt.image_path + " is " + std::to_string(bytes.size()) +
                   " bytes, larger than the device (" + std::to_string(kDeviceBytes) + " bytes)";
        job.image_bytes = bytes.size();
        job.image_blocks = uint32_t((bytes.size() + kBlockBytes - 1) / kBlockBytes);
        // The rest of the last block is what an erased device holds.
        job.image.assign(size_t(job.image_blocks) * kBlockBytes, 0xFF);
        std::memcpy(job.image.data(), bytes.data(), bytes.size());
    } else if (writes) {
        job.image = GeneratedImage(kDefaultImageBlocks, opt.seed);
        job.image_bytes = job.image.size();
        job.image_blocks = kDefaultImageBlocks;
        job.image_generated = true;
    }
    if (has_read && opt.read_to.empty() && job.image.empty())
        return "read has no image to compare with: give --read-to FILE or --image FILE";
    return "";
}

JobResult RunJob(const Job& job, const std::function<void(const std::string&)>& log) {
    const auto wall0 = std::chrono::steady_clock::now();
    JobResult r;
    auto finish = [&]() -> JobResult {
        r.wall_ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - wall0)
                                 .count());
        return std::move(r);
    };

    const bool temporary = job.opt.devices_dir.empty();
    std::string dir = job.opt.devices_dir;
    if (temporary) {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/nandprog-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            r.exit_code = 1;
            r.error =
                std::string("cannot make a temporary devices directory: ") + std::strerror(errno);
            return finish();
        }
        dir = tmpl;
    }
    r.devices_dir = dir;

    sim::BoardConfig cfg;
    cfg.fpga_version = job.opt.fpga_version;
    cfg.fpga_revision = job.opt.fpga_revision;
    cfg.devices_dir = dir;
    std::unique_ptr<sim::Board> board;
    try {
        board = std::make_unique<sim::Board>(cfg);
    } catch (const std::exception& e) {
        // A device file that cannot be used: nothing has been written.
        if (temporary) RemoveDevicesDir(dir);
        r.exit_code = 2;
        r.error = e.what();
        return finish();
    }
    if (temporary) MarkDefaultBadBlocks(*board, kDefaultImageBlocks, job.opt.seed);

    auto stamp = [&](const std::string& text) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "[%10.6f s] ", double(board->device_time_ns()) / 1e9);
        log(buf + text);
    };

    sim::SimHost host;
    board->Attach(host);
    host.SetEvtLogEcho([&](const std::string& line) {
        static const std::string kScheme = "Bad blocking scheme = ";
        if (r.scheme.empty() && line.compare(0, kScheme.size(), kScheme) == 0)
            r.scheme = line.substr(kScheme.size());
        std::string t = line;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        log(t);
    });
    ose::set_debug_sink([&](const std::string& text) {
        std::string t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        if (!t.empty()) log("debug: " + t);
    });
    for (const auto& [name, value] : job.features) {
        host.SetFeature(name, value);
        log("feature \"" + name + "\" = " + std::to_string(value));
    }
    if (!job.image.empty()) {
        host.SetImage(job.image);
        // Erase covers the device; blank check, program and verify the
        // image's logical blocks.
        for (uint32_t s = job.image_blocks; s < host.SectorCount(); ++s)
            host.SectorSelSet(SECTOR_LIST_PROGRAM, s, false);
        host.SectorSelUpdate();
    }

    auto sockets_left = [&]() {
        int n = 0;
        for (const auto& s : r.sockets) n += !s.failed;
        return n;
    };
    // A socket fails in the operation that was running; the module's own
    // name of what failed goes to the log.
    auto fail_socket = [&](int dut, Op op, bool has_address, uint32_t address,
                           const char* what = nullptr) {
        SocketResult& s = r.sockets[size_t(3 - dut)];
        if (s.failed) return;
        s.failed = true;
        s.op = op;
        s.has_address = has_address;
        s.address = address;
        s.device_ns = board->device_time_ns();
        char buf[128];
        const std::string w = what ? std::string(" (") + what + ")" : "";
        if (has_address)
            std::snprintf(buf, sizeof buf, "socket %d failed: %s%s at device address 0x%X", 4 - dut,
                          OpName(op), w.c_str(), address);
        else
            std::snprintf(buf, sizeof buf, "socket %d failed: %s%s", 4 - dut, OpName(op),
                          w.c_str());
        stamp(buf);
    };

    std::array<std::vector<uint8_t>, 4> readbacks;  // by socket - 1
    std::array<bool, 4> read_done{};
    bool powered = false;
    bool bad_input = false;
    {
        sim::Module module;
        KXAlgorithm* alg = module.Handshake(&host);
        StdNand* engine = alg ? dynamic_cast<StdNand*>(alg) : nullptr;
        FlashAlg* flash = alg ? dynamic_cast<FlashAlg*>(alg) : nullptr;
        AlgImagePaging* paging = alg ? dynamic_cast<AlgImagePaging*>(alg) : nullptr;
        if (!engine || !flash || !paging) {
            r.exit_code = 1;
            r.error = "the module did not answer the handshake with the NAND algorithm";
        } else {
            stamp("initialize");
            try {
                alg->Initialize();
            } catch (const sim::HostException& e) {
                // The module checks its features here, before any device is touched.
                bad_input = true;
                r.error = "the module refused the job: " + Describe(e);
            } catch (const std::exception& e) {
                r.error = std::string("initialize: ") + e.what();
            }
            if (!r.error.empty()) r.exit_code = bad_input ? 2 : 1;
        }
        // For schemes whose room is known from their features, an image too
        // large for it is refused before any device is touched.
        if (r.error.empty() && !job.image.empty()) {
            const uint32_t room = engine->m_bb_mgr_p->NumBlocksProgGet();
            if (job.image_blocks > room) {
                bad_input = true;
                r.exit_code = 2;
                r.error = TooLarge(job.image_blocks, room);
            }
        }
        // No socket got as far as power up.
        if (r.exit_code == 1)
            for (auto& s : r.sockets) s.failed = true;

        ImagePageInfo window{};
        if (!job.image.empty())
            window = host.Window(0, uint32_t(job.image.size()), 0, job.image_blocks);

        bool stopped = !r.error.empty();
        for (Op op : job.ops) {
            if (stopped && !(op == Op::kPowerDown && powered)) continue;
            if (!stopped && sockets_left() == 0 && op != Op::kPowerDown) {
                stopped = true;
                continue;
            }
            const uint8_t failed_before = host.FailedMask();
            const size_t mc_before = host.MisCompares().size();
            stamp(OpName(op));
            const uint64_t op_start = board->device_time_ns();
            ALG_RESULT_E res = RESULT_OK;
            bool ok = true;
            std::string why;
            try {
                switch (op) {
                    case Op::kPowerUp: {
                        powered = true;
                        alg->PowerUp();
                        for (int dut = 0; dut < 4; ++dut) {
                            SocketResult& s = r.sockets[size_t(3 - dut)];
                            s.bad_known = true;
                            for (uint32_t b = 0; b < engine->m_DevBlocks; ++b)
                                if (engine->m_PrimaryBadBlockInfo_p[b] >> dut & 1)
                                    s.bad_blocks.push_back(b);
                        }
                        // Other schemes know their room once they know the bad blocks.
                        const uint32_t room = engine->m_bb_mgr_p->NumBlocksProgGet();
                        if (!job.image.empty() && job.image_blocks > room) {
                            bad_input = true;
                            why = TooLarge(job.image_blocks, room);
                        }
                        break;
                    }
                    case Op::kIdCheck:
                        ok = flash->IDCheck();
                        break;
                    case Op::kErase:
                        res = flash->Erase();
                        break;
                    case Op::kBlankCheck:
                        res = flash->BlankCheck();
                        break;
                    case Op::kProgram:
                        res = paging->Program(window);
                        break;
                    case Op::kVerify:
                        res = paging->Verify(window);
                        break;
                    case Op::kRead: {
                        const uint32_t blocks = job.image.empty()
                                                    ? engine->m_bb_mgr_p->NumBlocksReadGet()
                                                    : job.image_blocks;
                        for (int socket : job.opt.read_sockets) {
                            const int dut = 4 - socket;
                            if (r.sockets[size_t(socket - 1)].failed) {
                                stamp("read: socket " + std::to_string(socket) +
                                      " failed before; not read");
                                continue;
                            }
                            std::vector<uint8_t> back(size_t(blocks) * kBlockBytes, 0xFF);
                            ImagePageInfo rw{};
                            rw.buf_start = back.data();
                            rw.buf_last = back.data() + back.size() - 1;
                            rw.buf_image_offset = 0;
                            rw.first_block = 0;
                            rw.num_blocks = blocks;
                            const uint8_t before = host.FailedMask();
                            stamp("read socket " + std::to_string(socket));
                            SelectReadDut(dut);
                            const ALG_RESULT_E rr = paging->Read(rw);
                            if (rr != RESULT_OK) {
                                // One socket's read: the others stand.
                                stamp("read socket " + std::to_string(socket) + ": " +
                                      ResultName(rr));
                                if (host.FailedMask() == before) fail_socket(dut, op, false, 0);
                                continue;
                            }
                            if (!job.image.empty()) back.resize(size_t(job.image_bytes));
                            readbacks[size_t(socket - 1)] = std::move(back);
                            read_done[size_t(socket - 1)] = true;
                            r.sockets[size_t(socket - 1)].read_done = true;
                        }
                        break;
                    }
                    case Op::kPowerDown:
                        alg->PowerDown();
                        powered = false;
                        break;
                }
            } catch (const sim::HostException& e) {
                why = Describe(e);
                res = RESULT_ERROR;
            } catch (const std::exception& e) {
                why = std::string("simulator fault: ") + e.what();
                res = RESULT_ERROR;
            }
            const auto& mcs = host.MisCompares();
            for (size_t i = mc_before; i < mcs.size(); ++i)
                for (int dut = 0; dut < 4; ++dut)
                    if (mcs[i].mask >> dut & 1)
                        fail_socket(dut, op, true, mcs[i].address, DevOpName(mcs[i].op));
            r.op_ns.emplace_back(op, board->device_time_ns() - op_start);
            const bool newly_failed = host.FailedMask() != failed_before;
            const bool raised = !why.empty();
            if (raised || res != RESULT_OK || !ok) {
                if (why.empty()) why = ok ? ResultName(res) : "the device IDs do not match";
                stamp(std::string(OpName(op)) + ": " + why);
                if (bad_input) {
                    r.exit_code = 2;
                    r.error = why;
                } else if (r.error.empty()) {
                    r.error = std::string(OpName(op)) + ": " + why;
                }
                // What the sockets' own failures do not explain stops the job
                // for every socket still going.
                if (!newly_failed || raised)
                    for (int dut = 0; dut < 4; ++dut) fail_socket(dut, op, false, 0);
                stopped = true;
            }
        }
        if (alg && !module.Destroy()) {
            if (r.error.empty()) r.error = "the module did not answer signal 4";
            if (r.exit_code == 0) r.exit_code = 1;
        }
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
        // The algorithm is gone: everything it took must be back.
        if (alg && (host.LiveAllocations() || LM_Phapi::AlignedBufLive())) {
            if (r.error.empty())
                r.error = "the module left host memory (" + std::to_string(host.LiveAllocations()) +
                          " blocks) or its pool (" + std::to_string(LM_Phapi::AlignedBufLive()) +
                          " blocks) in use";
            if (r.exit_code == 0) r.exit_code = 1;
        }
    }
    ose::set_debug_sink(nullptr);
    host.SetEvtLogEcho(nullptr);

    r.device_ns = board->device_time_ns();
    for (auto& s : r.sockets)
        if (!s.failed) s.device_ns = r.device_ns;
    if (bad_input) r.exit_code = 2;

    for (int socket = 1; socket <= 4; ++socket) {
        if (!read_done[size_t(socket - 1)] || job.image.empty()) continue;
        const auto& back = readbacks[size_t(socket - 1)];
        SocketResult& s = r.sockets[size_t(socket - 1)];
        size_t at = 0;
        while (at < back.size() && back[at] == job.image[at]) ++at;
        s.read_equal = at == back.size();
        s.read_differs_at = at;
    }
    if (r.exit_code != 2) {
        // The default job's devices live for the job only: four whole device
        // files would be written just to be removed.
        if (!temporary) {
            try {
                board->Save();
            } catch (const std::exception& e) {
                r.error = std::string("cannot save the devices: ") + e.what();
                r.exit_code = 1;
            }
        }
        for (int socket = 1; socket <= 4; ++socket) {
            if (!read_done[size_t(socket - 1)] || job.opt.read_to.empty()) continue;
            const auto& back = readbacks[size_t(socket - 1)];
            const std::string path = ReadBackPath(job.opt, socket);
            if (auto err = WriteFileAtomic(path, back.data(), back.size()); !err.empty()) {
                if (r.error.empty()) r.error = err;
                r.exit_code = 1;
                continue;
            }
            r.sockets[size_t(socket - 1)].read_written = true;
        }
    }
    if (temporary) RemoveDevicesDir(dir);
    if (r.exit_code == 0 && (sockets_left() < 4 || !r.error.empty())) r.exit_code = 1;
    return finish();
}

}  // namespace nandprog
