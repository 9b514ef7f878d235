// Mode5 where it differs from Mode4; the cases the two share are in
// BBMgr_MODE4_test.cpp.
#include <gtest/gtest.h>

#include "listpage_test_support.h"

namespace {
using namespace listpagetest;

constexpr uint32_t kMode5 = 0x48;

// Mode5 with the image fitting: the table block takes the image's last
// block, which is not written; image blocks 0-98 on 1-99.
TEST(Mode5, TheTableBlockTakesTheImagesLastBlock) {
    SchemeDriver d;
    d.params().image_blocks = 100;
    d.Construct(kMode5);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.scheme()->NumBlocksProgGet(), 100u);
    EXPECT_EQ(d.scheme()->NumBlocksReadGet(), 100u);
    EXPECT_EQ(Translate(d, 99), (Phys{0, 0, 0, 0}));
    EXPECT_EQ(Translate(d, 98), (Phys{99, 99, 99, 99}));
    EXPECT_EQ(Translate(d, 0), (Phys{1, 1, 1, 1}));
}

}  // namespace
