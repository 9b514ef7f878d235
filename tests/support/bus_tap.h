// Records the NAND bus cycles the engine makes on the gang port of a Board's
// FPGA, as the devices see them: "C70" a command, "A00.04.41.01" an address
// cycle with the byte of DUT 0..3 (one byte when all four are equal), "D1234"
// a data write, "R" a read cycle. Everything is passed on to the FPGA.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hw/address_map.h"
#include "hw/bus.h"
#include "sim/board.h"

namespace test {

class BusTap : public hw::Region {
  public:
    explicit BusTap(sim::Board& board, uint32_t access_ns = 250)
        : m_fpga(board.fpga()), m_access_ns(access_ns) {
        hw::bus().Unmap(&m_fpga);
        hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, this, access_ns);
    }
    ~BusTap() override {
        hw::bus().Unmap(this);
        hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, &m_fpga, m_access_ns);
    }

    std::vector<std::string> cycles;
    bool recording = true;
    // The cycles joined with blanks; consecutive reads as "Rxn".
    std::string Text() const {
        std::string s;
        for (size_t i = 0; i < cycles.size();) {
            size_t j = i;
            while (j < cycles.size() && cycles[j] == cycles[i]) ++j;
            if (!s.empty()) s += ' ';
            s += cycles[i];
            if (cycles[i] == "R" && j - i > 1)
                s += "x" + std::to_string(j - i);
            else
                for (size_t k = i + 1; k < j; ++k) s += ' ' + cycles[i];
            i = j;
        }
        return s;
    }
    // As Text, with every run of reads as "R+" (busy polls whose count
    // depends on the modelled busy time).
    std::string Shape() const {
        std::string s;
        for (size_t i = 0; i < cycles.size(); ++i) {
            if (cycles[i] == "R" && i > 0 && cycles[i - 1] == "R") continue;
            if (!s.empty()) s += ' ';
            s += cycles[i] == "R" && i + 1 < cycles.size() && cycles[i + 1] == "R" ? "R+"
                                                                                   : cycles[i];
        }
        return s;
    }
    void Clear() { cycles.clear(); }

    uint16_t Read16(uint32_t off) override {
        const uint16_t v = m_fpga.Read16(off);
        if (recording && off == Gang()) cycles.push_back("R");
        return v;
    }
    void Write16(uint32_t off, uint16_t v) override {
        if (recording && off == Gang()) Record(v);
        m_fpga.Write16(off, v);
    }
    uint32_t Read32(uint32_t off) override { return m_fpga.Read32(off); }
    void Write32(uint32_t off, uint32_t v) override { m_fpga.Write32(off, v); }
    uint8_t Read8(uint32_t off) override { return m_fpga.Read8(off); }
    void Write8(uint32_t off, uint8_t v) override { m_fpga.Write8(off, v); }

  private:
    static constexpr uint32_t Gang() { return hw::addr::kGangData - hw::addr::kFpga; }
    static constexpr uint32_t Ctrl() { return hw::addr::kNandCtrl - hw::addr::kFpga; }
    static constexpr uint32_t AddrEn() { return hw::addr::kDutAddrEn - hw::addr::kFpga; }
    static std::string Hex(unsigned v, int digits) {
        char b[8];
        std::snprintf(b, sizeof b, "%0*X", digits, v);
        return b;
    }
    void Record(uint16_t v) {
        const uint32_t ctrl = m_fpga.Read32(Ctrl());
        const auto& cfg = m_fpga.config();
        const bool perDut = m_fpga.Read16(AddrEn()) != 0;
        uint16_t d[4];
        for (int n = 0; n < 4; ++n)
            d[n] = perDut ? m_fpga.Read16(hw::addr::kDutAddr0 - hw::addr::kFpga + 2 * n) : v;
        if (ctrl & cfg.cle_mask) {
            cycles.push_back("C" + Hex(d[0] & 0xFF, 2));
        } else if (ctrl & cfg.ale_mask) {
            std::string s = "A" + Hex(d[0] & 0xFF, 2);
            if (!(d[0] == d[1] && d[1] == d[2] && d[2] == d[3]))
                for (int n = 1; n < 4; ++n) s += "." + Hex(d[n] & 0xFF, 2);
            cycles.push_back(s);
        } else {
            cycles.push_back("D" + Hex(d[0], 4));
        }
    }

    hw::Fpga& m_fpga;
    uint32_t m_access_ns;
};

}  // namespace test
