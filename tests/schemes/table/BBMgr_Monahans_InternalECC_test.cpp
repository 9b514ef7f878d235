#include <gtest/gtest.h>

#include "nrtable_cases.h"

namespace {
using namespace nrtest;

const Family kInternal{0xE6,
                       "..\\BBMgr_Monahans_InternalECC",
                       "BBMgr_Monahans_InternalECC",
                       "MON: Number of Reserved blocks",
                       "MON: Next Block of Reserved Area",
                       false};

TEST(MonahansInternalECC, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xE6, "Monahans with InternalECC", "..\\BBMgr_Monahans_InternalECC");
}

NRTABLE_FAMILY_TESTS(MonahansInternalECC, kInternal)

// The device's own ECC is asked for on every block; "Spare area" set, the
// code bytes 8-15 of each 16-byte spare section of the table page are 0xFF
// and the rest of the spare area is the image's.
TEST(MonahansInternalECC, LeavesTheCodeBytesToTheDevice) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(4);
    d.host().SetFeature("MON: Number of Reserved blocks", 4);
    d.host().SetFeature("Spare area", 2);
    d.Construct(0xE6);
    for (int b : {0, 1, 63}) EXPECT_TRUE(d.scheme()->QueryExpOnChipECCState(b));
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    const auto raw = d.RawPage(2, 0, 63);
    const uint64_t at = uint64_t(63) * 2112;
    for (uint32_t i = 2048; i < 2112; ++i) {
        const bool code = (i - 2048) % 16 >= 8;
        EXPECT_EQ(raw[i], code ? 0xFF : SchemeDriver::ImageByte(at + i)) << i;
    }
    for (const auto& [block, on] : d.onchip_ecc) EXPECT_TRUE(on) << block;
}

MONAHANS_TESTS(MonahansInternalECC, kInternal)

}  // namespace

namespace {
using namespace nrtest;

TEST(MonahansInternalECCOnTheEngine, WritesEachSocketsTable) {
    ExpectEngineJob(kInternal, {{"Spare area", 1}},
                    [](const std::vector<uint8_t>& raw, const std::vector<uint8_t>& image) {
                        for (uint32_t i = 2048; i < 2112; ++i)
                            EXPECT_EQ(raw[i], (i - 2048) % 16 >= 8 ? 0xFF : image[i]) << i;
                    });
}

}  // namespace
