/*
 * Prints what the module says about itself without running any operation on a device. The identity
 * and signature come from static blocks linked into the program and are shown before the module
 * starts. The device record needs the algorithm object that the handshake returns, so it is
 * printed between Handshake and Destroy. The exit code is 1 when the module leaves either signal
 * unanswered.
 */
#include <cstdio>
#include <string>

#include "AlgorithmTypes.h"
#include "KXAlgorithm.h"
#include "args.h"
#include "commands.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "job.h"
#include "lm_alg.h"
#include "ose/ose_sim.h"

namespace nandprog {

const char kInfoUsage[] =
    "usage: nandprog info\n"
    "\n"
    "  Starts the module, does the handshake and shows the module's identity,\n"
    "  its signature block and the device record it gives the host.\n";

namespace {

std::string signature_text() {
    // The text starts at byte 40 and ends at the first zero byte or at byte 1040, so it is at most
    // 1000 characters even without a terminator.
    const char* t = reinterpret_cast<const char*>(algo_signature + 40);
    size_t n = 0;
    while (40 + n < 1040 && t[n]) ++n;
    return std::string(t, n);
}

// Needs a live algorithm, as the record is reached through it. The casts give printf the unsigned
// int that %u and %X expect, whatever the width of each field.
void print_device(KXAlgorithm* alg) {
    const DEVPARMS* p = alg->GetDevParms();
    std::printf("device:\n");
    std::printf("  device code      %u\n", unsigned(uint32_t(p->dev_code)));
    std::printf("  IDs              manufacturer 0x%02X, device 0x%02X\n", unsigned(p->manuf_id),
                unsigned(p->device_id));
    std::printf("  bus width        %u bits\n", unsigned(p->data_width));
    std::printf("  size             0x%08X bus words\n", unsigned(uint32_t(p->dev_size_words)));
    std::printf("  sectors          %u\n", unsigned(uint32_t(p->num_sectors)));
    std::printf("  pins             %u\n", unsigned(p->num_pins));
    std::printf("  supplies         %u / %u / %u\n", unsigned(p->supply1), unsigned(p->supply2),
                unsigned(p->supply3));
    std::printf("  erase timeout    %u polls\n", unsigned(uint32_t(p->erase_timeout)));
    std::printf("  program timeout  %u polls\n", unsigned(uint32_t(p->prog_timeout)));
    std::printf("  bad-block mark   0x%04X\n", unsigned(uint32_t(p->bb_mark_cfg)));
    std::printf("  NAND flags       0x%08X, options 0x%08X, algorithm flags 0x%08X\n",
                unsigned(uint32_t(p->nand_flags)), unsigned(uint32_t(p->nand_options)),
                unsigned(uint32_t(p->alg_flags)));
}

}  // namespace

int CmdInfo(const std::vector<std::string>& args) {
    ParsedArgs p;
    if (auto err = ParseArgs(args, {}, p); !err.empty()) return BadInput("info", err);
    // Help comes before the check for stray arguments, so a request for help is answered even when
    // one is present.
    if (p.help) return PrintUsage(kInfoUsage);
    if (!p.positional.empty())
        return BadInput("info", "unexpected argument '" + p.positional[0] + "'");
    auto cfg = sim::ParseConfigBlock(lm_configuration, sizeof lm_configuration);
    std::printf("module:\n  identity         %s\n", cfg["OSE_LM_IDENTITY"].c_str());
    std::string sig = signature_text();
    size_t i = 0;
    // Prints the signature line by line. For "a\nb", i goes 0, 2, 4 and the loop ends past size 3.
    // Because of the <=, an empty signature, or one ending in a newline, still prints a final
    // blank line.
    while (i <= sig.size()) {
        size_t nl = sig.find('\n', i);
        if (nl == std::string::npos) nl = sig.size();
        std::printf("  %s\n", sig.substr(i, nl - i).c_str());
        i = nl + 1;
    }

    // Declared outside the inner block so that it outlives the module, which was given its address
    // in the handshake.
    sim::SimHost host;
    KXAlgorithm* alg = nullptr;
    {
        sim::Module module;
        alg = module.Handshake(&host);
        if (!alg) {
            std::printf("handshake:        no answer to signal 3\n");
            return 1;
        }
        std::printf("handshake:        algorithm type %u, host interface type %u\n",
                    unsigned(alg->AlgoTypeGet()), unsigned(alg->APITypeGet()));
        print_device(alg);
        // The algorithm is destroyed here, so alg must not be used from this point on.
        const bool destroyed = module.Destroy();
        std::printf("unload:           %s\n",
                    destroyed ? "algorithm destroyed" : "no answer to signal 4");
        if (!destroyed) return 1;
    }
    return 0;
}

}  // namespace nandprog
