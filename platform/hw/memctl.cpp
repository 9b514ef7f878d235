#include "memctl.h"

#include "address_map.h"
#include "sim/clock.h"

namespace hw {

namespace {
constexpr uint32_t kBrOff = 0x100;
constexpr uint32_t kTimerOff = addr::kTimer - addr::kImmr;
}  // namespace

void MemCtl::Reset(int board_type, uint32_t ws) {
    for (auto& r : br) r = 0;
    for (auto& r : orr) r = 0xFFFF0000u;
    // Boot flash on the other chip select, so the FPGA's is found by its base.
    const uint32_t fpga_br = (addr::kFpga & 0xFFF00000u) | 0x1;
    const uint32_t fpga_or = 0xFFFE0000u | (ws & 0xF) << 4 | 0x8000;
    if (board_type == 1) {
        br[0] = 0xFF800001u;
        br[3] = fpga_br;
        orr[3] = fpga_or;
    } else if (board_type == 2) {
        br[0] = fpga_br;
        orr[0] = fpga_or;
        br[3] = 0x02000001u;
    } else {
        br[0] = 0xFF800001u;
    }
}

// BRx or ORx at off; null for any other offset.
uint32_t* MemCtl::ChipSelectReg(uint32_t off) {
    if (off < kBrOff || off >= kBrOff + 64 || off % 4 != 0) return nullptr;
    const unsigned cs = (off - kBrOff) / 8;
    return (off - kBrOff) % 8 ? &orr[cs] : &br[cs];
}

uint32_t MemCtl::Read32(uint32_t off) {
    if (const uint32_t* r = ChipSelectReg(off)) return *r;
    Fault("32-bit read", off);
}

void MemCtl::Write32(uint32_t off, uint32_t v) {
    if (uint32_t* r = ChipSelectReg(off)) {
        *r = v;
        return;
    }
    Fault("32-bit write", off);
}

uint16_t MemCtl::Read16(uint32_t off) {
    if (off == kTimerOff) return uint16_t(sim::Clock::Now() / timer_tick_ns);
    Fault("16-bit read", off);
}

}  // namespace hw
