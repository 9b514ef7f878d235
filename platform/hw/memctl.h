// The controller's internal memory block: the memory controller's chip-select
// registers (base BRx and option ORx, one pair per chip select) and the
// free-running 16-bit timer counter.
#pragma once
#include <cstdint>

#include "bus.h"

namespace hw {

class MemCtl : public Region {
public:
    // Board type 1 maps the FPGA through chip select 3, type 2 through chip
    // select 0; any other value maps it through neither.
    void Reset(int board_type, uint32_t wait_states = 3);
    uint32_t Read32(uint32_t off) override;
    void Write32(uint32_t off, uint32_t v) override;
    uint16_t Read16(uint32_t off) override;

    uint32_t br[8] = {};
    uint32_t orr[8] = {};
    uint32_t timer_tick_ns = 1000;  // one count a microsecond

private:
    uint32_t* ChipSelectReg(uint32_t off);
};

}  // namespace hw
