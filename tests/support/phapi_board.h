// A controller board for tests of the hardware services: the memory
// controller at the internal memory base, plain register memory where the
// FPGA sits, and a SimHost registered with LM_Phapi. Everything it changes in
// the module's globals and on the bus is put back when it goes.
#pragma once
#include <cstdint>

#include "LM_Phapi.h"
#include "host/sim_host.h"
#include "hw/address_map.h"
#include "hw/bus.h"
#include "hw/memctl.h"

namespace test {

class PhapiBoard {
public:
    explicit PhapiBoard(int board_type = 1, uint32_t wait_states = 3, bool register_host = true)
        : fpga(hw::addr::kFpgaSize) {
        mc.Reset(board_type, wait_states);
        hw::bus().Map(hw::addr::kImmr, hw::addr::kImmrSize, &mc, 0);
        hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, &fpga, 0);
        Forget();
        if (register_host) LM_Phapi::LMRegisterAPI(&host);
    }
    ~PhapiBoard() {
        Forget();
        hw::bus().Unmap(&fpga);
        hw::bus().Unmap(&mc);
    }
    PhapiBoard(const PhapiBoard&) = delete;
    PhapiBoard& operator=(const PhapiBoard&) = delete;

    // The hardware services as the module's first initialiser leaves them.
    static void Forget() {
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
        theLM_Phapi.StartupInit();
    }

    uint16_t Fpga16(uint32_t addr) { return fpga.Read16(addr - hw::addr::kFpga); }
    uint32_t Fpga32(uint32_t addr) { return fpga.Read32(addr - hw::addr::kFpga); }
    void SetFpga16(uint32_t addr, uint16_t v) { fpga.Write16(addr - hw::addr::kFpga, v); }
    void SetFpga32(uint32_t addr, uint32_t v) { fpga.Write32(addr - hw::addr::kFpga, v); }

    hw::MemCtl mc;
    hw::RamRegion fpga;
    sim::SimHost host;
};

}  // namespace test
