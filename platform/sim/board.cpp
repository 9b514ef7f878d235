#include "board.h"

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "hw/address_map.h"
#include "sim/clock.h"
#include "sim/devices_dir.h"

namespace sim {

namespace {
// Every FPGA register or port access; the memory controller answers faster.
constexpr uint32_t kFpgaAccessNs = 250;
constexpr uint32_t kMemCtlAccessNs = 100;
// The part runs from 2.7 V to 3.6 V (supply levels in 10 mV).
constexpr uint16_t kVccMin = 270, kVccMax = 360;

hw::FpgaConfig FpgaConfigOf(const BoardConfig& c) {
    hw::FpgaConfig f;
    f.version = c.fpga_version;
    f.revision = c.fpga_revision;
    return f;
}

bool IsDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Runs job(n) for every socket n that wants it, the sockets at once on
// threads of their own: the four device files are independent, and the
// kernel's copies and the disk's flushes take four streams in much less time
// than one after the other. Hands back each socket's exception, if any.
std::array<std::exception_ptr, 4> OnEachSocket(const std::array<bool, 4>& want,
                                               const std::function<void(int)>& job) {
    std::array<std::exception_ptr, 4> errors;
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        if (!want[n]) continue;
        auto run = [&errors, &job, n] {
            try {
                job(n);
            } catch (...) {
                errors[n] = std::current_exception();
            }
        };
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: this socket on this one
        }
    }
    for (auto& t : threads) t.join();
    return errors;
}
}  // namespace

Board::Board(BoardConfig cfg) : m_cfg(std::move(cfg)), m_fpga(FpgaConfigOf(m_cfg)) {
    for (int n = 0; n < 4; ++n) {
        m_devices[n] = std::make_unique<nand::Device>(m_cfg.blocks);
        if (m_cfg.max_busy_times) m_devices[n]->SetTiming(nand::Timing::Maximum());
    }
    if (!m_cfg.devices_dir.empty()) {
        if (!IsDirectory(m_cfg.devices_dir))
            throw DeviceFileError("devices directory " + m_cfg.devices_dir + " does not exist");
        // Everything is read before anything is adopted, so a bad file leaves
        // the board unmade and no file touched; the first socket's problem
        // is the one reported, as when the files are read one by one.
        std::array<nand::PageArray, 4> arrays;
        std::array<bool, 4> found{};
        for (int n = 0; n < 4; ++n) found[n] = Exists(DeviceFilePath(m_cfg.devices_dir, n));
        const auto errors = OnEachSocket(found, [&](int n) {
            arrays[n] = LoadDeviceFile(DeviceFilePath(m_cfg.devices_dir, n), m_cfg.blocks);
        });
        for (const auto& e : errors)
            if (e) std::rethrow_exception(e);
        for (int n = 0; n < 4; ++n) {
            if (found[n]) {
                m_devices[n]->AdoptArray(std::move(arrays[n]));
                m_saved_generation[n] = m_devices[n]->generation();
            } else {
                // Not on disk yet: the first save writes it.
                m_saved_generation[n] = ~uint64_t(0);
            }
        }
    }
    for (int n = 0; n < 4; ++n) m_fpga.Connect(n, m_devices[n].get());

    m_memctl.Reset(m_cfg.board_type);
    hw::bus().immr = hw::addr::kImmr;
    hw::bus().Map(hw::addr::kImmr, hw::addr::kImmrSize, &m_memctl, kMemCtlAccessNs);
    hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, &m_fpga, kFpgaAccessNs);
    m_t0 = Clock::Now();
}

Board::~Board() {
    hw::bus().Unmap(&m_fpga);
    hw::bus().Unmap(&m_memctl);
}

void Board::Attach(SimHost& host) {
    m_host = &host;
    host.SetHardware(this);
    host.EnableAllSockets();
}

void Board::Save() {
    if (m_cfg.devices_dir.empty()) return;
    std::array<bool, 4> changed{};
    for (int n = 0; n < 4; ++n) changed[n] = m_devices[n]->generation() != m_saved_generation[n];
    const auto errors = OnEachSocket(changed, [&](int n) {
        SaveDeviceFile(DeviceFilePath(m_cfg.devices_dir, n), *m_devices[n]);
    });
    for (int n = 0; n < 4; ++n)
        if (changed[n] && !errors[n]) m_saved_generation[n] = m_devices[n]->generation();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

uint64_t Board::device_time_ns() const { return Clock::Now() - m_t0; }

void Board::UpdatePower() {
    const bool vcc = m_vcc >= kVccMin && m_vcc <= kVccMax;
    for (int n = 0; n < 4; ++n) m_devices[n]->SetPower(vcc && m_drivers && !m_missing_power[n]);
}

void Board::PowerOn() {
    m_vcc = 330;
    m_drivers = true;
    UpdatePower();
    m_fpga.SetPinCE(false);
    for (auto& d : m_devices) d->SetWP(true);
}

void Board::PowerOff() {
    for (auto& d : m_devices) d->SetWP(false);
    m_fpga.SetPinCE(true);
    m_vcc = 0;
    m_drivers = false;
    UpdatePower();
}

void Board::SetMissingPower(int dut, bool missing) {
    m_missing_power[dut] = missing;
    UpdatePower();
}

void Board::SupplyApplied(int supply, uint16_t level) {
    if (supply != 1) return;  // the part has one supply
    m_vcc = level;
    UpdatePower();
}

void Board::DriversEnabled(bool on) {
    m_drivers = on;
    UpdatePower();
}

void Board::PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (pin == PIN_CE)
        m_fpga.SetPinCE(level == PIN_HIGH);
    else if (pin == PIN_WP)
        for (auto& d : m_devices) d->SetWP(level == PIN_HIGH);
}

}  // namespace sim
