// The NAND bus layer: where the FPGA's registers are, which FPGA is fitted, how
// the NAND control lines are wired on the adapter, and the command, address,
// data and read-compare cycles on all enabled sockets at once, plus the page
// state machine of the accelerated FPGA. It owns no NAND protocol; the engine
// issues the command sequences through these primitives.
//
// Every register member holds a numeric bus address reached through hw::;
// 16-bit bus words taken from memory are in the target's order (byte 2k is the
// high byte of word k), whatever pointer type carries them.
#pragma once
#include <cstdint>

#include "include/ProgAPI.h"

constexpr const char* NANDAPI_FILE = "NANDAPI";

// The state machine's view of the device, filled by the engine.
struct NAND_API_PARMS {
    uint32_t PageSize;      // main plus spare bus words per page
    uint32_t NumAddrBytes;  // address cycles of a page operation
    uint32_t DataWidth;     // 8 or 16
    uint32_t WaitStates;
    bool TwoByteReadCmd;  // page reads need the 0x30 second command byte
    uint32_t uSdelayBusyPoll;
};

// 1 << (pin - PIN_A0) for an adapter address line, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    NANDHardwareAPI();
    // Restores the hardware defaults; never throws (an error is reported to
    // the host and swallowed).
    virtual ~NANDHardwareAPI();

    // Placed in the aligned pool; DeleteObj runs the destructor and gives the
    // memory back.
    static NANDHardwareAPI* CreateObj();
    void DeleteObj();

    // 1 for a null host (nothing else happens), else 0 after the registers are
    // known and the FPGA identified (and, on the accelerated FPGA, self-tested).
    int Initialize(FlashProgAPI* api, bool legacy);

    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);

    void SetCLE(bool on);
    void SetALE(bool on);
    // One address cycle with addr[n] on DUT n.
    void AddrWriteSet(const unsigned short addr[4]);

    void DataWriteBuff8(const unsigned char* data, uint32_t bytes);
    void DataWriteBuff16(const unsigned short* data, uint32_t words);
    // Plain compare: the OR of the per-DUT mismatch flags of every cycle.
    unsigned short DataCompareBuff8(const unsigned char* data, uint32_t bytes);
    unsigned short DataCompareBuff16(const unsigned short* data, uint32_t words);
    // Counting compare: bit n set when DUT n shows more than `allowed` differing
    // bits; first_fail[n] (when given) = index | count << 24 where it went over.
    unsigned short DataCompareBuff8(const unsigned char* data, uint32_t bytes, int allowed,
                                    uint32_t* first_fail);
    unsigned short DataCompareBuff16(const unsigned short* data, uint32_t words, int allowed,
                                     uint32_t* first_fail);

    void SetDataPins(unsigned short value, bool write);
    void RestoreHWDefaults();
    void ExtPinEnable(bool on);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dut_mask);
    bool IsDUTSpecificCESupported();
    bool SpeedUpInstalled();

    // FPGA identification tail of Initialize, the self-tests and the defaults.
    void FPGARegisterTest();
    void FPGATest_BRAM();
    void SetFPGADefaults();

    // ---- accelerated state machine ----------------------------------------
    void SM_InitNandParameters(NAND_API_PARMS* p);
    // Five address words into address set 0 or (second) 1.
    void SM_SetNandAddr(const uint32_t* addr, bool second);
    void CopyData2BRAM(const unsigned char* data, bool second, uint32_t bytes);
    void SM_DataWriteBuff8(uint32_t words, bool second);
    int SM_DataCompareBuff8(uint32_t words, bool second, bool first);
    // Fail masks: bits 0-3 DUTs that failed, bits 4-7 DUTs that timed out;
    // 0xFF when the state machine itself did not finish.
    unsigned char SM_ProgData_GetResult();
    unsigned char SM_VerData_GetResult();
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask();
    void SM_ResetSwitchMask();
    void SM_Clear();

    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* msg);

    // ---- registers (bus addresses), in the order the host hands them out ----
    uint32_t m_SINGLE_DATA_PORT;  // 16-bit
    uint32_t m_GANG_DATA_PORT;    // 16-bit
    uint32_t m_COMPARE_PORT;      // 16-bit
    uint32_t m_NAND_CTRL_REG;     // 32-bit
    uint32_t m_DUT_ADDR_REG[4];   // 16-bit
    uint32_t m_DUT_READBACK_REG[4];
    uint32_t m_DUT_ADDR_EN_REG;
    uint32_t m_BUS_MODE_REG;
    uint32_t m_OSC_FREQ_REG;  // accessed 16 bits wide by this layer
    uint32_t m_PIN_CTRL_REG;  // 32-bit
    uint32_t m_PIN_CTRL2_REG;
    uint32_t m_SKT_MODE_REG;
    // State-machine block (32-bit each).
    uint32_t m_EXT_PIN_REG;
    uint32_t m_SM_BRAM;
    uint32_t m_SM_ADDR_RAM;
    uint32_t m_SM_BRAM2;
    uint32_t m_SM_CTRL_REG;
    uint32_t m_SM_CONFIG_REG;
    uint32_t m_SM_START_ADDR_REG;
    uint32_t m_SM_COMP_Q_REG;
    uint32_t m_SM_SWITCH_MASK_REG[3];
    uint32_t m_SM_PIN_REG;
    uint32_t m_SM_BITERR_REG;
    uint32_t m_SM_BUSYWAIT_REG;

    uint32_t m_SMDataMask;
    uint32_t m_SMLineMask;
    uint32_t m_SMStrobeFlags;
    uint32_t m_AleMask;
    uint32_t m_CleMask;
    uint32_t m_SMBuf2Start;
    FlashProgAPI* m_flashapi_p;
    bool m_bNandLegacyMode;
    bool m_bSMInstalled;
    uint16_t m_FPGAVersion;
    uint8_t m_FPGARevision;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;

    // The register-test patterns; they carry over from run to run.
    static uint16_t FPGARegTestPattern[11];

private:
    void IdentifyFPGA(uint32_t version_reg);
    // Reports through the hardware services; raises through the own host when
    // no host is registered with them.
    [[noreturn]] void Assert(uint32_t code, uint16_t line, const char* msg);
    uint32_t Buffer1Addr() const;
    uint32_t StartValue(uint32_t words, bool second) const;
    uint32_t PollResult(uint32_t polls, const char* prefix, bool verify);
};
