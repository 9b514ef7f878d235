/*
 * Drives a NAND device through FPGA registers: it finds the register addresses, identifies and
 * tests the FPGA, assigns the control pins and moves addresses and data over the bus. Initialize
 * has to come first, since the other methods use the host pointer and addresses it stores;
 * InitPins then sets the latch masks that SetCLE, SetALE and AddrWriteSet depend on. Data goes out
 * through one gang port for four DUTs, and compares return a mismatch bit for each DUT. The
 * m_bSMInstalled flag, set by IdentifyFPGA, selects the state machine paths. The destructor puts
 * the hardware back.
 */
#include "NANDAPI.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "LM_Phapi.h"
#include "hw.h"
#include "ose.h"

// FPGARegisterTest reads entries k + r, up to 3 + 6 = 9, and adds 1 to each entry after a round.
// The table is therefore not constant: after 1000 rounds 0x1234 has become 0x161C, and a second
// test goes on from there.
uint16_t NANDHardwareAPI::FPGARegTestPattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555,
                                                    0xAA55, 0x55AA, 0x00FF, 0xFF00,
                                                    0xABCD, 0xDEAD, 0xBEEF};

namespace {

// Offsets inside the state-machine block.
constexpr uint32_t kSmCtrl = 0x80;
constexpr uint32_t kSmConfig = 0x84;
constexpr uint32_t kSmStartAddr = 0x88;
constexpr uint32_t kSmCompQ = 0x8C;
constexpr uint32_t kSmSwitchMask = 0x90;
constexpr uint32_t kSmPin = 0xA0;
constexpr uint32_t kSmBitErr = 0xA4;
constexpr uint32_t kSmExtPin = 0xA8;
constexpr uint32_t kSmBusyWait = 0xAC;
constexpr uint32_t kSmBram = 0x10000;
constexpr uint32_t kSmAddrRam = 0x12000;
constexpr uint32_t kSmBram2 = 0x14000;

constexpr uint32_t kBramWords = 2048;
constexpr uint32_t kAddrRamWords = 16;

constexpr uint32_t kLegacyCle = 0x10;
constexpr uint32_t kLegacyAle = 0x20;
constexpr uint32_t kDataPins = 0x40;
constexpr uint16_t kBusModeLegacy = 0x100;
constexpr uint16_t kSktExtPinEnable = 0x4000;

constexpr PIN_NAME_E kPinE1 = PIN_NAME_E(0xE1);
constexpr PIN_NAME_E kPinE2 = PIN_NAME_E(0xE2);
constexpr PIN_NAME_E kPinE3 = PIN_NAME_E(0xE3);
constexpr PIN_NAME_E kPinE4 = PIN_NAME_E(0xE4);

void Or32(uint32_t reg, uint32_t bits) { hw::Write32(reg, hw::Read32(reg) | bits); }
void And32(uint32_t reg, uint32_t bits) { hw::Write32(reg, hw::Read32(reg) & bits); }
void Or16(uint32_t reg, uint16_t bits) { hw::Write16(reg, uint16_t(hw::Read16(reg) | bits)); }
void And16(uint32_t reg, uint16_t bits) { hw::Write16(reg, uint16_t(hw::Read16(reg) & bits)); }

// A 16-bit bus word from memory in the target's order.
inline uint16_t BusWord(const unsigned short* p, uint32_t k) {
    // Builds the word from bytes, high byte first, so bytes 0x12, 0x34 give 0x1234 whatever the
    // byte order of the machine running this.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p) + 2 * k;
    return uint16_t(b[0] << 8 | b[1]);
}

}  // namespace

uint32_t GetAdxRegValue(PIN_NAME_E pin) {
    // PIN_A0 + 5 gives 0x20. Other pins give 0, which InitPins takes as unsupported.
    if (pin >= PIN_A0 && pin <= PIN_A31) return 1u << (pin - PIN_A0);
    return 0;
}

