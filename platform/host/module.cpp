/*
 * Starts the module's main process from the settings in its configuration block, then talks to the
 * process it starts in signals. The constructor fills both process ids, and the later calls depend
 * on m_alg, so it polls until lm_alg_main can be found. Handshake and Destroy each send one signal
 * there and wait in the calling thread for a reply of the same number.
 */
#include "module.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "byteorder.h"
#include "lm_alg.h"
#include "ose/ose_sim.h"

namespace sim {

// A repeated key keeps its last value, a line without '=' is skipped, and only the first '='
// splits, so "A=b=c" gives key A the value "b=c".
std::map<std::string, std::string> ParseConfigBlock(const unsigned char* block, size_t size) {
    std::map<std::string, std::string> keys;
    // The size test comes first, so the three header words are read only from a block that holds
    // them.
    if (size < 0x44 || be32(block) != 0x2BAD4ADA) return keys;
    const uint32_t area = be32(block + 4), len = be32(block + 8);
    if (len > area || 0x44 + size_t(area) > size) return keys;
    std::string text(reinterpret_cast<const char*>(block + 0x44), len);
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(i, nl - i);
        size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        i = nl + 1;
    }
    return keys;
}

Module::Module() {
    auto cfg = ParseConfigBlock(lm_configuration, sizeof lm_configuration);
    const std::string name = cfg.count("OSE_LM_MAIN_NAME") ? cfg["OSE_LM_MAIN_NAME"] : "lm_main";
    // A missing key yields an empty string here, which strtol turns into 0. Base 0 also accepts
    // values written with 0x.
    const int prio = int(std::strtol(cfg["OSE_LM_MAIN_PRIORITY"].c_str(), nullptr, 0));
    const uint32_t stack =
        uint32_t(std::strtoul(cfg["OSE_LM_MAIN_STACK_SIZE"].c_str(), nullptr, 0));
    m_main = ose::create_process(name.c_str(), lm_main, prio, stack);
    ose::start(m_main);
    // The main process creates lm_alg_main before it starts it.
    for (int i = 0; i < 5000 && !m_alg; ++i) {
        m_alg = ose::hunt("lm_alg_main");
        if (!m_alg) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Module::~Module() {
    if (m_main) {
        ose::SIGNAL* end = ose::alloc(sizeof(ose::SIGSELECT), SIG_LM_END);
        ose::send(&end, m_main);
        ose::kill_proc(m_main);
    }
    if (m_alg) ose::kill_proc(m_alg);
}

KXAlgorithm* Module::Handshake(ProgAPI* host, uint32_t timeout_ms) {
    ose::SIGNAL* s = ose::alloc(sizeof(AlgPtrSignal), SIG_ALG_PTR);
    reinterpret_cast<AlgPtrSignal*>(s)->ptr = host;
    ose::send(&s, m_alg);
    // The first element is the count of signal numbers that follow, so other signals don't end
    // this wait.
    static const ose::SIGSELECT only3[] = {1, SIG_ALG_PTR};
    ose::SIGNAL* r = ose::receive_w_tmo(timeout_ms, only3);
    if (!r) return nullptr;
    KXAlgorithm* alg = static_cast<KXAlgorithm*>(reinterpret_cast<AlgPtrSignal*>(r)->ptr);
    ose::free_buf(&r);
    return alg;
}

bool Module::Destroy(uint32_t timeout_ms) {
    SendRaw(SIG_ALG_DESTROY);
    static const ose::SIGSELECT only4[] = {1, SIG_ALG_DESTROY};
    ose::SIGNAL* r = ose::receive_w_tmo(timeout_ms, only4);
    if (!r) return false;
    ose::free_buf(&r);
    return true;
}

void Module::SendRaw(ose::SIGSELECT no, uint32_t size) {
    ose::SIGNAL* s = ose::alloc(size, no);
    ose::send(&s, m_alg);
}

}  // namespace sim
