/*
 * Drives the simulated bus through the hw:: access functions and checks what comes back: the
 * value, a BusFault, or the cost in simulated time. A region placed with Map answers its address
 * window until Unmap, and an address outside the mapped windows throws. The bus and the clock are
 * shared by the whole process, so tests map through a scoped helper and measure counters as
 * differences from a starting value.
 */
#include "hw/bus.h"

#include <gtest/gtest.h>

#include "hw.h"
#include "sim/clock.h"

namespace {

constexpr uint32_t kBase = 0x40000000;

// Maps a region for one test and takes it off the bus again.
struct Mapped {
    // The bus is given a bare pointer, so the region must outlive this object. Declare the region
    // first, so that reverse destruction unmaps it before it dies.
    Mapped(uint32_t base, uint32_t size, hw::Region* r, uint32_t ns = 0) : region(r) {
        hw::bus().Map(base, size, r, ns);
    }
    ~Mapped() { hw::bus().Unmap(region); }
    hw::Region* region;
};

TEST(HwBus, AnAccessNothingDecodesIsAFault) {
    try {
        hw::Read16(0x00001230);
        ADD_FAILURE() << "no fault";
    } catch (const hw::BusFault& f) {
        EXPECT_EQ(f.addr, 0x00001230u);
    }
    EXPECT_THROW(hw::Write32(0x00001230, 1), hw::BusFault);
}

TEST(HwBus, RamRegionIsBigEndianLikeTheTargetBus) {
    hw::RamRegion ram(16);
    Mapped m(kBase, 16, &ram);
    hw::Write32(kBase + 4, 0x12345678);
    EXPECT_EQ(hw::Read16(kBase + 4), 0x1234);
    EXPECT_EQ(hw::Read16(kBase + 6), 0x5678);
    EXPECT_EQ(hw::Read8(kBase + 4), 0x12);
    EXPECT_EQ(hw::Read8(kBase + 7), 0x78);
    EXPECT_EQ(ram.mem()[4], 0x12);
    hw::Write16(kBase + 8, 0xA1B2);
    hw::Write8(kBase + 10, 0xC3);
    // The byte at offset 11 was not written and reads as zero, which shows that fresh RAM starts
    // cleared.
    EXPECT_EQ(hw::Read32(kBase + 8), 0xA1B2C300u);
}

TEST(HwBus, RamRegionFaultsOnUnalignedOrOutOfRangeAccess) {
    hw::RamRegion ram(8);
    Mapped m(kBase, 16, &ram);  // decoded past the memory it has
    EXPECT_THROW(hw::Read16(kBase + 1), hw::BusFault);
    // Offset 2 suits a 16-bit access but not a 32-bit one, which needs a multiple of four. Offset
    // 8 below is aligned and decoded, yet lies past the 8 bytes of memory.
    EXPECT_THROW(hw::Read32(kBase + 2), hw::BusFault);
    EXPECT_THROW(hw::Read32(kBase + 8), hw::BusFault);
    EXPECT_NO_THROW(hw::Read32(kBase + 4));
}

TEST(HwBus, ARegionAnswersOnlyTheWidthsItHas) {
    hw::Region bare;
    Mapped m(kBase, 4, &bare);
    EXPECT_THROW(hw::Read8(kBase), hw::BusFault);
    EXPECT_THROW(hw::Write16(kBase, 0), hw::BusFault);
    EXPECT_THROW(hw::Read32(kBase), hw::BusFault);
}

TEST(HwBus, RegionsDecodeByAddressAndUnmapRemovesThem) {
    hw::RamRegion a(4), b(4);
    {
        Mapped ma(kBase, 4, &a), mb(kBase + 0x100, 4, &b);
        hw::Write16(kBase, 1);
        hw::Write16(kBase + 0x100, 2);
        EXPECT_EQ(a.mem()[1], 1);
        EXPECT_EQ(b.mem()[1], 2);
        EXPECT_THROW(hw::Read16(kBase + 4), hw::BusFault);  // the gap between them
        // Mapping again moves a region.
        hw::bus().Map(kBase + 0x200, 4, &a, 0);
        // The old window must stop answering, and the data moves with the region. At scope end
        // Unmap takes the region, not an address, so the window at 0x200 goes too.
        EXPECT_THROW(hw::Read16(kBase), hw::BusFault);
        EXPECT_EQ(hw::Read16(kBase + 0x200), 1);
    }
    EXPECT_THROW(hw::Read16(kBase + 0x100), hw::BusFault);
    EXPECT_THROW(hw::Read16(kBase + 0x200), hw::BusFault);
}

TEST(HwBus, EachAccessCostsItsRegionsTime) {
    hw::RamRegion ram(4);
    Mapped m(kBase, 4, &ram, 250);
    const uint64_t t0 = sim::Clock::Now();
    const uint64_t n0 = hw::bus().accesses;
    hw::Read16(kBase);
    hw::Write16(kBase, 5);
    // Two accesses at 250 ns make 500 ns; no other time may be charged.
    EXPECT_EQ(sim::Clock::Now() - t0, 500u);
    EXPECT_EQ(hw::bus().accesses - n0, 2u);
}

TEST(HwBus, CpuHooks) {
    EXPECT_EQ(hw::SprRead(hw::SPR_IMMR), 0xFA200000u);
    EXPECT_THROW(hw::SprRead(287), hw::BusFault);
    EXPECT_EQ(hw::PvrRead(), hw::bus().pvr);

    // Taken as found, since earlier tests may have moved the shared state. The disable returns the
    // whole earlier register, and the restore puts that value back.
    const uint32_t msr = hw::bus().msr;
    const uint32_t disabled = hw::bus().interrupts_disabled;
    const uint32_t saved = hw::InterruptsDisable();
    EXPECT_EQ(saved, msr);
    EXPECT_EQ(hw::bus().msr & 0x8000u, 0u);
    EXPECT_EQ(hw::bus().interrupts_disabled, disabled + 1);
    hw::InterruptsRestore(saved);
    EXPECT_EQ(hw::bus().msr, msr);

    const uint64_t t0 = sim::Clock::Now();
    hw::Spin(10);
    EXPECT_EQ(sim::Clock::Now() - t0, 10u * hw::bus().spin_ns);
}

}  // namespace
