// nandprog scan: powers up the four devices of a devices directory, checks
// their IDs, reads their bad blocks and powers down, and prints per socket
// what it found.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "commands.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "job.h"
#include "lm_alg.h"
#include "sim/board.h"
#include "stdnand.h"

namespace nandprog {

namespace {

const char kUsage[] =
    "usage: nandprog scan --devices DIR [--fpga 0x0010|0xF019|0xF110[:REV]] [--features FILE]\n"
    "                     [--blocks N]\n"
    "\n"
    "  Powers up the four devices of DIR, checks their IDs, reads the bad blocks\n"
    "  and powers down; prints the event log and, per socket, the ID result and\n"
    "  the bad blocks found. Exit 0 when every socket passes, 1 when one fails.\n"
    "  --fpga      the FPGA variant (default 0x0010; 0xF110 at revision REV, default 6)\n"
    "  --features  special features, one 'name = value' a line (# starts a comment);\n"
    "              \"Bad block handling type\" defaults to 1 (Skip)\n"
    "  --blocks    devices of N blocks, as made by 'nandprog devices create --blocks N'\n";

int Bad(const std::string& what) {
    std::fprintf(stderr, "nandprog scan: %s\n", OneLine(what).c_str());
    return 2;
}

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device with a shorter array, for devices made with fewer blocks.
DEVPARMS g_parms;
StdNandParamsPins g_params;
KXAlgorithm* ShortDeviceFactory() {
    StdNand* e = StdNand::CreateObj(&g_parms, _pins, _sects, &g_params, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

void PrintError(const sim::HostException& e) {
    std::printf("error %u at %s line %u%s%s\n", unsigned(e.code), e.file.c_str(), unsigned(e.line),
                e.has_msg ? ": " : "", e.msg.c_str());
}

}  // namespace

int CmdScan(const std::vector<std::string>& args) {
    std::string dir, features_file;
    uint32_t fpga = 0x0010, revision = 0, blocks = sim::nand::kBlocks;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takes =
            a == "--devices" || a == "--fpga" || a == "--features" || a == "--blocks";
        if (!takes) return Bad("unexpected argument '" + a + "'");
        if (i + 1 >= args.size()) return Bad(a + " needs a value");
        const std::string v = args[++i];
        if (a == "--devices") {
            dir = v;
        } else if (a == "--features") {
            features_file = v;
        } else if (a == "--blocks") {
            if (!ParseNumber(v, blocks) || blocks < 2 || blocks > sim::nand::kBlocks)
                return Bad("--blocks must be a number from 2 to 2048, not '" + v + "'");
        } else {
            uint16_t version = 0;
            uint8_t rev = 0;
            if (auto problem = ParseFpga(v, version, rev); !problem.empty()) return Bad(problem);
            fpga = version;
            revision = rev;
        }
    }
    if (dir.empty()) return Bad("--devices DIR is required");
    if (!IsDir(dir)) return Bad("devices directory '" + dir + "' does not exist");
    Features features;
    if (!features_file.empty()) {
        const std::string problem = LoadFeatures(features_file, features);
        if (!problem.empty()) return Bad(problem);
    }

    sim::BoardConfig cfg;
    cfg.fpga_version = uint16_t(fpga);
    cfg.fpga_revision = uint8_t(revision);
    cfg.devices_dir = dir;
    cfg.blocks = blocks;
    std::unique_ptr<sim::Board> board;
    try {
        board = std::make_unique<sim::Board>(cfg);
    } catch (const std::exception& e) {
        return Bad(e.what());
    }
    sim::SimHost host;
    board->Attach(host);
    host.SetFeature("Bad block handling type", 1);
    for (const auto& f : features) {
        if (f.is_text)
            host.SetStringFeature(f.name, f.text);
        else
            host.SetFeature(f.name, f.value);
    }
    host.SetEvtLogEcho([](const std::string& line) {
        std::string l = line;
        while (!l.empty() && l.back() == '\n') l.pop_back();
        std::printf("  %s\n", l.c_str());
    });

    if (blocks != sim::nand::kBlocks) {
        g_parms = _parms;
        g_params = alg_params;
        g_params.dev_blocks = g_params.image_blocks = blocks;
        LmAlgSetFactory(ShortDeviceFactory);
    }
    int rc = 0;
    std::vector<uint8_t> bad;
    bool powered = false;
    {
        sim::Module module;
        KXAlgorithm* alg = module.Handshake(&host);
        LmAlgSetFactory(nullptr);
        StdNand* engine = dynamic_cast<StdNand*>(alg);
        if (!engine) {
            std::printf("handshake: no NAND engine answered\n");
            return 1;
        }
        std::printf("event log:\n");
        try {
            engine->Initialize();
        } catch (const sim::HostException& e) {
            // The job's settings were refused: bad input.
            std::fprintf(stderr, "nandprog scan: error %u at %s line %u%s%s\n", unsigned(e.code),
                         e.file.c_str(), unsigned(e.line), e.has_msg ? ": " : "", e.msg.c_str());
            rc = 2;
        }
        if (rc == 0) {
            try {
                powered = true;
                engine->PowerUp();
                engine->IDCheck();
                bad.assign(engine->m_PrimaryBadBlockInfo_p,
                           engine->m_PrimaryBadBlockInfo_p + engine->m_DevBlocks);
                engine->PowerDown();
                powered = false;
            } catch (const sim::HostException& e) {
                PrintError(e);
                rc = 1;
            }
            if (powered) {
                try {
                    engine->PowerDown();
                } catch (const sim::HostException& e) {
                    PrintError(e);
                }
            }
        }
        module.Destroy();
    }
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    if (rc == 2) return 2;
    try {
        board->Save();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        rc = 1;
    }

    // The first failure of each socket, by DUT index.
    std::map<int, sim::MisCompareCall> failed;
    for (const auto& m : host.MisCompares())
        for (int n = 0; n < 4; ++n)
            if ((m.mask >> n & 1) && !failed.count(n)) failed[n] = m;
    const bool completed = rc == 0;
    std::printf("sockets:\n");
    for (int socket = 1; socket <= 4; ++socket) {
        const int n = 4 - socket;
        std::string line = "  socket " + std::to_string(socket) + ": ";
        auto it = failed.find(n);
        if (it == failed.end()) {
            line += completed ? "ID pass, PASS" : "ID not checked";
        } else {
            const auto& m = it->second;
            char b[96];
            std::snprintf(b, sizeof b, "%s, FAIL %s at address 0x%08X (expected 0x%04X)",
                          m.op == AlgorithmTypes::ID_CHECK ? "ID FAIL" : "ID pass", DevOpName(m.op),
                          unsigned(m.address), unsigned(m.expected));
            line += b;
            rc = rc ? rc : 1;
        }
        std::vector<uint32_t> mine;
        for (uint32_t b = 0; b < bad.size(); ++b)
            if (bad[b] >> n & 1) mine.push_back(b);
        line += "; bad blocks (" + std::to_string(mine.size()) + ")";
        for (size_t k = 0; k < mine.size(); ++k)
            line += (k ? ", " : ": ") + std::to_string(mine[k]);
        std::printf("%s\n", line.c_str());
    }
    if (host.LiveAllocations() || LM_Phapi::AlignedBufLive()) {
        std::printf("internal: host memory or pool left in use\n");
        rc = rc ? rc : 1;
    }
    return rc;
}

}  // namespace nandprog
