// The device records as the host reads them: bytes, big-endian.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MTI_29F2G16ABAEA_TSOP48.h"

namespace {

// Copies the record as it lies in memory, so the comparisons see the byte order the host sees,
// whatever the build machine uses.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

TEST(DeviceRecords, DevParmsBeginsWithTheHostsBytes) {
    // An assertion that ends the test, because the comparison after it reads 16 bytes of the
    // record.
    ASSERT_EQ(sizeof(DEVPARMS), 84u);
    const std::vector<uint8_t> want = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x14,
                                       0x64, 0x00, 0x00, 0x2C, 0x00, 0xCA, 0x10, 0x00};
    EXPECT_EQ(Bytes(&_parms, 16), want);
}

TEST(DeviceRecords, DevParmsFieldsAtTheirOffsets) {
    const auto b = Bytes(&_parms, sizeof _parms);
    // The rows run without a gap from offset 0 to 0x3F, and the loop below requires zeros up to
    // 84, so together they cover the whole record.
    const struct {
        size_t off;
        int width;
        uint32_t value;
    } fields[] = {
        {0x00, 4, 1},          {0x04, 4, 2068},  {0x08, 2, 0x6400}, {0x0A, 2, 0x2C},
        {0x0C, 2, 0xCA},       {0x0E, 1, 16},    {0x0F, 1, 0},      {0x10, 4, 0x08407BC0},
        {0x14, 4, 2078},       {0x18, 2, 48},    {0x1A, 2, 330},    {0x1C, 2, 800},
        {0x1E, 2, 300},        {0x20, 4, 0},     {0x24, 4, 30000},  {0x28, 4, 750},
        {0x2C, 4, 3},          {0x30, 4, 0x8000}, {0x34, 4, 1},     {0x38, 4, 0},
        {0x3C, 4, 0},
    };
    for (const auto& f : fields) {
        // The width picks the big-endian reader; a single byte is taken as it is.
        const uint32_t v = f.width == 4 ? be32(&b[f.off]) : f.width == 2 ? be16(&b[f.off]) : b[f.off];
        EXPECT_EQ(v, f.value) << "offset 0x" << std::hex << f.off;
    }
    for (size_t off = 0x40; off < 84; ++off) EXPECT_EQ(b[off], 0) << off;
}

TEST(DeviceRecords, PinTable) {
    // (pin name, mode) per package pin, 1 to 48.
    const uint32_t want[48][2] = {
        {31, 0},  {31, 0},  {31, 0},  {31, 0},  {31, 0},   {31, 0},  {15, 1},   {9, 4},
        {8, 1},   {226, 1}, {31, 0},  {1, 10},  {3, 11},   {31, 0},  {31, 0},   {0xBD, 1},
        {0xBC, 1}, {10, 4}, {12, 1},  {31, 0},  {31, 0},   {31, 0},  {31, 0},   {31, 0},
        {31, 0},  {96, 4},  {97, 4},  {98, 4},  {32, 4},   {33, 4},  {34, 4},   {35, 4},
        {99, 4},  {31, 0},  {31, 0},  {3, 11},  {1, 10},   {31, 0},  {31, 0},   {100, 4},
        {36, 4},  {37, 4},  {38, 4},  {39, 4},  {101, 4},  {102, 4}, {103, 4},  {31, 0},
    };
    const auto b = Bytes(_pins, sizeof _pins);
    ASSERT_EQ(b.size(), 48u * 8);
    for (int i = 0; i < 48; ++i) {
        // Eight bytes per pin, the name first and the mode four bytes later. Index i is package
        // pin i + 1.
        EXPECT_EQ(be32(&b[8 * i]), want[i][0]) << "pin " << i + 1;
        EXPECT_EQ(be32(&b[8 * i + 4]), want[i][1]) << "pin " << i + 1;
    }
}

// 2048 blocks of 0x10800 words end at 0x8400000, and 30 entries of 0x420 words follow, up to
// 0x8400000 + 0x7BC0 = 0x8407BC0.
TEST(DeviceRecords, SectorTableCoversBlocksThenOtpPages) {
    const auto b = Bytes(_sects, sizeof _sects);
    ASSERT_EQ(b.size(), 2078u * 8);
    auto first = [&](size_t i) { return be32(&b[8 * i]); };
    auto last = [&](size_t i) { return be32(&b[8 * i + 4]); };
    EXPECT_EQ(first(0), 0u);
    EXPECT_EQ(last(0), 0x107FFu);
    EXPECT_EQ(first(1), 0x10800u);
    EXPECT_EQ(first(2047), 2047u * 0x10800);
    EXPECT_EQ(first(2048), 0x8400000u);
    EXPECT_EQ(last(2048), 0x840041Fu);
    EXPECT_EQ(first(2077), 0x8400000u + 29 * 0x420);
    EXPECT_EQ(last(2077), 0x8407BBFu);
    // Each entry must start right after the one before it, which rules out gaps and overlaps. The
    // end of the last entry must also equal the device size in the parameter record.
    for (size_t i = 1; i < 2078; ++i) ASSERT_EQ(first(i), last(i - 1) + 1) << i;
    EXPECT_EQ(last(2077) + 1, uint32_t(_parms.dev_size_words));
}

}  // namespace
