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

// Repeated accesses, each exactly the single access above, in order: what a
// driver's string I/O loop does on the target (one bus cycle a word, the
// same cost each), so a page goes through a port in one call.
// n writes of values[0..n) to the one address addr (a port).
void Write16Rep(uint32_t addr, const uint16_t* values, uint32_t n);
// Up to n reads of the one address addr into out, stopping after the first
// value with a bit of stop set (stop 0: all n); returns the reads made.
uint32_t Read16Rep(uint32_t addr, uint16_t* out, uint32_t n, uint16_t stop = 0);
// Up to n pairs: values[i] written to waddr, then raddr read (a gang compare:
// the expected word, then the mismatch flags), stopping after the first value
// read with a bit of stop set (stop 0: all n). ored gets the OR of the values
// read; returns the pairs made.
uint32_t WriteReadRep16(uint32_t waddr, const uint16_t* values, uint32_t raddr, uint32_t n,
                        uint16_t stop, uint16_t& ored);
// n 32-bit writes of values[i] to addr + 4 * i (a RAM filled word by word).
void Write32Block(uint32_t addr, const uint32_t* values, uint32_t n);
// Reads addr up to max_reads times, until (value & mask) == want, with
// Spin(spin) after every read that does not match (a busy poll); returns
// the reads made (max_reads when none matched) and the last value read in
// last (0 when max_reads is 0).
uint32_t Poll16(uint32_t addr, uint16_t mask, uint16_t want, uint32_t max_reads, uint32_t spin,
                uint16_t& last);
// Reads addr up to max_reads times, until (value & mask) == want; returns the
// number of reads made (max_reads when none matched) and the last value read
// in last (0 when max_reads is 0).
uint32_t Poll32(uint32_t addr, uint32_t mask, uint32_t want, uint32_t max_reads,
                uint32_t& last);

constexpr uint32_t SPR_IMMR = 638;
uint32_t SprRead(uint32_t spr);
uint32_t PvrRead();
// Clears MSR[EE]; returns the previous MSR for InterruptsRestore.
uint32_t InterruptsDisable();
void InterruptsRestore(uint32_t msr);
// A busy loop of n iterations.
void Spin(uint32_t n);

}  // namespace hw
