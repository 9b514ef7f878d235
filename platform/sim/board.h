// The simulated programmer board: the controller's memory controller and
// timer, the FPGA with its four sockets and the four NAND devices in them,
// all mapped on hw::bus(). It is the host's hardware: supplies, drivers and
// pins the host sets reach the devices through it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/sim_host.h"
#include "hw/fpga.h"
#include "hw/memctl.h"
#include "nand/nand_device.h"

namespace sim {

using hw::Fpga;

struct BoardConfig {
    uint16_t fpga_version = 0x0010;  // 0x0010 standard, 0xF019 16-bit TSOP, 0xF110 accelerated
    uint8_t fpga_revision = 0;       // top byte of HW_FPGA_VERSION (accelerated: 2..6)
    int board_type = 1;              // memory controller: 1 (CS3 maps the FPGA), 2 (CS0), 0 neither
    std::string devices_dir;  // empty: devices only in memory; else load/save one file per socket
    uint32_t blocks = nand::kBlocks;  // fewer blocks make a small device for quick tests
    bool max_busy_times = false;      // datasheet maxima instead of typical busy times
};

class Board : public HostHardware {  // maps the memory controller, timer and FPGA on hw::bus()
  public:
    // Loads the devices directory when one is given (a missing socket file is
    // a fresh device); throws std::runtime_error naming the file it cannot use.
    explicit Board(BoardConfig cfg = {});
    ~Board() override;  // unmaps everything it mapped
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // host.SetHardware(this); sockets start enabled (HW_DUT_CTRL bits 12-15 = 0xF).
    void Attach(SimHost& host);
    nand::Device& device(int dut) { return *m_devices[dut]; }  // DUT index 0..3 (socket 4 - dut)
    Fpga& fpga() { return m_fpga; }
    hw::MemCtl& memctl() { return m_memctl; }
    const BoardConfig& config() const { return m_cfg; }

    // Persists the devices directory: every device changed since it was
    // loaded or saved, each file written whole and renamed into place.
    void Save();
    uint64_t device_time_ns() const;  // modeled time since the board was made

    // As a host's power-up does it, without a host: supplies and drivers on,
    // CE# low, WP# high on every socket.
    void PowerOn();
    void PowerOff();
    // Fault knob: the socket gets no supply whatever the host applies.
    void SetMissingPower(int dut, bool missing);

    // ---- HostHardware --------------------------------------------------
    void SupplyApplied(int supply, uint16_t level) override;
    void DriversEnabled(bool on) override;
    void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) override;

  private:
    void UpdatePower();

    BoardConfig m_cfg;
    hw::MemCtl m_memctl;
    Fpga m_fpga;
    std::array<std::unique_ptr<nand::Device>, 4> m_devices;
    std::array<uint64_t, 4> m_saved_generation{};
    std::array<bool, 4> m_missing_power{};
    SimHost* m_host = nullptr;
    uint16_t m_vcc = 0;
    bool m_drivers = false;
    uint64_t m_t0;
};

}  // namespace sim
