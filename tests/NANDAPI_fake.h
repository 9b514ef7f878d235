// A small recording FPGA for the bus-layer tests: plain register memory with
// the ports, the version word and the state-machine registers that have a
// behaviour, a log of accesses, and knobs that flip bits on read. The NAND side
// is a function giving each socket's value of a read cycle.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "host/sim_host.h"
#include "hw/address_map.h"
#include "hw/bus.h"
#include "hw/memctl.h"
#include "hw.h"
#include "ose/ose_sim.h"
#include "sim/board.h"

namespace nandapi_test {

namespace a = hw::addr;

constexpr uint32_t Off(uint32_t addr) { return addr - a::kFpga; }

struct Access {
    char op;  // 'R' or 'W'
    int width;
    uint32_t addr;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

// One gang write cycle as the sockets saw it.
struct Cycle {
    char type;  // 'C' command, 'A' address, 'D' data
    uint16_t value[4];
};

class FakeFpga : public hw::RamRegion {
public:
    FakeFpga() : RamRegion(a::kFpgaSize) {}

    uint32_t version = 0x00000010;
    uint32_t cle_mask = 0x20000000, ale_mask = 0x10000000;
    // Each socket's value in a read cycle (index of the read, DUT).
    std::function<uint16_t(uint32_t, int)> dut_value = [](uint32_t, int) { return 0xFFFF; };
    // Bits flipped on every read of an address (at any width starting there).
    std::map<uint32_t, uint32_t> flip;
    // Bits that read as 0 whatever was written.
    std::map<uint32_t, uint32_t> stuck_low;
    bool logging = false;
    std::vector<Access> log;
    std::vector<Cycle> cycles;
    uint32_t gang_reads = 0;

    // State machine: the status byte a CTRL read gives (after `busy_reads`
    // reads of busy), the results, and what a reset leaves.
    uint32_t sm_status = 0;
    uint32_t busy_reads = 0;
    uint32_t comp_q = 0, biterr = 0;
    bool results_survive_reset = false;
    uint32_t status_after_reset = 0;
    uint32_t ctrl_reads = 0;
    std::vector<uint32_t> ctrl_writes;

    // Accesses that reach each state-machine memory.
    uint32_t bram2_accesses = 0;

    uint16_t Read16(uint32_t off) override {
        uint16_t v;
        if (off == Off(a::kGangData))
            v = GangRead();
        else
            v = RamRegion::Read16(off);
        v = uint16_t(v ^ Flip(off));
        Log('R', 16, off, v);
        return v;
    }
    void Write16(uint32_t off, uint16_t v) override {
        Log('W', 16, off, v);
        if (off == Off(a::kGangData)) {
            GangWrite(v);
            return;
        }
        RamRegion::Write16(off, v);
    }
    uint32_t Read32(uint32_t off) override {
        uint32_t v;
        if (off == Off(a::kFpgaVersion)) {
            v = version;
        } else if (off == Off(a::kSmCtrl)) {
            ++ctrl_reads;
            if (busy_reads) {
                --busy_reads;
                v = 0x01;
            } else {
                v = sm_status;
            }
        } else if (off == Off(a::kSmCompQ)) {
            v = comp_q;
        } else if (off == Off(a::kSmBitErr)) {
            v = biterr;
        } else {
            CountRam(off);
            v = RamRegion::Read32(off);
        }
        v = (v ^ Flip(off)) & ~StuckLow(off);
        Log('R', 32, off, v);
        return v;
    }
    void Write32(uint32_t off, uint32_t v) override {
        Log('W', 32, off, v);
        if (off == Off(a::kSmCtrl)) {
            ctrl_writes.push_back(v);
            if (v == 0x10000) {
                busy_reads = 0;
                sm_status = status_after_reset;
                if (!results_survive_reset) comp_q = biterr = 0;
            }
            return;
        }
        CountRam(off);
        RamRegion::Write32(off, v);
    }

