// The load module's entry: the configuration block the loader reads, the
// signature block the host reads, and the module's main process.
#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "lm_alg.h"

#ifndef NANDALG_SIGNATURE
#define NANDALG_SIGNATURE "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace {

constexpr char kConfigText[] =
    "OSE_LM_IDENTITY=9A07E64B\n"
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
    "OSE_LM_POOL_SIZE=0x8000\n"
    "OSE_LM_SUPERVISOR_MODE=YES\n"
    "OSE_LM_MAIN_NAME=9A07E64B\n"
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
    "OSE_LM_MAIN_PRIORITY=20\n";
static_assert(sizeof(kConfigText) - 1 == 270);

constexpr uint32_t kConfigMagic = 0x2BAD4ADA;
constexpr size_t kConfigTextOffset = 0x44;
constexpr size_t kConfigTextArea = 0x1000;
constexpr size_t kSignatureTextOffset = 40;

// The build date as "Mmm dd yyyy hh:mm:ss".
void build_date(char out[21]) {
    char date[] = __DATE__;  // "Mmm dd yyyy", the day padded with a blank
    if (date[4] == ' ') date[4] = '0';
    std::snprintf(out, 21, "%s %s", date, __TIME__);
}

struct Blocks {
    Blocks() {
        unsigned char* c = lm_configuration;
        put_be32(c + 0x00, kConfigMagic);
        put_be32(c + 0x04, kConfigTextArea);
        put_be32(c + 0x08, sizeof(kConfigText) - 1);
        // The loader relocates this word to the block's own address.
        put_be32(c + 0x14, uint32_t(reinterpret_cast<uintptr_t>(lm_configuration)));
        std::memcpy(c + 0x24, "OSE load module", 15);
        std::memcpy(c + kConfigTextOffset, kConfigText, sizeof(kConfigText) - 1);

        unsigned char* s = algo_signature;
        std::memcpy(s, "NAND algorithm signature", 24);
        char date[21];
        build_date(date);
        char text[1040 - kSignatureTextOffset];
        int n = std::snprintf(text, sizeof text,
                              "OS=OSE 4.3.1\nCompiler=GCC %s\nBuilddate=%s\nEncryption=1\n"
                              "Signature=%s",
                              __VERSION__, date, NANDALG_SIGNATURE);
        if (n > 0) std::memcpy(s + kSignatureTextOffset, text, std::strlen(text));
    }
};

}  // namespace

__attribute__((section(".lm_configuration"), used)) unsigned char lm_configuration[4164] = {};
__attribute__((section(".algo_signature"), used)) unsigned char algo_signature[1052] = {};

namespace {
Blocks s_blocks;
}

void lm_main() {
    // The static initialisers have run by the time a process starts here.
    ose::PROCESS alg = ose::create_process("lm_alg_main", lm_alg_main, 13, 4000);
    ose::start(alg);
    static const ose::SIGSELECT any[] = {0};
    for (;;) {
        ose::SIGNAL* sig = ose::receive(any);
        const bool end = sig->sig_no == SIG_LM_END;
        ose::free_buf(&sig);
        if (end) break;
    }
}
