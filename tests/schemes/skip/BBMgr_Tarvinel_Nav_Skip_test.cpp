#include <gtest/gtest.h>

#include "skip_test_support.h"

namespace {
using namespace skiptest;

const char* const kFile = "..\\BBMgr_Tarvinel_Nav_Skip";

TEST(TarvinelNav, HandsAnEightBitDeviceItsSpareByteFiveMark) {
    SchemeDriver d(Geometry::X8_2K(16));
    d.MakeImage(3);
    d.params().blk_bad_max = 4;
    d.SetBadBlocks(0, {2, 3});
    d.Construct(0x96);
    ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    std::vector<uint16_t> expected(64, SBBM_NONE);
    expected[5] = SBBM_BYTE1_FF;
    expected[63] = SBBM_END;
    EXPECT_EQ(std::vector<uint16_t>(t, t + 64), expected);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_EQ(d.special_mark, expected);
    EXPECT_EQ(d.placement().blocks.at(2), (Phys{4, 2, 2, 2}));
    d.scheme()->Initialize();
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), t);
}

TEST(TarvinelNav, RefusesASixteenBitDevice) {
    SchemeDriver d(Geometry::ThisDevice(16));
    ExpectError(Raised([&] { d.Construct(0x96); }), 553, kFile,
                "device data width is not 8 bits, not supported by this BBM", 186);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

TEST(TarvinelNav, WithoutHostMemoryItCannotRun) {
    SchemeDriver d(Geometry::X8_2K(16));
    d.host().FailMemAllocFrom(1);
    const auto e = Raised([&] { d.Construct(0x96); });
    EXPECT_EQ(e.code, uint32_t(ERR_NO_MEMORY));
    EXPECT_EQ(e.file, kFile);
    EXPECT_EQ(d.scheme()->GetSpecialBBmark(), nullptr);
}

TEST(TarvinelNav, ReturnsItsTableWhenDestroyed) {
    SchemeDriver d(Geometry::X8_2K(16));
    d.Construct(0x96);
    EXPECT_EQ(d.host().LiveAllocations(), 1u);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_Tarvinel_Nav_Skip: dtor\n"));
}

TEST(TarvinelNav, AnInactiveSocketPastTheDeviceIsAnErrorToo) {
    SchemeDriver d(Geometry::X8_2K(16));
    d.SetBadBlocks(1, {15});
    d.Construct(0x96);
    ASSERT_EQ(d.PowerUp(), 0);
    d.SetActiveMask(0xD);
    ExpectError(Raised([&] { Translate(d, 15); }), 40, kFile, nullptr, 291);
}

}  // namespace

namespace {
TEST(TarvinelNav, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x96, "Tarvinel Navigation large blocks",
                               "..\\BBMgr_Tarvinel_Nav_Skip");
}
}  // namespace