    uint16_t Reg16(uint32_t addr) { return RamRegion::Read16(Off(addr)); }
    uint32_t Reg32(uint32_t addr) { return RamRegion::Read32(Off(addr)); }
    void SetReg16(uint32_t addr, uint16_t v) { RamRegion::Write16(Off(addr), v); }
    void SetReg32(uint32_t addr, uint32_t v) { RamRegion::Write32(Off(addr), v); }
    uint16_t ActiveMask() { return uint16_t(Reg16(a::kDutCtrl) >> 12 & 0xF); }

private:
    uint32_t Flip(uint32_t off) const {
        if (flip.empty()) return 0;
        auto it = flip.find(off);
        return it == flip.end() ? 0 : it->second;
    }
    uint32_t StuckLow(uint32_t off) const {
        if (stuck_low.empty()) return 0;
        auto it = stuck_low.find(off);
        return it == stuck_low.end() ? 0 : it->second;
    }
    void CountRam(uint32_t off) {
        if (off >= Off(a::kSmBram2) && off < Off(a::kSmBram2) + 0x2000) ++bram2_accesses;
    }
    void Log(char op, int width, uint32_t off, uint32_t v) {
        if (logging) log.push_back({op, width, a::kFpga + off, v});
    }
    void GangWrite(uint16_t v) {
        const uint32_t ctrl = Reg32(a::kNandCtrl);
        Cycle c{};
        c.type = ctrl & cle_mask ? 'C' : ctrl & ale_mask ? 'A' : 'D';
        const uint16_t en = Reg16(a::kDutAddrEn);
        for (int n = 0; n < 4; ++n) {
            const uint16_t own = Reg16(a::kDutAddr0 + 2 * n);
            c.value[n] = uint16_t((v & ~en) | (own & en));
        }
        cycles.push_back(c);
    }
    uint16_t GangRead() {
        const uint16_t aux = Reg16(a::kAuxMask);
        const bool per_dut = Reg16(a::kBusMode) & 0x08;
        const uint16_t active = ActiveMask();
        uint16_t flags = 0;
        for (int n = 0; n < 4; ++n) {
            if (!(active >> n & 1)) continue;
            const uint16_t got = dut_value(gang_reads, n);
            RamRegion::Write16(Off(a::kReadback0 + 2 * n), got);
            const uint16_t want =
                per_dut ? Reg16(a::kDutAddr0 + 2 * n) : Reg16(a::kGangCompare);
            if ((got ^ want) & ~aux) flags |= uint16_t(1u << n);
        }
        ++gang_reads;
        return flags;
    }
};

// The host, the memory controller (board type 1, its timer) and the fake FPGA
// on the bus, with the hardware services registered; everything is taken
// back at the end.
class BusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hw::bus().Clear();
        memctl.Reset(1, 3);
        hw::bus().Map(a::kImmr, a::kImmrSize, &memctl, 250);
        hw::bus().Map(a::kFpga, a::kFpgaSize, &fpga, 0);
        host.EnableAllSockets();
        LM_Phapi::LMRegisterAPI(&host);
        LM_Phapi::m_initialized = false;
        ose::clear_debug();
        pool_live = LM_Phapi::AlignedBufLive();
    }
    void TearDown() override {
        EXPECT_EQ(LM_Phapi::AlignedBufLive(), pool_live);
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
        hw::bus().Clear();
    }

    // Initialises the layer on a standard FPGA, then, for the state-machine
    // tests, lets it believe it has the given accelerated FPGA without running
    // the self-tests.
    void InitAs(NANDHardwareAPI& api, uint16_t version = 0x0010, uint8_t revision = 0) {
        fpga.version = 0x0010;
        ASSERT_EQ(api.Initialize(&host, false), 0);
        api.m_FPGAVersion = version;
        api.m_FPGARevision = revision;
        api.m_bSMInstalled = version == 0xF110 || version == 0xF111;
        host.ClearRecords();
        ose::clear_debug();
    }

    // Runs f, which must raise through the host; returns what was raised.
    template <typename F>
    sim::HostException Raised(F f) {
        try {
            f();
        } catch (const sim::HostException& e) {
            return e;
        }
        ADD_FAILURE() << "nothing was raised";
        return sim::HostException(0, 0, "", "", false);
    }

    bool DebugHas(const std::string& line) {
        for (const auto& l : ose::debug_lines())
            if (l == line) return true;
        return false;
    }

    hw::MemCtl memctl;
    FakeFpga fpga;
    sim::SimHost host;
    unsigned pool_live = 0;
};

// The real simulated board under the layer, with small devices.
class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hw::bus().Clear();
        ose::clear_debug();
        pool_live = LM_Phapi::AlignedBufLive();
    }
    void TearDown() override {
        EXPECT_EQ(LM_Phapi::AlignedBufLive(), pool_live);
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
        board.reset();
        hw::bus().Clear();
    }
    void MakeBoard(uint16_t version, uint8_t revision) {
        board.reset();
        sim::BoardConfig cfg;
        cfg.fpga_version = version;
        cfg.fpga_revision = revision;
        cfg.blocks = 8;
        board = std::make_unique<sim::Board>(cfg);
        board->Attach(host);
        LM_Phapi::LMRegisterAPI(&host);
        LM_Phapi::m_initialized = false;
    }

    template <typename F>
    sim::HostException Raised(F f) {
        try {
            f();
        } catch (const sim::HostException& e) {
            return e;
        }
        ADD_FAILURE() << "nothing was raised";
        return sim::HostException(0, 0, "", "", false);
    }

    // CPU cycles the way the engine issues them.
    static void Cmd(NANDHardwareAPI& api, uint8_t c) {
        api.SetCLE(true);
        hw::Write16(api.m_GANG_DATA_PORT, c);
        api.SetCLE(false);
    }
    static void Addr(NANDHardwareAPI& api, uint8_t byte) {
        const unsigned short a4[4] = {byte, byte, byte, byte};
        api.AddrWriteSet(a4);
    }
    static void PageAddr(NANDHardwareAPI& api, uint32_t col, uint32_t row) {
        for (uint32_t b : {col & 0xFF, col >> 8, row & 0xFF, row >> 8 & 0xFF, row >> 16})
            Addr(api, uint8_t(b));
    }
    // Status polls until every socket shows the bits under `mask` as `want`.
    bool Status(NANDHardwareAPI& api, uint16_t want, uint16_t mask, int polls) {
        hw::Write16(api.m_COMPARE_PORT, want);
        hw::Write16(a::kAuxMask, uint16_t(~mask));
        Cmd(api, 0x70);
        for (int i = 0; i < polls; ++i) {
            if (hw::Read16(api.m_GANG_DATA_PORT) == 0) {
                hw::Write16(a::kAuxMask, 0);
                return true;
            }
            hw::Spin(10);
        }
        hw::Write16(a::kAuxMask, 0);
        return false;
    }
    bool Ready(NANDHardwareAPI& api, int polls) { return Status(api, 0x40, 0x40, polls); }

    std::unique_ptr<sim::Board> board;
    sim::SimHost host;
    unsigned pool_live = 0;
};

}  // namespace nandapi_test
