// NAND bus cycles on the gang port of the simulated FPGA, made from raw
// register accesses the way the bus layer makes them (this adapter wires
// CLE and ALE to address lines A29 and A28 of HW_NAND_CTRL).
#pragma once
#include <cstdint>

#include "hw.h"
#include "hw/address_map.h"

namespace test {

constexpr uint32_t kGangCle = 0x20000000, kGangAle = 0x10000000;

// One command cycle on every active socket.
inline void GangCmd(uint8_t c) {
    namespace a = hw::addr;
    hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) | kGangCle);
    hw::Write16(a::kGangData, c);
    hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) & ~kGangCle);
}

// One address cycle with byte b.
inline void GangAddr(uint8_t b) {
    namespace a = hw::addr;
    hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) | kGangAle);
    hw::Write16(a::kGangData, b);
    hw::Write32(a::kNandCtrl, hw::Read32(a::kNandCtrl) & ~kGangAle);
}

// The five address cycles of this part: column, then row.
inline void GangAddr5(uint32_t col, uint32_t row) {
    for (uint32_t b : {col & 0xFF, col >> 8, row & 0xFF, row >> 8 & 0xFF, row >> 16})
        GangAddr(uint8_t(b));
}

}  // namespace test