// Zero addresses and a null host mark an object that Initialize has not filled; the destructor
// tests for them before it touches hardware.
NANDHardwareAPI::NANDHardwareAPI()
    : m_SINGLE_DATA_PORT(0),
      m_GANG_DATA_PORT(0),
      m_COMPARE_PORT(0),
      m_NAND_CTRL_REG(0),
      m_DUT_ADDR_REG{},
      m_DUT_READBACK_REG{},
      m_DUT_ADDR_EN_REG(0),
      m_BUS_MODE_REG(0),
      m_OSC_FREQ_REG(0),
      m_PIN_CTRL_REG(0),
      m_PIN_CTRL2_REG(0),
      m_SKT_MODE_REG(0),
      m_EXT_PIN_REG(0),
      m_SM_BRAM(0),
      m_SM_ADDR_RAM(0),
      m_SM_BRAM2(0),
      m_SM_CTRL_REG(0),
      m_SM_CONFIG_REG(0),
      m_SM_START_ADDR_REG(0),
      m_SM_COMP_Q_REG(0),
      m_SM_SWITCH_MASK_REG{},
      m_SM_PIN_REG(0),
      m_SM_BITERR_REG(0),
      m_SM_BUSYWAIT_REG(0),
      m_SMDataMask(0),
      m_SMLineMask(0),
      m_SMStrobeFlags(0),
      m_AleMask(0),
      m_CleMask(0),
      m_SMBuf2Start(0),
      m_flashapi_p(nullptr),
      m_bNandLegacyMode(false),
      m_bSMInstalled(false),
      m_FPGAVersion(12),
      m_FPGARevision(0),
      m_pinCE(PIN_NONE),
      m_pinWE(PIN_NONE),
      m_pinOE(PIN_NONE),
      m_pinALE(PIN_NONE),
      m_pinCLE(PIN_NONE) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // Without a host the registers were never handed out: nothing to restore.
    if (!m_flashapi_p || !m_NAND_CTRL_REG) return;
    // An error here has reached the host's report already; letting it out of
    // a destructor would end the whole program.
    try {
        RestoreHWDefaults();
    } catch (...) {
        // A step that failed must not leave the state machine owning the lines.
        if (m_bSMInstalled) {
            try {
                SM_ResetSwitchMask();
            } catch (...) {
            }
        }
    }
}

// Places the object in the pool, so it has to be released with DeleteObj and not with delete.
// Returns null if the pool gave no memory.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* mem = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!mem) return nullptr;
    return new (mem) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
    // The destructor still writes hardware through the object's fields, so the block goes back to
    // the pool only afterwards.
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

// Needs the host pointer that Initialize stores. Callers have no return of their own after it,
// because control does not come back from here.
void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                     const char* msg) {
    m_flashapi_p->ExceptionThrow(code, line, file, msg);
    std::abort();  // the host's report never returns
}

void NANDHardwareAPI::Assert(uint32_t code, uint16_t line, const char* msg) {
    // Reports first through LM_Phapi, which copes with having no registered host; the second call
    // makes sure control does not return to the caller.
    ExcErrorMsg(code, line, NANDAPI_FILE, msg);
    ExceptionThrow(code, line, NANDAPI_FILE, msg);
}

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
    m_bNandLegacyMode = legacy;
    m_flashapi_p = api;
    if (!api) return 1;

    m_SINGLE_DATA_PORT = api->SingleSktBaseAddrGet();
    m_GANG_DATA_PORT = api->GangSktBaseAddrGet();
    m_COMPARE_PORT = api->GangCompareAddrGet();
    m_NAND_CTRL_REG = api->HWAddrGet(HW_NAND_CTRL);
    for (int n = 0; n < 4; ++n) m_DUT_ADDR_REG[n] = api->HWAddrGet(HW_ADDR_E(HW_DUT_ADDR1 + n));
    for (int n = 0; n < 4; ++n)
        m_DUT_READBACK_REG[n] = api->HWAddrGet(HW_ADDR_E(HW_DUT_READBACK1 + n));
    m_DUT_ADDR_EN_REG = api->HWAddrGet(HW_DUT_ADDR_EN);
    m_BUS_MODE_REG = api->HWAddrGet(HW_BUS_MODE);
    m_OSC_FREQ_REG = api->HWAddrGet(HW_OSC_FREQ);
    m_PIN_CTRL_REG = api->HWAddrGet(HW_PIN_CTRL);
    m_PIN_CTRL2_REG = api->HWAddrGet(HW_PIN_CTRL2);
    m_SKT_MODE_REG = api->HWAddrGet(HW_SKT_MODE);

    // The state machine registers are found from the upper 16 bits of the control register
    // address: 0x12345678 gives block 0x12340000 and a pin register at 0x123400A0.
    const uint32_t block = m_NAND_CTRL_REG & 0xFFFF0000u;
    m_EXT_PIN_REG = block + kSmExtPin;
    m_SM_BRAM = block + kSmBram;
    m_SM_ADDR_RAM = block + kSmAddrRam;
    m_SM_BRAM2 = block + kSmBram2;
    m_SM_CTRL_REG = block + kSmCtrl;
    m_SM_CONFIG_REG = block + kSmConfig;
    m_SM_START_ADDR_REG = block + kSmStartAddr;
    m_SM_COMP_Q_REG = block + kSmCompQ;
    for (uint32_t k = 0; k < 3; ++k) m_SM_SWITCH_MASK_REG[k] = block + kSmSwitchMask + 4 * k;
    m_SM_PIN_REG = block + kSmPin;
    m_SM_BITERR_REG = block + kSmBitErr;
    m_SM_BUSYWAIT_REG = block + kSmBusyWait;

    IdentifyFPGA(api->HWAddrGet(HW_FPGA_VERSION));
    return 0;
}

