// Register access and CPU hooks. Every register of the controller and the FPGA
// is reached through these calls on a numeric address, never through a raw
// pointer: a read of a socket port is a bus cycle, a write to a control
// register can start the hardware.
#pragma once
#include <cstdint>

namespace hw {

uint8_t Read8(uint32_t addr);
void Write8(uint32_t addr, uint8_t value);
uint16_t Read16(uint32_t addr);
void Write16(uint32_t addr, uint16_t value);
uint32_t Read32(uint32_t addr);
void Write32(uint32_t addr, uint32_t value);

constexpr uint32_t SPR_IMMR = 638;
uint32_t SprRead(uint32_t spr);
uint32_t PvrRead();
// Clears MSR[EE]; returns the previous MSR for InterruptsRestore.
uint32_t InterruptsDisable();
void InterruptsRestore(uint32_t msr);
// A busy loop of n iterations.
void Spin(uint32_t n);

}  // namespace hw
