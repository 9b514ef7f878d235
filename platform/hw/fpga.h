// The programmer's FPGA: the register file, the four socket ports and, on the
// accelerated variants, the page state machine. Register accesses are decoded
// into pin and strobe calls on each socket's device.
#pragma once
#include <cstdint>
#include <vector>

#include "address_map.h"
#include "bus.h"
#include "state_machine.h"

namespace sim::nand {
class Device;
}

namespace hw {

struct FpgaConfig {
    uint16_t version = 0x0010;  // 0x0010 standard, 0xF019 16-bit TSOP, 0xF110 accelerated
    uint8_t revision = 0;       // HW_FPGA_VERSION bits 24-31
    // The adapter's wiring: the HW_NAND_CTRL bits (address lines) that reach
    // the devices' CLE and ALE outside legacy mode. This part's adapter: A29, A28.
    uint32_t cle_mask = 0x20000000;
    uint32_t ale_mask = 0x10000000;
};

class Fpga : public Region {
  public:
    explicit Fpga(const FpgaConfig& cfg = {});

    // The device in socket 4 - dut (null: an empty socket position).
    void Connect(int dut, sim::nand::Device* device);
    sim::nand::Device* device(int dut) const { return m_dut[dut]; }
    // The host's CE# pin for every socket (outside legacy mode).
    void SetPinCE(bool high);
    void Reset();

    bool accelerated() const { return m_sm_present; }
    const FpgaConfig& config() const { return m_cfg; }
    StateMachine& state_machine() { return m_sm; }

    // Fault knob: a read at this address (at the width it is made) comes out
    // with the bits of stuck_high set and of stuck_low cleared. Covers every
    // register, port and RAM word of the block, so a self-test can be made to
    // fail on one register bit or one RAM word.
    void StickBits(uint32_t addr, uint32_t stuck_high, uint32_t stuck_low);
    void ClearStuckBits();

    // CPU cycles on the gang port while the state machine owns the lines.
    uint32_t line_conflicts() const { return m_line_conflicts; }
    uint64_t gang_cycles() const { return m_gang_cycles; }

    // Register state, for tests.
    uint16_t active_mask() const { return uint16_t(m_dut_ctrl >> 12 & 0xF); }
    uint16_t readback(int dut) const { return m_readback[dut]; }
    uint16_t aux_mask() const { return m_aux; }

    uint16_t Read16(uint32_t off) override;
    void Write16(uint32_t off, uint16_t v) override;
    uint32_t Read32(uint32_t off) override;
    void Write32(uint32_t off, uint32_t v) override;

    // A page through a socket port, the block RAM filled and the state
    // machine's status polled, each in one step where nothing can change
    // between the accesses (see fpga.cpp); otherwise access by access.
    void Write16Rep(uint32_t off, const uint16_t* v, uint32_t n, uint32_t ns) override;
    uint32_t Read16Rep(uint32_t off, uint16_t* out, uint32_t n, uint16_t stop,
                       uint32_t ns) override;
    uint32_t WriteReadRep16(uint32_t woff, const uint16_t* v, uint32_t roff, uint32_t n,
                            uint16_t stop, uint16_t& ored, uint32_t ns) override;
    void Write32Block(uint32_t off, const uint32_t* v, uint32_t n, uint32_t ns) override;
    uint32_t Poll16(uint32_t off, uint16_t mask, uint16_t want, uint32_t max_reads, uint32_t spin,
                    uint16_t& last, uint32_t ns) override;
    uint32_t Poll32(uint32_t off, uint32_t mask, uint32_t want, uint32_t max_reads,
                    uint32_t& last, uint32_t ns) override;

  private:
    friend class StateMachine;
    static constexpr uint32_t kSmFirst = addr::kSmCtrl - addr::kFpga;

    uint16_t Reg16(uint32_t off);
    void SetReg16(uint32_t off, uint16_t v);
    uint32_t Reg32(uint32_t off);
    void SetReg32(uint32_t off, uint32_t v);
    void GangWrite(uint16_t v);
    uint16_t GangRead();
    void SingleWrite(uint16_t v);
    uint16_t SingleRead();
    bool Legacy() const { return (m_bus_mode & 0x110) != 0; }
    // The CLE and ALE levels HW_NAND_CTRL drives: bits 4 and 5 in legacy
    // mode, else the address lines the adapter wires to them.
    bool Cle() const { return m_nand_ctrl & (Legacy() ? 0x10 : m_cfg.cle_mask); }
    bool Ale() const { return m_nand_ctrl & (Legacy() ? 0x20 : m_cfg.ale_mask); }
    uint16_t ReadSocket(int n);
    void UpdateCE();
    uint32_t Stuck(uint32_t off, uint32_t v) const;
    uint32_t& SmRamWord(uint32_t off, bool write);
    bool GangQuiet(uint32_t n, uint32_t ns) const;
    uint32_t GangCompare(const uint16_t* expected, uint32_t n, uint16_t stop, uint16_t* flags,
                         uint16_t& ored);
    void GangCycles(uint64_t n);
    uint64_t GangSteadyUntil(uint64_t t) const;
    void SmRegisterCheck(uint32_t off, bool write) const;

    FpgaConfig m_cfg;
    bool m_sm_present;
    sim::nand::Device* m_dut[4] = {};
    bool m_pin_ce_high = true;

    uint16_t m_dut_addr[4] = {};
    uint16_t m_addr_en = 0, m_dut_ctrl = 0, m_scope = 0, m_skt_mode = 0;
    uint32_t m_nand_ctrl = 0, m_pin_ctrl = 0, m_osc_freq = 0;
    uint16_t m_pin_ctrl2 = 0, m_bus_mode = 0;
    uint16_t m_readback[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t m_compare = 0, m_aux = 0;
    uint16_t m_skt_presence = 0;

    struct StuckEntry {
        uint32_t off, high, low;
    };
    std::vector<StuckEntry> m_stuck;
    uint32_t m_line_conflicts = 0;
    uint64_t m_gang_cycles = 0;

    StateMachine m_sm;
};

}  // namespace hw