void NANDHardwareAPI::IdentifyFPGA(uint32_t version_reg) {
    char text[128];
    const uint32_t v = hw::Read32(version_reg);
    // The low half is the version and the top byte the revision: 0x0500F110 means version 0xF110,
    // revision 5.
    m_FPGAVersion = uint16_t(v & 0xFFFF);
    m_FPGARevision = uint8_t(v >> 24);
    m_bSMInstalled = false;
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", unsigned(m_FPGAVersion),
                  int(m_FPGARevision));
    m_flashapi_p->EvtLogPost(text);

    // A zero top digit marks a standard FPGA, and 7 or lower is refused. A version that fits none
    // of the branches passes without a further message and runs without the state machine.
    if ((m_FPGAVersion & 0xF000) == 0) {
        if (m_FPGAVersion < 8) {
            std::snprintf(text, sizeof text,
                          "I expect to see a standard FPGA version 8 or higher, but this is "
                          "version 0x%X\n",
                          unsigned(m_FPGAVersion));
            m_flashapi_p->EvtLogPost(text);
            ExceptionThrow(ERR_ALG_GENERAL, __LINE__, NANDAPI_FILE, "wrong FPGA version");
        }
        std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", unsigned(m_FPGAVersion));
        m_flashapi_p->EvtLogPost(text);
    } else if (m_FPGAVersion == 0xF019) {
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n",
                      unsigned(m_FPGAVersion));
        m_flashapi_p->EvtLogPost(text);
    } else if (m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) {
        std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n",
                      unsigned(m_FPGAVersion), int(m_FPGARevision));
        m_flashapi_p->EvtLogPost(text);
        m_bSMInstalled = true;
        if (m_FPGARevision < 3) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X",
                          unsigned(m_FPGARevision));
            ose::dbgprintf("%s\n", text);
            // Cleared before Assert, so that cleanup in the destructor leaves the state machine
            // registers of a refused revision alone.
            m_bSMInstalled = false;
            Assert(ERR_ASSERT, __LINE__, text);
        }
    }

    if (m_bSMInstalled) FPGARegisterTest();
}

// Writes seven registers with different values before reading any back, so that a write landing in
// the wrong register shows as well as a stuck bit. Neighbouring registers get neighbouring pattern
// entries, and k shifts the choice four times per round.
void NANDHardwareAPI::FPGARegisterTest() {
    ose::dbgprintf("FPGARegisterTest\n");
    const uint32_t regs[7] = {m_COMPARE_PORT,    m_DUT_ADDR_REG[0], m_DUT_ADDR_REG[1],
                              m_DUT_ADDR_REG[2], m_DUT_ADDR_REG[3], m_DUT_ADDR_EN_REG,
                              m_PIN_CTRL2_REG};
    uint16_t saved[7];
    for (int r = 0; r < 7; ++r) saved[r] = hw::Read16(regs[r]);

    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int k = 0; k < 4; ++k) {
            for (int r = 0; r < 7; ++r) hw::Write16(regs[r], FPGARegTestPattern[k + r]);
            for (int r = 0; r < 7; ++r) {
                const uint16_t got = hw::Read16(regs[r]);
                const uint16_t want = FPGARegTestPattern[k + r];
                // For the last register just the low byte is compared. The test goes on after a
                // mismatch, so code ends as the number, 1 to 7, of the last one found.
                const bool bad = r == 6 ? (got & 0xFF) != (want & 0xFF) : got != want;
                if (bad) code = r + 1;
            }
        }
        for (auto& p : FPGARegTestPattern) ++p;
    }

    // The old values go back before a failure is reported, because Assert does not return.
    for (int r = 0; r < 7; ++r) hw::Write16(regs[r], saved[r]);

    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        Assert(ERR_ASSERT, __LINE__, text);
    }
    FPGATest_BRAM();
}

