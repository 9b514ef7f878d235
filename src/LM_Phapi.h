// Programmer hardware services: the registered host for code with no object at
// hand, the FPGA register addresses, the controller board type and FPGA wait
// states, the active socket mask, an error report that works before a host is
// registered, and the aligned pool that holds the long-lived objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/ProgAPI.h"

class LM_Phapi {
public:
    static FlashProgAPI* m_flashapi_p;
    static bool m_initialized;

    int m_default_ws;
    int m_board_type;
    uint32_t m_dut_ctrl_reg;  // 16-bit register
    uint32_t m_skt_mode_reg;  // 16-bit
    uint32_t m_pin_ctrl_reg;  // 32-bit
    uint32_t m_osc_freq_reg;  // 32-bit
    uint32_t m_bus_mode_reg;  // 16-bit
    uint32_t m_fpga_ver_reg;  // 32-bit
    uint32_t m_scope_pin_reg; // 16-bit
    uint32_t m_single_skt_base;
    uint32_t m_gang_skt_base;
    uint32_t m_gang_compare_addr;
    uint32_t m_aux_base;
    bool m_debug_to_evtlog;

    // The pool: 14,336 bytes and a 4-byte unit on the 32-bit target; scaled to
    // the pointer size and the strictest alignment on a 64-bit build.
    static constexpr size_t kPoolUnit = sizeof(void*) == 4 ? 4 : alignof(std::max_align_t);
    static constexpr size_t kPoolSize = 14336 * (sizeof(void*) / 4);
    static constexpr unsigned kPoolMaxLive = 14;

    static void LMRegisterAPI(FlashProgAPI* p);
    void Initialize();
    // Runs Initialize when it has not run and a host is registered.
    void EnsureInitialized();
    uint16_t ActiveDUTMaskGet();
    void SetNandLegacyMode(bool on);
    void SetFPGAAccessWS(int ws);

    static void* AlignedBufGet(unsigned size);
    static void AlignedBufFree(void* p);
    static unsigned AlignedBufLive();
    static void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg);

    // Services kept for completeness; nothing in this module calls them.
    void SetGangSktMode(unsigned mask);
    void SetSingleSktMode(unsigned socket);
    bool ActiveReadDUTGet(unsigned* dut);
    bool ActiveReadSocketGet(unsigned* socket);
    uint16_t ActiveSocketMaskGet();
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    void SetGNGWSBit(bool on);
    void OSC_Control_A31(bool on, uint8_t freq);
    void ScopePinSet(bool on);
    uint16_t FPGAVerGet();
    uint32_t SingleSktBaseAddrGet();
    uint32_t GangSktBaseAddrGet();
    uint32_t ClockMS();
    void fc_printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Post2EvtLog(const char* text);
    void AddMallocInfo(void* p, int line, const char* file);
    void RemoveMallocInfo(void* p);
    void DumpMallocInfo();

    // Resets the object to its start-up state (what the first static
    // initialiser leaves): wait states 8, all else cleared, tracking emptied.
    void StartupInit();

private:
    uint32_t OptionRegAddr() const;
    uint32_t m_clock_last_us = 0;
    uint32_t m_clock_wrap_ms = 0;
};

extern LM_Phapi theLM_Phapi;

// The same report as the host's ExceptionThrow, for code without an object at
// hand (assertions): initialises the services first when it can.
void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg);
uint32_t SingleSktBaseAddrGet();
uint32_t GangSktBaseAddrGet();
int SysEvtChk();

constexpr const char* LM_PHAPI_FILE = "LM_Phapi";
