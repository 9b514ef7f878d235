// Where the simulated controller puts things. The module sees only the numbers
// the host hands out (HWAddrGet and the port getters) and the fixed ones the
// controller architecture gives (internal memory base, timer).
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"

namespace hw::addr {

constexpr uint32_t kImmr = 0xFA200000;  // internal memory base, SPR 638
constexpr uint32_t kImmrSize = 0x10000;
constexpr uint32_t BR(unsigned cs) { return kImmr + 0x100 + 8 * cs; }
constexpr uint32_t OR(unsigned cs) { return kImmr + 0x104 + 8 * cs; }
constexpr uint32_t kTimer = 0xFA20099C;  // free-running 16-bit counter

// FPGA register block. Its upper half is also the state-machine block base,
// so HW_NAND_CTRL & 0xFFFF0000 finds the state machine, and HW_DUT_CTRL with its
// low half replaced by 0x000C is the scope-pin register.
constexpr uint32_t kFpga = 0xFA400000;
constexpr uint32_t kFpgaSize = 0x20000;

constexpr uint32_t kDutAddr0 = kFpga + 0x00;  // 4 x 16-bit, DUT 0..3
constexpr uint32_t kDutAddrEn = kFpga + 0x08;
constexpr uint32_t kDutCtrl = kFpga + 0x0A;
constexpr uint32_t kScopePin = kFpga + 0x0C;
constexpr uint32_t kSktMode = kFpga + 0x0E;
constexpr uint32_t kNandCtrl = kFpga + 0x10;  // 32-bit
constexpr uint32_t kPinCtrl = kFpga + 0x14;   // 32-bit
constexpr uint32_t kPinCtrl2 = kFpga + 0x18;
constexpr uint32_t kBusMode = kFpga + 0x1A;
constexpr uint32_t kFpgaVersion = kFpga + 0x1C;  // 32-bit
constexpr uint32_t kOscFreq = kFpga + 0x20;      // 32-bit
constexpr uint32_t kReadback0 = kFpga + 0x24;    // 4 x 16-bit, DUT 0..3

// Socket ports (16-bit).
constexpr uint32_t kGangData = kFpga + 0x40;
constexpr uint32_t kGangCompare = kFpga + 0x42;
constexpr uint32_t kAuxMask = kFpga + 0x44;
constexpr uint32_t kSingleSocket = kFpga + 0x46;
constexpr uint32_t kSocketPort = kFpga + 0x48;

// State-machine block, relative to kFpga.
constexpr uint32_t kSmCtrl = kFpga + 0x80;
constexpr uint32_t kSmConfig = kFpga + 0x84;
constexpr uint32_t kSmStartAddr = kFpga + 0x88;
constexpr uint32_t kSmCompQ = kFpga + 0x8C;
constexpr uint32_t kSmSwitchMask0 = kFpga + 0x90;
constexpr uint32_t kSmSwitchMask1 = kFpga + 0x94;
constexpr uint32_t kSmSwitchMask2 = kFpga + 0x98;
constexpr uint32_t kSmPin = kFpga + 0xA0;
constexpr uint32_t kSmBitErr = kFpga + 0xA4;
constexpr uint32_t kSmExtPin = kFpga + 0xA8;
constexpr uint32_t kSmBusyWait = kFpga + 0xAC;
constexpr uint32_t kSmBram = kFpga + 0x10000;
constexpr uint32_t kSmAddrRam = kFpga + 0x12000;
constexpr uint32_t kSmBram2 = kFpga + 0x14000;

// The register each HWAddrGet index names; 0 for an index nothing answers.
constexpr uint32_t HWAddr(HW_ADDR_E i) {
    switch (i) {
        case HW_DUT_ADDR1:
        case HW_DUT_ADDR2:
        case HW_DUT_ADDR3:
        case HW_DUT_ADDR4:
            return kDutAddr0 + 2 * (uint32_t(i) - HW_DUT_ADDR1);
        case HW_NAND_CTRL: return kNandCtrl;
        case HW_SKT_MODE: return kSktMode;
        case HW_DUT_CTRL: return kDutCtrl;
        case HW_DUT_ADDR_EN: return kDutAddrEn;
        case HW_PIN_CTRL: return kPinCtrl;
        case HW_PIN_CTRL2: return kPinCtrl2;
        case HW_FPGA_VERSION: return kFpgaVersion;
        case HW_DUT_READBACK1:
        case HW_DUT_READBACK2:
        case HW_DUT_READBACK3:
        case HW_DUT_READBACK4:
            return kReadback0 + 2 * (uint32_t(i) - HW_DUT_READBACK1);
        case HW_OSC_FREQ: return kOscFreq;
        case HW_BUS_MODE: return kBusMode;
    }
    return 0;
}

}  // namespace hw::addr