// Tests the block RAMs in two passes: first with products of index and round, then with buffer
// data that changes each round. Codes 1 and 2 come from the first pass, 50 to 52 from the second;
// the first mismatch ends the test. The old RAM contents are lost.
void NANDHardwareAPI::FPGATest_BRAM() {
    static constexpr uint32_t kPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                             0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
    constexpr uint32_t kWords = 2 * kBramWords;
    ose::dbgprintf("FPGATest_BRAM\n");
    uint32_t* buf = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(kWords * sizeof(uint32_t)));
    if (!buf) Assert(ERR_NO_MEMORY, __LINE__, "FPGATest_BRAM: no memory for the test buffer");
    for (uint32_t w = 0; w < kWords; ++w) buf[w] = kPattern[w % 8];

    const bool bram2 = m_FPGARevision >= 4;
    int code = 0;
    for (uint32_t i = 0; i < 1000 && code == 0; ++i) {
        for (uint32_t j = 0; j < kBramWords; ++j) {
            // Word 5 in round 3 gets 15 here and 20 in the second RAM. The different factors
            // expose two RAMs that answer to the same address.
            hw::Write32(m_SM_BRAM + 4 * j, j * i);
            if (bram2) hw::Write32(m_SM_BRAM2 + 4 * j, j * (i + 1));
        }
        for (uint32_t j = 0; j < kBramWords && code == 0; ++j)
            if (hw::Read32(m_SM_BRAM + 4 * j) != j * i) code = 1;
        for (uint32_t j = 0; bram2 && j < kBramWords && code == 0; ++j)
            if (hw::Read32(m_SM_BRAM2 + 4 * j) != j * (i + 1)) code = 2;
    }

    for (uint32_t round = 0; round < 1000 && code == 0; ++round) {
        for (uint32_t j = 0; j < kBramWords; ++j) hw::Write32(m_SM_BRAM + 4 * j, buf[j]);
        for (uint32_t j = 0; j < kAddrRamWords; ++j) hw::Write32(m_SM_ADDR_RAM + 4 * j, buf[j]);
        if (bram2)
            for (uint32_t j = 0; j < kBramWords; ++j)
                hw::Write32(m_SM_BRAM2 + 4 * j, buf[kBramWords + j]);
        for (uint32_t j = 0; j < kBramWords && code == 0; ++j)
            if (hw::Read32(m_SM_BRAM + 4 * j) != buf[j]) code = 50;
        for (uint32_t j = 0; j < kAddrRamWords && code == 0; ++j)
            if (hw::Read32(m_SM_ADDR_RAM + 4 * j) != buf[j]) code = 51;
        for (uint32_t j = 0; bram2 && j < kBramWords && code == 0; ++j)
            if (hw::Read32(m_SM_BRAM2 + 4 * j) != buf[kBramWords + j]) code = 52;
        for (uint32_t w = 0; w < kWords; ++w) buf[w] += uint32_t(std::rand());
    }

    // Cleared after a failure too, and the buffer is freed before Assert, which would otherwise
    // leak it.
    for (uint32_t j = 0; j < kBramWords; ++j) hw::Write32(m_SM_BRAM + 4 * j, 0);
    for (uint32_t j = 0; j < kAddrRamWords; ++j) hw::Write32(m_SM_ADDR_RAM + 4 * j, 0);
    if (bram2)
        for (uint32_t j = 0; j < kBramWords; ++j) hw::Write32(m_SM_BRAM2 + 4 * j, 0);
    m_flashapi_p->MemFree(buf);

    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGATest_BRAM failed - code %d", code);
        Assert(ERR_ASSERT, __LINE__, text);
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    hw::Write32(m_SM_CONFIG_REG, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    for (uint32_t r : m_SM_SWITCH_MASK_REG) hw::Write32(r, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    hw::Write32(m_SM_PIN_REG, 0);
    SM_Clear();
    if (m_FPGARevision >= 5) ExtPinEnable(false);
    // Each register is read back, since a nonzero value after these writes means the FPGA did not
    // take them.
    const uint32_t back[7] = {hw::Read32(m_SM_CONFIG_REG),         hw::Read32(m_SM_START_ADDR_REG),
                              hw::Read32(m_SM_SWITCH_MASK_REG[0]), hw::Read32(m_SM_SWITCH_MASK_REG[2]),
                              hw::Read32(m_SM_SWITCH_MASK_REG[1]), hw::Read32(m_SM_PIN_REG),
                              hw::Read32(m_SM_START_ADDR_REG)};
    for (uint32_t v : back)
        if (v != 0) Assert(ERR_ASSERT, __LINE__, "SetFPGADefaults: Register reset fail");
}

// Chooses how each control pin is driven and derives the two latch masks. In legacy mode the pins
// are fixed; otherwise OE and WE can be a bus strobe or one particular address line, and ALE and
// CLE are address lines. An OE, WE, ALE or CLE pin outside the accepted sets ends in
// ExceptionThrow.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale,
                               PIN_NAME_E cle) {
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    m_SMLineMask = 0;
    m_SMStrobeFlags = 0;
    hw::Write32(m_SM_PIN_REG, 0);
    m_flashapi_p->PinsReset(16);

    if (m_bNandLegacyMode) {
        theLM_Phapi.SetNandLegacyMode(true);
        Or32(m_PIN_CTRL_REG, 0x0F);
        Or32(m_PIN_CTRL_REG, 0x30);
        And32(m_PIN_CTRL_REG, ~0xC0u);
        And16(m_PIN_CTRL2_REG, uint16_t(~0x3u));
        m_CleMask = kLegacyCle;
        m_AleMask = kLegacyAle;
        Or16(m_BUS_MODE_REG, kBusModeLegacy);
        // Bits 4 to 7 stand for the four fixed pins: CLE 0x10, ALE 0x20, WE 0x40 and OE 0x80. The
        // check below refuses other pins.
        m_SMLineMask = 0xF0;
        m_SMStrobeFlags = 0;
        if (we != PIN_A0 + 6 || oe != PIN_A0 + 7 || ale != PIN_A0 + 5 || cle != PIN_A0 + 4)
            ExceptionThrow(ERR_ASSERT, __LINE__, NANDAPI_FILE, nullptr);
    } else {
        if (oe == 5 || oe == PIN_OE) {
            m_SMStrobeFlags |= 0x1;
        } else if (oe == PIN_A27) {
            hw::Write16(m_OSC_FREQ_REG, uint16_t((hw::Read16(m_OSC_FREQ_REG) & 0xF000) | 0x800));
            // Bit 27, the position of PIN_A27: an OE on an address line goes into the line mask,
            // while the bus strobe sets a strobe flag.
            m_SMLineMask += 0x08000000;
            Or32(m_SM_PIN_REG, 0x00400000);
        } else {
            ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, NANDAPI_FILE,
                           "unsupported setting for OE pin");
        }

        if (we == 6 || we == PIN_WE) {
            m_SMStrobeFlags |= 0x2;
        } else if (we == PIN_A26) {
            hw::Write16(m_OSC_FREQ_REG, uint16_t((hw::Read16(m_OSC_FREQ_REG) & 0xFC00) | 0x100));
            m_SMLineMask += 0x04000000;
        } else {
            ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, NANDAPI_FILE,
                           "unsupported setting for WE pin");
        }

        uint32_t ale_mask = 0, ale_pin = 0, cle_mask = 0, cle_pin = 0;
        // With the state machine just the listed pins have a mask; without it any address line
        // does. An unlisted pin keeps mask 0 and is refused below. PIN_A28 as ALE gives mask
        // 0x10000000 and pin bits 0x02000000.
        if (m_bSMInstalled) {
            switch (uint32_t(ale)) {
                case PIN_A0 + 18: ale_mask = 0x00040000; break;
                case PIN_A28: ale_mask = 0x10000000, ale_pin = 0x02000000; break;
                case PIN_A30: ale_mask = 0x40000000, ale_pin = 0x20000000; break;
                default: break;
            }
            switch (uint32_t(cle)) {
                case PIN_A0 + 17: cle_mask = 0x00020000; break;
                case PIN_A29: cle_mask = 0x20000000, cle_pin = 0x0C000000; break;
                default: break;
            }
        } else {
            ale_mask = GetAdxRegValue(ale);
            cle_mask = GetAdxRegValue(cle);
        }
        if (!ale_mask)
            ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, NANDAPI_FILE,
                           "unsupported setting for ALE pin");
        if (!cle_mask)
            ExceptionThrow(ERR_NOT_SUPPORTED, __LINE__, NANDAPI_FILE,
                           "unsupported setting for CLE pin");
        m_AleMask = ale_mask;
        m_CleMask = cle_mask;
        if (m_bSMInstalled) {
            m_SMLineMask |= ale_mask | cle_mask;
            if (ale_pin | cle_pin) Or32(m_SM_PIN_REG, ale_pin | cle_pin);
        }

        // Idle levels: the latch pins low, chip enable high and so inactive, and both strobes
        // high.
        m_flashapi_p->PinDriverSet(ale, PIN_MODE_LEVEL, PIN_LOW);
        m_flashapi_p->PinDriverSet(cle, PIN_MODE_LEVEL, PIN_LOW);
        m_flashapi_p->PinDriverSet(ce, PIN_MODE_LEVEL, PIN_HIGH);
        m_flashapi_p->PinDriverSet(we, PIN_MODE_BUS, PIN_HIGH);
        m_flashapi_p->PinDriverSet(oe, PIN_MODE_BUS, PIN_HIGH);
    }

    SetCLE(false);
    SetALE(false);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    // In legacy mode chip enable is the low four bits of the control register, one per DUT and
    // active low. With active mask 0x5, low clears bits 0 and 2; high sets the four bits whatever
    // the mask.
    if (m_bNandLegacyMode && pin == PIN_CE) {
        if (level == PIN_LOW)
            And32(m_NAND_CTRL_REG, ~uint32_t(theLM_Phapi.ActiveDUTMaskGet() & 0xF));
        else if (level == PIN_HIGH)
            Or32(m_NAND_CTRL_REG, 0xF);
        else
            ExceptionThrow(ERR_ALG_GENERAL, __LINE__, NANDAPI_FILE, nullptr);
        return;
    }
    m_flashapi_p->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetCLE(bool on) {
    if (on)
        Or32(m_NAND_CTRL_REG, m_CleMask);
    else
        And32(m_NAND_CTRL_REG, ~m_CleMask);
}

