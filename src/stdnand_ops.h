// Small helpers the engine's operations share inside the module.
#pragma once
#include <cstdint>
#include <string>

#include "NANDAPI.h"
#include "include/ProgAPI.h"
#include "stdnand.h"

// A host buffer that goes back to the host on every way out, an error report
// that unwinds the operation included.
class HostBuf {
  public:
    explicit HostBuf(FlashProgAPI* api) : m_api(api) {}
    ~HostBuf() { Release(); }
    HostBuf(const HostBuf&) = delete;
    HostBuf& operator=(const HostBuf&) = delete;

    uint8_t* Get(uint32_t bytes) {
        Release();
        m_p = static_cast<uint8_t*>(m_api->MemAlloc(bytes));
        return m_p;
    }
    uint8_t* Data() const { return m_p; }
    // The caller keeps the buffer from here on.
    uint8_t* Detach() {
        uint8_t* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release() {
        if (m_p) m_api->MemFree(m_p);
        m_p = nullptr;
    }

  private:
    FlashProgAPI* m_api;
    uint8_t* m_p = nullptr;
};

// The state machine holds the NAND lines from construction to Release; an
// error report that unwinds the operation hands them back too.
class SMBusGuard {
  public:
    explicit SMBusGuard(StdNand* e) : m_e(e) { m_e->m_bSMOwnsBus = true; }
    ~SMBusGuard() { Release(); }
    SMBusGuard(const SMBusGuard&) = delete;
    SMBusGuard& operator=(const SMBusGuard&) = delete;

    void Release() {
        if (!m_e) return;
        m_e->m_pNandApi->SM_ResetSwitchMask();
        m_e->m_bSMOwnsBus = false;
        m_e->m_bSMProgInFlight = false;
        m_e = nullptr;
    }

  private:
    StdNand* m_e;
};

// The end of a request's block range, at most `limit`.
inline uint32_t RangeEnd(const ImagePageInfo& info, uint32_t limit) {
    const uint64_t end = uint64_t(info.first_block) + info.num_blocks;
    return end < limit ? uint32_t(end) : limit;
}

// The sockets a state-machine fail mask names: bits 0-3 failed, bits 4-7
// timed out (a time-out also counts as a failure of that socket).
inline uint8_t SMSocketMask(uint8_t flags) { return uint8_t((flags | flags >> 4) & 0xF); }

// The sockets named in an event-log line, socket number 4 - n for DUT n.
inline std::string SocketList(uint16_t flags) {
    std::string s;
    for (int n = 3; n >= 0; --n)
        if (flags & (1u << n)) s += std::to_string(4 - n) + ", ";
    return s;
}
