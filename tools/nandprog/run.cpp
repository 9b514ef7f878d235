// nandprog run: one job on the four simulated devices of a devices directory,
// as a programmer runs it: the module loaded, the job's special features, the
// operations in order, the event log, and per socket what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "commands.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "hw.h"
#include "hw/address_map.h"
#include "lm_alg.h"
#include "sim/board.h"
#include "sim/devices_dir.h"
#include "stdnand.h"

namespace nandprog {

namespace {

const char kUsage[] =
    "usage: nandprog run [JOBFILE] [--features FILE] [--image FILE] [--devices DIR]\n"
    "                    [--fpga 0x0010|0xF019|0xF110[:REV]] [--blocks N] [--ops LIST]\n"
    "                    [--read-out PREFIX] [--log FILE] [-v]\n"
    "\n"
    "  Runs one job on the four devices of DIR and prints, per socket, whether it\n"
    "  passed, the operation and device address it failed at, its initial bad\n"
    "  blocks and the modeled device time. With no options: the built-in job (four\n"
    "  fresh devices with a few factory bad blocks in a new temporary directory, a\n"
    "  generated image of 64 blocks, scheme Skip, every operation).\n"
    "  JOBFILE     'name = value' lines with the option names below (features,\n"
    "              image, devices, fpga, blocks, ops, read-out, log); paths in it are\n"
    "              taken from the file's directory; options given after it win\n"
    "  --features  special features, one 'name = value' a line (# starts a comment);\n"
    "              \"Bad block handling type\" defaults to 1 (Skip)\n"
    "  --image     the image to program and verify (a whole number of pages of\n"
    "              2112 bytes; a shorter last page is filled with 0xFF)\n"
    "  --devices   the devices directory (made by 'nandprog devices create')\n"
    "  --fpga      the FPGA variant (default 0x0010; 0xF110 at revision REV, default 6)\n"
    "  --blocks    devices of N blocks, as made by 'nandprog devices create --blocks N'\n"
    "  --ops       the operations in order, comma-separated, from powerup, idcheck,\n"
    "              erase, blankcheck, program, verify, read, powerdown (default: all)\n"
    "  --read-out  read every socket back into PREFIX.socketN.bin\n"
    "  --log       write the event log to FILE\n"
    "  -v          show the event log on the screen\n"
    "Exit 0 when every socket passes, 1 when a socket or operation fails, 2 on bad\n"
    "input (then nothing is written to the devices directory).\n";

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kPageBytes;

int Bad(const std::string& what) {
    std::fprintf(stderr, "nandprog run: %s\n", what.c_str());
    return 2;
}

bool Number(const std::string& s, uint32_t& v) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || n > 0xFFFFFFFFull) return false;
    v = uint32_t(n);
    return true;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// 'name = value' lines (# starts a comment) into pairs; empty, or the problem.
std::string ReadPairs(const std::string& path, const char* what,
                      std::vector<std::pair<std::string, std::string>>& out) {
    std::ifstream in(path);
    if (!in) return std::string("cannot read ") + what + " '" + path + "'";
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (Trim(line).empty()) continue;
        const size_t eq = line.find('=');
        const std::string where = std::string(what) + " '" + path + "' line " + std::to_string(n);
        if (eq == std::string::npos) return where + ": no '=' in the line";
        const std::string name = Trim(line.substr(0, eq));
        if (name.empty()) return where + ": no name before '='";
        out.emplace_back(name, Trim(line.substr(eq + 1)));
    }
    if (in.bad()) return std::string("cannot read ") + what + " '" + path + "'";
    return "";
}

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* OpName(AlgorithmTypes::DEV_OP_E op) {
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

const char* ResultName(ALG_RESULT_E r) {
    switch (r) {
        case RESULT_OK:
            return "ok";
        case RESULT_ABORTED:
            return "aborted";
        case RESULT_ERROR:
            return "error";
        case RESULT_BLANK_FAIL:
            return "blank check failed";
        case RESULT_PROGRAM_FAIL:
            return "program failed";
        case RESULT_ERASE_FAIL:
            return "erase failed";
        case RESULT_VERIFY_FAIL:
            return "verify failed";
        case RESULT_READ_FAIL:
            return "read failed";
    }
    return "unknown result";
}

std::string ErrorText(const sim::HostException& e) {
    char b[64];
    std::snprintf(b, sizeof b, "error %u at %s line %u", unsigned(e.code), e.file.c_str(),
                  unsigned(e.line));
    return std::string(b) + (e.has_msg ? ": " + e.msg : "");
}

// The device with a shorter array, for devices made with fewer blocks.
DEVPARMS g_parms;
StdNandParamsPins g_params;
KXAlgorithm* ShortDeviceFactory() {
    StdNand* e = StdNand::CreateObj(&g_parms, _pins, _sects, &g_params, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

const char* const kOps[] = {"powerup", "idcheck", "erase", "blankcheck",
                            "program", "verify",  "read",  "powerdown"};

struct Job {
    std::string features_file, image_file, devices, read_out, log_file;
    uint32_t fpga = 0x0010, revision = 0, blocks = sim::nand::kBlocks;
    std::vector<std::string> ops;
    bool verbose = false;
    bool builtin = false;
};

// One option of the command line or of a job file; empty, or the problem.
std::string SetOption(Job& job, const std::string& name, const std::string& v,
                      const std::string& base) {
    auto path = [&base](const std::string& p) {
        return base.empty() || p.empty() || p[0] == '/' ? p : base + "/" + p;
    };
    if (name == "features") {
        job.features_file = path(v);
    } else if (name == "image") {
        job.image_file = path(v);
    } else if (name == "devices") {
        job.devices = path(v);
    } else if (name == "read-out") {
        job.read_out = path(v);
    } else if (name == "log") {
        job.log_file = path(v);
    } else if (name == "blocks") {
        if (!Number(v, job.blocks) || job.blocks < 2 || job.blocks > sim::nand::kBlocks)
            return "blocks must be a number from 2 to 2048, not '" + v + "'";
    } else if (name == "fpga") {
        const size_t colon = v.find(':');
        if (!Number(v.substr(0, colon), job.fpga) ||
            (job.fpga != 0x0010 && job.fpga != 0xF019 && job.fpga != 0xF110))
            return "fpga must be 0x0010, 0xF019 or 0xF110[:REV], not '" + v + "'";
        job.revision = job.fpga == 0xF110 ? 6 : 0;
        if (colon != std::string::npos &&
            (job.fpga != 0xF110 || !Number(v.substr(colon + 1), job.revision) ||
             job.revision > 255))
            return "a revision goes with 0xF110 only, as 0xF110:2 .. 0xF110:6, not '" + v + "'";
    } else if (name == "ops") {
        job.ops.clear();
        size_t start = 0;
        for (;;) {
            const size_t comma = v.find(',', start);
            const std::string op = Trim(v.substr(start, comma - start));
            bool known = false;
            for (const char* k : kOps) known = known || op == k;
            if (!known) return "unknown operation '" + op + "' in '" + v + "'";
            job.ops.push_back(op);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        return "unknown option '" + name + "'";
    }
    return "";
}

bool Has(const Job& job, const char* op) {
    for (const auto& o : job.ops)
        if (o == op) return true;
    return false;
}

// An image of the given blocks that keeps every block's bad-block mark
// positions (spare word 0 of pages 0 and 1) erased.
std::vector<uint8_t> GeneratedImage(uint32_t blocks) {
    std::mt19937 rng(1);
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes);
    for (auto& b : img) b = uint8_t(rng());
    for (uint32_t blk = 0; blk < blocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) {
            const size_t at = size_t(blk) * kBlockBytes + p * kPageBytes + 2048;
            img[at] = img[at + 1] = 0xFF;
        }
    return img;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string Seconds(uint64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f s", double(ns) / 1e9);
    return b;
}

}  // namespace

int CmdRun(const std::vector<std::string>& args) {
    Job job;
    bool any_option = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "-v") {
            job.verbose = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            if (i != 0) return Bad("unexpected argument '" + a + "'");
            std::vector<std::pair<std::string, std::string>> lines;
            const std::string problem = ReadPairs(a, "job file", lines);
            if (!problem.empty()) return Bad(problem);
            const size_t slash = a.rfind('/');
            const std::string base = slash == std::string::npos ? "" : a.substr(0, slash);
            for (const auto& [name, value] : lines) {
                const std::string p = SetOption(job, name, value, base);
                if (!p.empty()) return Bad("job file '" + a + "': " + p);
            }
            any_option = true;
            continue;
        }
        static const char* const kNames[] = {"--features", "--image", "--devices",  "--fpga",
                                             "--blocks",   "--ops",   "--read-out", "--log"};
        bool known = false;
        for (const char* k : kNames) known = known || a == k;
        if (!known) return Bad("unknown option '" + a + "'");
        if (i + 1 >= args.size()) return Bad(a + " needs a value");
        const std::string p = SetOption(job, a.substr(2), args[++i], "");
        if (!p.empty()) return Bad(p);
        any_option = true;
    }
    job.builtin = !any_option;
    if (job.ops.empty()) job.ops.assign(std::begin(kOps), std::end(kOps));

    // ---- the job's input, all checked before anything reaches a device ----
    std::map<std::string, uint32_t> features = {{"Bad block handling type", 1}};
    if (!job.features_file.empty()) {
        std::vector<std::pair<std::string, std::string>> lines;
        const std::string problem = ReadPairs(job.features_file, "features file", lines);
        if (!problem.empty()) return Bad(problem);
        for (const auto& [name, value] : lines) {
            uint32_t v = 0;
            if (!Number(value, v))
                return Bad("features file '" + job.features_file + "': '" + name + "' = '" + value +
                           "' is not a number");
            features[name] = v;
        }
    }
    std::vector<uint8_t> image;
    if (job.builtin) {
        image = GeneratedImage(64);
    } else if (!job.image_file.empty()) {
        std::ifstream in(job.image_file, std::ios::binary);
        if (!in) return Bad("cannot read image '" + job.image_file + "'");
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Bad("cannot read image '" + job.image_file + "'");
        if (image.empty()) return Bad("image '" + job.image_file + "' is empty");
    }
    if ((Has(job, "program") || Has(job, "verify")) && image.empty())
        return Bad("program and verify need an image (--image FILE)");
    if (uint64_t(image.size()) > uint64_t(job.blocks) * kBlockBytes)
        return Bad("image '" + job.image_file + "' of " + std::to_string(image.size()) +
                   " bytes is larger than the device (" +
                   std::to_string(uint64_t(job.blocks) * kBlockBytes) + " bytes)");
    // Whole pages: a short last page is the erased state beyond the data.
    if (image.size() % kPageBytes) image.resize((image.size() / kPageBytes + 1) * kPageBytes, 0xFF);
    const uint32_t image_blocks = uint32_t((image.size() + kBlockBytes - 1) / kBlockBytes);

    if (job.builtin) {
        char tmpl[] = "/tmp/nandprog-XXXXXX";
        if (!::mkdtemp(tmpl)) return Bad("cannot make a temporary devices directory");
        job.devices = tmpl;
    }
    if (job.devices.empty()) return Bad("--devices DIR is required");
    if (!IsDir(job.devices)) return Bad("devices directory '" + job.devices + "' does not exist");
    FILE* log = nullptr;
    if (!job.log_file.empty()) {
        log = std::fopen(job.log_file.c_str(), "w");
        if (!log) return Bad("cannot write the event log '" + job.log_file + "'");
    }

    sim::BoardConfig cfg;
    cfg.fpga_version = uint16_t(job.fpga);
    cfg.fpga_revision = uint8_t(job.revision);
    cfg.devices_dir = job.devices;
    cfg.blocks = job.blocks;
    std::unique_ptr<sim::Board> board;
    try {
        board = std::make_unique<sim::Board>(cfg);
    } catch (const std::exception& e) {
        if (log) std::fclose(log);
        return Bad(e.what());
    }
    if (job.builtin) {
        // A few factory bad blocks, different on every socket (socket 4 - DUT).
        const uint32_t bad[4][2] = {{300, 301}, {17, 0}, {0, 0}, {1024, 7}};
        for (int n = 0; n < 4; ++n)
            for (uint32_t b : bad[n])
                if (b && b < job.blocks) board->device(n).MarkFactoryBad(b);
        std::printf("devices: four fresh devices in %s (removed at the end)\n",
                    job.devices.c_str());
    }

    sim::SimHost host;
    board->Attach(host);
    for (auto& [name, value] : features) host.SetFeature(name, value);
    host.SetImage(image);
    host.SetEvtLogEcho([&job, log](const std::string& line) {
        std::string l = line;
        while (!l.empty() && l.back() == '\n') l.pop_back();
        if (job.verbose) std::printf("  %s\n", l.c_str());
        if (log) std::fprintf(log, "%s\n", l.c_str());
    });
    if (job.blocks != sim::nand::kBlocks) {
        g_parms = _parms;
        g_params = alg_params;
        g_params.dev_blocks = g_params.image_blocks = job.blocks;
        LmAlgSetFactory(ShortDeviceFactory);
    }

    int rc = 0;
    bool bad_input = false;
    std::vector<uint8_t> initial_bad;
    std::map<int, bool> readback_equal;
    std::vector<std::string> op_lines;
    {
        sim::Module module;
        KXAlgorithm* alg = module.Handshake(&host);
        LmAlgSetFactory(nullptr);
        StdNand* engine = dynamic_cast<StdNand*>(alg);
        if (!engine) {
            if (log) std::fclose(log);
            std::printf("handshake: no NAND engine answered\n");
            return 1;
        }
        if (job.verbose) std::printf("event log:\n");
        try {
            engine->Initialize();
            const uint64_t places = uint64_t(engine->m_bb_mgr_p->NumBlocksProgGet()) * kBlockBytes;
            if (uint64_t(image.size()) > places) {
                std::fprintf(stderr,
                             "nandprog run: image of %zu bytes is larger than the scheme places "
                             "(%llu bytes)\n",
                             image.size(), static_cast<unsigned long long>(places));
                bad_input = true;
            }
        } catch (const sim::HostException& e) {
            // The job's settings were refused.
            std::fprintf(stderr, "nandprog run: %s\n", ErrorText(e).c_str());
            bad_input = true;
        }
        // The program list: the blocks the image covers (all when no image).
        if (!image.empty()) {
            for (uint32_t b = 0; b < host.SectorCount(); ++b)
                host.SectorSelSet(SECTOR_LIST_PROGRAM, b, b < image_blocks);
            host.SectorSelUpdate();
        }
        ImagePageInfo window = host.Window(0, uint32_t(image.size()), 0, image_blocks);
        bool powered = false;
        bool stop = bad_input;
        for (const std::string& op : job.ops) {
            if (stop) break;
            std::string line = op + ": ";
            try {
                ALG_RESULT_E r = RESULT_OK;
                if (op == "powerup") {
                    engine->PowerUp();
                    powered = true;
                    initial_bad.assign(engine->m_PrimaryBadBlockInfo_p,
                                       engine->m_PrimaryBadBlockInfo_p + engine->m_DevBlocks);
                } else if (op == "powerdown") {
                    engine->PowerDown();
                    powered = false;
                } else if (op == "idcheck") {
                    if (!engine->IDCheck()) r = RESULT_ERROR;
                } else if (op == "erase") {
                    r = engine->Erase();
                } else if (op == "blankcheck") {
                    r = engine->BlankCheck();
                } else if (op == "program") {
                    r = engine->Program(window);
                } else if (op == "verify") {
                    r = engine->Verify(window);
                } else if (op == "read") {
                    const uint32_t read_blocks =
                        image.empty() ? engine->m_bb_mgr_p->NumBlocksReadGet() : image_blocks;
                    for (int socket = 1; socket <= 4 && r == RESULT_OK; ++socket) {
                        const int n = 4 - socket;
                        if (host.DutStateGet(uint16_t(socket)) != DUT_ENABLED) continue;
                        // The programmer selects the socket that a read takes.
                        const uint16_t ctrl = hw::Read16(hw::addr::kDutCtrl);
                        hw::Write16(hw::addr::kDutCtrl, uint16_t((ctrl & ~0x0300) | n << 8));
                        std::vector<uint8_t> back(size_t(read_blocks) * kBlockBytes, 0xFF);
                        ImagePageInfo rw{};
                        rw.buf_start = back.data();
                        rw.buf_last = back.data() + back.size() - 1;
                        rw.buf_image_offset = 0;
                        rw.first_block = 0;
                        rw.num_blocks = read_blocks;
                        r = engine->Read(rw);
                        if (r != RESULT_OK) break;
                        if (!image.empty()) {
                            back.resize(image.size());
                            readback_equal[n] = back == image;
                        }
                        if (!job.read_out.empty()) {
                            const std::string path =
                                job.read_out + ".socket" + std::to_string(socket) + ".bin";
                            if (!WriteFile(path, back)) {
                                line += "cannot write '" + path + "'; ";
                                rc = 1;
                            }
                        }
                    }
                }
                line += ResultName(r);
                if (r != RESULT_OK) rc = 1;
            } catch (const sim::HostException& e) {
                line += ErrorText(e);
                rc = 1;
                stop = true;
            }
            op_lines.push_back(line);
        }
        if (powered) {
            try {
                engine->PowerDown();
            } catch (const sim::HostException& e) {
                op_lines.push_back("powerdown: " + ErrorText(e));
                rc = 1;
            }
        }
        module.Destroy();
    }
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    if (log) std::fclose(log);
    if (bad_input) {
        if (job.builtin) ::rmdir(job.devices.c_str());
        return 2;
    }

    // The built-in job's devices live for the job only: four full device
    // files would leave a gigabyte behind at every run.
    if (job.builtin) {
        ::rmdir(job.devices.c_str());
    } else {
        try {
            board->Save();
        } catch (const std::exception& e) {
            std::printf("%s\n", e.what());
            rc = 1;
        }
    }

    std::printf("operations:\n");
    for (const auto& l : op_lines) std::printf("  %s\n", l.c_str());
    // The first failure of each socket, by DUT index.
    std::map<int, sim::MisCompareCall> failed;
    for (const auto& m : host.MisCompares())
        for (int n = 0; n < 4; ++n)
            if ((m.mask >> n & 1) && !failed.count(n)) failed[n] = m;
    const std::string time = Seconds(board->device_time_ns());
    std::printf("sockets:\n");
    std::printf("  %-7s %-6s %-12s %-11s %-12s %s\n", "socket", "result", "operation", "address",
                "device time", "initial bad blocks");
    for (int socket = 1; socket <= 4; ++socket) {
        const int n = 4 - socket;
        auto it = failed.find(n);
        char addr[16] = "-";
        const char* opname = "-";
        if (it != failed.end()) {
            std::snprintf(addr, sizeof addr, "0x%08X", unsigned(it->second.address));
            opname = OpName(it->second.op);
            rc = rc ? rc : 1;
        }
        std::vector<uint32_t> mine;
        for (uint32_t b = 0; b < initial_bad.size(); ++b)
            if (initial_bad[b] >> n & 1) mine.push_back(b);
        std::string bad = std::to_string(mine.size());
        for (size_t k = 0; k < mine.size(); ++k) bad += (k ? ", " : ": ") + std::to_string(mine[k]);
        std::string result = it == failed.end() ? "PASS" : "FAIL";
        std::printf("  %-7d %-6s %-12s %-11s %-12s %s", socket, result.c_str(), opname, addr,
                    time.c_str(), bad.c_str());
        auto rb = readback_equal.find(n);
        if (rb != readback_equal.end())
            std::printf("; read back %s",
                        rb->second ? "equals the image" : "differs from the image");
        std::printf("\n");
    }
    if (host.LiveAllocations() || LM_Phapi::AlignedBufLive()) {
        std::printf("internal: host memory or pool left in use\n");
        rc = rc ? rc : 1;
    }
    return rc;
}

}  // namespace nandprog