void NANDHardwareAPI::SetALE(bool on) {
    if (on)
        Or32(m_NAND_CTRL_REG, m_AleMask);
    else
        And32(m_NAND_CTRL_REG, ~m_AleMask);
}

// Lets each of the four DUTs take its own address value in one bus cycle. The order matters: the
// values are in place and enabled before the gang write under ALE, and the enable register gets
// its old value back only after ALE is low.
void NANDHardwareAPI::AddrWriteSet(const unsigned short addr[4]) {
    for (int n = 0; n < 4; ++n) hw::Write16(m_DUT_ADDR_REG[n], addr[n]);
    const uint16_t en = hw::Read16(m_DUT_ADDR_EN_REG);
    hw::Write16(m_DUT_ADDR_EN_REG, 0xFFFF);
    SetALE(true);
    hw::Write16(m_GANG_DATA_PORT, 0);
    SetALE(false);
    hw::Write16(m_DUT_ADDR_EN_REG, en);
    for (int n = 0; n < 4; ++n) hw::Write16(m_DUT_ADDR_REG[n], 0);
}

namespace {

// The bus words of a buffer go to the ports a chunk at a time, each chunk in
// one repeated access.
constexpr uint32_t kChunkWords = 256;

template <typename Word>
void WritePort(uint32_t port, uint32_t n, Word word) {
    uint16_t chunk[kChunkWords];
    for (uint32_t at = 0; at < n;) {
        // 600 words go out as 256, 256 and 88. With n = 0 the loop does not run and the port is
        // not touched.
        const uint32_t len = std::min(kChunkWords, n - at);
        for (uint32_t i = 0; i < len; ++i) chunk[i] = word(at + i);
        hw::Write16Rep(port, chunk, len);
        at += len;
    }
}

// Each word into the compare port, then the gang port's mismatch flags; the
// OR of the flags.
template <typename Word>
uint16_t ComparePort(uint32_t compare, uint32_t gang, uint32_t n, Word word) {
    uint16_t chunk[kChunkWords];
    uint16_t flags = 0;
    for (uint32_t at = 0; at < n;) {
        const uint32_t len = std::min(kChunkWords, n - at);
        for (uint32_t i = 0; i < len; ++i) chunk[i] = word(at + i);
        uint16_t ored = 0;
        hw::WriteReadRep16(compare, chunk, gang, len, 0, ored);
        // Each chunk reports its own OR, so it is merged here; a mismatch in an early chunk would
        // be lost otherwise. The position moves on by the full chunk, which needs an access that
        // does not stop at a mismatch.
        flags = uint16_t(flags | ored);
        at += len;
    }
    return flags;
}

}  // namespace

