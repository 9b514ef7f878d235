/*
 * Checks the memory controller model by mapping it at its register base and reading it over the
 * bus. The board type decides which chip select covers the FPGA, the wait states show up in that
 * select's option register, and the timer follows the simulated clock.
 */
#include "hw/memctl.h"

#include <gtest/gtest.h>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/clock.h"

namespace {

struct Board {
    explicit Board(int type, uint32_t ws = 3) {
        mc.Reset(type, ws);
        hw::bus().Map(hw::addr::kImmr, hw::addr::kImmrSize, &mc, 0);
    }
    // Unmaps before the member is destroyed, so the bus is not left pointing at it.
    ~Board() { hw::bus().Unmap(&mc); }
    hw::MemCtl mc;
};

bool MapsFpga(uint32_t br) { return (br >> 20) == 0xFA4; }

TEST(MemCtl, TheFpgaChipSelectOfEachBoardType) {
    const struct {
        int type;
        bool cs0, cs3;
    } cases[] = {{1, false, true}, {2, true, false}, {0, false, false}, {7, false, false}};
    for (const auto& c : cases) {
        // 9 differs from the default of 3, so the field in bits 4 to 7 must come from the
        // argument.
        Board b(c.type, 9);
        const uint32_t br0 = hw::Read32(hw::addr::BR(0)), br3 = hw::Read32(hw::addr::BR(3));
        EXPECT_EQ(MapsFpga(br0), c.cs0) << c.type;
        EXPECT_EQ(MapsFpga(br3), c.cs3) << c.type;
        if (c.cs0) {
            EXPECT_EQ(hw::Read32(hw::addr::OR(0)) >> 4 & 0xF, 9u);
        }
        if (c.cs3) {
            EXPECT_EQ(hw::Read32(hw::addr::OR(3)) >> 4 & 0xF, 9u);
        }
    }
}

TEST(MemCtl, ChipSelectRegistersKeepWhatIsWritten) {
    Board b(1);
    hw::Write32(hw::addr::OR(3), 0x12345678);
    hw::Write32(hw::addr::BR(7), 0x9ABCDEF0);
    EXPECT_EQ(b.mc.orr[3], 0x12345678u);
    EXPECT_EQ(hw::Read32(hw::addr::BR(7)), 0x9ABCDEF0u);
}

TEST(MemCtl, TimerCountsMicrosecondsOfSimulatedTime) {
    Board b(1);
    const uint16_t t0 = hw::Read16(hw::addr::kTimer);
    sim::Clock::Advance(70000 * 1000ull);  // past a wrap of the 16-bit counter
    // 70000 is 65536 + 4464, so the counter ends 4464 ahead. The cast keeps the difference right
    // across the wrap.
    EXPECT_EQ(uint16_t(hw::Read16(hw::addr::kTimer) - t0), uint16_t(70000));
}

TEST(MemCtl, OtherAccessesFault) {
    Board b(1);
    EXPECT_THROW(hw::Read16(hw::addr::kImmr), hw::BusFault);
    EXPECT_THROW(hw::Read32(hw::addr::kImmr + 0x140), hw::BusFault);
    // Offset 0x102 is not a multiple of four.
    EXPECT_THROW(hw::Write32(hw::addr::kImmr + 0x102, 0), hw::BusFault);
    EXPECT_THROW(hw::Write16(hw::addr::kTimer, 0), hw::BusFault);
}

}  // namespace
