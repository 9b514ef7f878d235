// Loads the module the way the RTOS loader does (its configuration block
// names the main process) and plays the host's side of the handshake.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "KXAlgorithm.h"
#include "ose.h"

namespace sim {

// The configuration text of a load module's configuration block, parsed;
// empty when the block's magic or lengths are wrong.
std::map<std::string, std::string> ParseConfigBlock(const unsigned char* block, size_t size);

class Module {
  public:
    // Starts the module's main process, which starts lm_alg_main.
    Module();
    // Ends the module: signal 252 to the main process, then both processes.
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Sends the host pointer with signal 3; the algorithm from the answer, or
    // null when none comes within the time-out.
    KXAlgorithm* Handshake(ProgAPI* host, uint32_t timeout_ms = 5000);
    // Signal 4: the module destroys the algorithm; true when answered.
    bool Destroy(uint32_t timeout_ms = 5000);
    // Sends a bare signal of the given number (and size) to lm_alg_main.
    void SendRaw(ose::SIGSELECT no, uint32_t size = sizeof(void*) * 2);

    ose::PROCESS main_pid() const { return m_main; }
    ose::PROCESS alg_pid() const { return m_alg; }

  private:
    ose::PROCESS m_main = 0, m_alg = 0;
};

}  // namespace sim