void NANDHardwareAPI::DataWriteBuff8(const unsigned char* data, uint32_t bytes) {
    WritePort(m_GANG_DATA_PORT, bytes, [data](uint32_t i) { return uint16_t(data[i]); });
}

void NANDHardwareAPI::DataWriteBuff16(const unsigned short* data, uint32_t words) {
    WritePort(m_GANG_DATA_PORT, words, [data](uint32_t k) { return BusWord(data, k); });
}

unsigned short NANDHardwareAPI::DataCompareBuff8(const unsigned char* data, uint32_t bytes) {
    return ComparePort(m_COMPARE_PORT, m_GANG_DATA_PORT, bytes,
                       [data](uint32_t i) { return uint16_t(data[i]); });
}

unsigned short NANDHardwareAPI::DataCompareBuff16(const unsigned short* data, uint32_t words) {
    return ComparePort(m_COMPARE_PORT, m_GANG_DATA_PORT, words,
                       [data](uint32_t k) { return BusWord(data, k); });
}

namespace {

// The counting compare of both widths: a DUT is counted until its count
// passes the allowance, so first_fail keeps where it first went over.
template <typename Expected>
unsigned short CountingCompare(const NANDHardwareAPI& api, uint32_t n_cycles, uint16_t bits,
                               int allowed, uint32_t* first_fail, Expected expected) {
    int count[4] = {0, 0, 0, 0};
    uint16_t chunk[kChunkWords];
    for (uint32_t i = 0; i < n_cycles; ++i) {
        // The words up to the next mismatch in one repeated access; the
        // mismatching word's readback registers are read before the next
        // gang read replaces them.
        const uint32_t len = std::min(kChunkWords, n_cycles - i);
        for (uint32_t k = 0; k < len; ++k) chunk[k] = expected(i + k);
        uint16_t flags = 0;
        // i is moved to the last word handled, and the loop's ++i then steps past it: from i = 0,
        // a stop after 10 words gives i = 9 and the next access starts at 10.
        i += hw::WriteReadRep16(api.m_COMPARE_PORT, chunk, api.m_GANG_DATA_PORT, len, 0xF,
                                flags) -
             1;
        const uint16_t want = expected(i);
        if (!(flags & 0xF)) continue;
        for (int n = 0; n < 4; ++n) {
            if (!(flags >> n & 1) || count[n] > allowed) continue;
            const uint16_t got = hw::Read16(api.m_DUT_READBACK_REG[n]);
            // Counts differing bits within the bus width: want 0x00FF and got 0x00FC differ in two
            // bits, so the count grows by 2.
            count[n] += std::popcount(unsigned((want ^ got) & bits));
            // Packs the word index into the low 24 bits and the count into the top byte: index
            // 0x120 with 5 bad bits gives 0x05000120. The index must stay below 2^24 for this.
            // Entries of DUTs within the allowance are not written, so the caller has to preset
            // them. first_fail may be null.
            if (first_fail && count[n] > allowed) first_fail[n] = i | uint32_t(count[n]) << 24;
        }
    }
    // Bit n is set when the DUT at index n went over the allowance; reaching it exactly still
    // passes.
    unsigned short mask = 0;
    for (int n = 0; n < 4; ++n)
        if (count[n] > allowed) mask |= uint16_t(1u << n);
    return mask;
}

}  // namespace

unsigned short NANDHardwareAPI::DataCompareBuff8(const unsigned char* data, uint32_t bytes,
                                                 int allowed, uint32_t* first_fail) {
    return CountingCompare(*this, bytes, 0xFF, allowed, first_fail,
                           [data](uint32_t i) { return uint16_t(data[i]); });
}

unsigned short NANDHardwareAPI::DataCompareBuff16(const unsigned short* data, uint32_t words,
                                                  int allowed, uint32_t* first_fail) {
    return CountingCompare(*this, words, 0xFFFF, allowed, first_fail,
                           [data](uint32_t k) { return BusWord(data, k); });
}

void NANDHardwareAPI::SetDataPins(unsigned short value, bool write) {
    if (!m_bNandLegacyMode) return;
    Or32(m_NAND_CTRL_REG, kDataPins);
    Or32(m_PIN_CTRL_REG, kDataPins);
    if (write)
        hw::Write16(m_GANG_DATA_PORT, value);
    else
        (void)hw::Read16(m_GANG_DATA_PORT);
    // Just the pin control bit is taken back; the bit in the control register stays set.
    And32(m_PIN_CTRL_REG, ~kDataPins);
}

// Takes the bus out of legacy mode and resets its timing; -1 asks for the wait states found at
// start-up. The state machine steps come last, so an exception earlier skips them, and the
// destructor then calls SM_ResetSwitchMask on its own.
void NANDHardwareAPI::RestoreHWDefaults() {
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_flashapi_p->BusTimingSet(0);
    And16(m_BUS_MODE_REG, uint16_t(~kBusModeLegacy));
    if (m_bSMInstalled) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

bool NANDHardwareAPI::IsDUTSpecificCESupported() { return m_bSMInstalled && m_FPGARevision > 4; }

bool NANDHardwareAPI::SpeedUpInstalled() { return m_bSMInstalled; }

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported())
        Assert(ERR_ASSERT, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        And16(m_SKT_MODE_REG, uint16_t(~kSktExtPinEnable));
        return;
    }
    // Each mode bit tested becomes four equal bits, one per DUT: mode 0x0C gives 0xF0000 | 0xF =
    // 0xF000F. The levels are written before the enable bit is set, so the pins start at these
    // values.
    const uint16_t mode = hw::Read16(m_SKT_MODE_REG);
    uint32_t v = 0;
    if (mode & 0x04) v |= 0xF0000;
    if (mode & 0x08) v |= 0xF;
    if (mode & 0x10) v |= 0xF0;
    if (mode & 0x20) v |= 0xF00;
    if (mode & 0x40) v |= 0xF000;
    if (mode & 0x8000) v |= 0xF00000;
    hw::Write32(m_EXT_PIN_REG, v);
    Or16(m_SKT_MODE_REG, kSktExtPinEnable);
}

// ExtPinEnable(true) overwrites this register, so levels set here have to come after it. The
// enable bit itself is not changed.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dut_mask) {
    if (!IsDUTSpecificCESupported())
        Assert(ERR_ASSERT, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    unsigned shift = 0;
    if (pin == kPinE1)
        shift = 0;
    else if (pin == kPinE2)
        shift = 4;
    else if (pin == kPinE3)
        shift = 8;
    else if (pin == kPinE4)
        shift = 12;
    else if (pin == 4 || pin == PIN_CE)
        shift = 16;
    else if (pin == 26)
        shift = 20;
    else
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, NANDAPI_FILE, nullptr);
    // Four bits per pin, one for each DUT: kPinE2 with mask 0x5 gives 0x50. The & 0xF keeps a
    // larger mask from reaching the next pin's bits.
    const uint32_t bits = uint32_t(dut_mask & 0xF) << shift;
    if (level == PIN_LOW)
        And32(m_EXT_PIN_REG, ~bits);
    else if (level == PIN_HIGH)
        Or32(m_EXT_PIN_REG, bits);
    else
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, NANDAPI_FILE, nullptr);
}
