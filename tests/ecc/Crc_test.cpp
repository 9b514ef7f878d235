/*
 * Compares the table-driven CRCs with fixed check values and with slow registers that move one bit
 * a step. The bit-serial helpers for the standard CRCs return the bare register: the caller passes
 * the starting value and applies the final inversion where the CRC has one. Random inputs come
 * from fixed seeds, so a failing length can be repeated. The calc_crc tests use another register
 * form, in which the first four bytes are the starting value, so its model needs at least four
 * bytes.
 */
#include "ecc/Crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// One bit per step, straight from the definitions.
uint32_t BitSerialLsb(uint32_t reg, uint32_t reversed_poly, const Bytes& d) {
    // The data bit meets the low end of the register, so bit 0 of a byte goes first and the
    // polynomial is bit-reversed (0x04C11DB7 becomes 0xEDB88320).
    for (uint8_t v : d)
        for (int b = 0; b < 8; ++b) {
            uint32_t bit = (v >> b) & 1;
            reg = ((reg ^ bit) & 1) ? (reg >> 1) ^ reversed_poly : reg >> 1;
        }
    return reg;
}
uint32_t BitSerialMsb32(uint32_t reg, uint32_t poly, const Bytes& d) {
    for (uint8_t v : d)
        for (int b = 7; b >= 0; --b) {
            uint32_t bit = (v >> b) & 1;
            // Bit 31 has to be read before the shift, which drops it.
            bool f = ((reg >> 31) ^ bit) & 1;
            reg <<= 1;
            if (f) reg ^= poly;
        }
    return reg;
}

TEST(Crc, PublishedCheckValuesAndListPageVectors) {
    // The rows for no bytes pin the end conditions: the HCC CRC gives back its starting register
    // 1, while CRC-32 inverts its starting 0xFFFFFFFF to 0.
    Bytes ff2040(2040, 0xFF);
    struct Case {
        const char* name;
        uint32_t got;
        uint32_t want;
    } cases[] = {
        {"CRC-16/MCRF4XX check", Crc16Mcrf4xx(kCheck.data(), kCheck.size()), 0x6F91},
        {"CRC-32 (IEEE 802.3) check", Crc32Ieee(kCheck.data(), kCheck.size()), 0xCBF43926},
        {"CRC-32/BZIP2 check", Crc32Bzip2(kCheck.data(), kCheck.size()), 0xFC891918},
        {"HCC CRC of 123456789", Crc32Lsb84088000(kCheck.data(), kCheck.size()), 0x04FC6C0A},
        {"HCC CRC of no bytes", Crc32Lsb84088000(nullptr, 0), 1},
        {"HCC CRC of 2040 x FF", Crc32Lsb84088000(ff2040.data(), ff2040.size()), 0xC84FE713},
        {"CRC-32 of no bytes", Crc32Ieee(nullptr, 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(CrcTable, MsbFirstSixteenBitRegister) {
    // CRC-16/IBM-3740 (0x1021, initial 0xFFFF, no final XOR): check 0x29B1.
    constexpr CrcTable t(16, 0x1021, CrcTable::CRC_MSB_FIRST);
    EXPECT_EQ(t.Update(0xFFFF, kCheck.data(), kCheck.size()), 0x29B1u);
    EXPECT_EQ(t.Width(), 16u);
}

// The list page's register form: no trailing zero bytes, the first four
// bytes loaded complemented into the register.
uint32_t AugmentedForm(const Bytes& d) {
    uint32_t r = ~(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
    // The new byte enters at the bottom, so it reaches the table index only four steps later. With
    // four bytes the loop does not run and the two complements cancel, which is why 12 34 56 78
    // gives 0x12345678.
    for (size_t i = 4; i < d.size(); ++i)
        r = ((r << 8) | d[i]) ^ kCrc32MsbTable.Entry(uint8_t(r >> 24));
    return ~r;
}

TEST(CrcTable, TheMsbTableServesTheListPageRegisterForm) {
    EXPECT_EQ(AugmentedForm(kCheck), 0x74527081u);
    EXPECT_EQ(AugmentedForm({0x12, 0x34, 0x56, 0x78}), 0x12345678u);
    // Entry 1 has its one bit seven shifts below the top, and entry 128 of the reversed table
    // seven shifts above the bottom. The eighth step XORs the polynomial in once, so both entries
    // are the polynomial itself.
    EXPECT_EQ(kCrc32MsbTable.Entry(1), 0x04C11DB7u);
    EXPECT_EQ(kCrc32LsbTable.Entry(128), 0xEDB88320u);
}

TEST(Crc, TablesEqualTheBitSerialRegistersOnRandomData) {
    std::mt19937 rng(32);
    for (size_t len : {size_t(1), size_t(7), size_t(512), size_t(2040)}) {
        Bytes d(len);
        for (auto& v : d) v = uint8_t(rng());
        EXPECT_EQ(Crc16Mcrf4xx(d.data(), len), BitSerialLsb(0xFFFF, 0x8408, d)) << len;
        // The model leaves out the final inversion, so the two CRC-32 variants need the complement
        // here and the other two CRCs do not.
        EXPECT_EQ(Crc32Ieee(d.data(), len), ~BitSerialLsb(0xFFFFFFFF, 0xEDB88320, d)) << len;
        EXPECT_EQ(Crc32Bzip2(d.data(), len), ~BitSerialMsb32(0xFFFFFFFF, 0x04C11DB7, d)) << len;
        EXPECT_EQ(Crc32Lsb84088000(d.data(), len), BitSerialLsb(1, 0x84088000, d)) << len;
    }
}

// Any width, either direction, one bit a step.
uint32_t BitSerialAnyWidth(uint32_t reg, uint32_t poly, uint32_t width, bool msb, const Bytes& d) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for the full width.
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    for (uint8_t v : d)
        for (int b = 0; b < 8; ++b) {
            uint32_t bit = msb ? (v >> (7 - b)) & 1 : (v >> b) & 1;
            if (msb) {
                uint32_t f = ((reg >> (width - 1)) ^ bit) & 1;
                // The left shift can push a bit past the width, so it is masked off. The right
                // shift below needs no mask as long as register and polynomial start inside the
                // width.
                reg = (reg << 1) & mask;
                if (f) reg ^= poly;
            } else {
                reg = ((reg ^ bit) & 1) ? (reg >> 1) ^ poly : reg >> 1;
            }
        }
    return reg;
}

TEST(CrcTable, EightByteStepsEqualTheBitSerialRegisterForEveryWidthAndTail) {
    struct Case {
        const char* name;
        CrcTable table;
        uint32_t poly;
        bool msb;
    } cases[] = {
        {"16-bit MSB first", CrcTable(16, 0x1021, CrcTable::CRC_MSB_FIRST), 0x1021, true},
        {"24-bit MSB first", CrcTable(24, 0x864CFB, CrcTable::CRC_MSB_FIRST), 0x864CFB, true},
        {"12-bit MSB first (byte by byte)", CrcTable(12, 0x80F, CrcTable::CRC_MSB_FIRST), 0x80F,
         true},
        {"8-bit LSB first", CrcTable(8, 0x8C, CrcTable::CRC_LSB_FIRST), 0x8C, false},
        {"16-bit LSB first", CrcTable(16, 0xA001, CrcTable::CRC_LSB_FIRST), 0xA001, false},
    };
    std::mt19937 rng(88);
    // Length 8 is one whole eight-byte step, 9 and 15 leave tails of 1 and 7 bytes, and 2051 is
    // 256 steps with a tail of 3.
    for (const auto& c : cases)
        for (size_t len : {size_t(8), size_t(9), size_t(15), size_t(64), size_t(2051)}) {
            Bytes d(len);
            for (auto& v : d) v = uint8_t(rng());
            uint32_t w = c.table.Width();
            uint32_t init = w >= 32 ? 0x89ABCDEFu : 0x89ABCDEFu & ((1u << w) - 1u);
            EXPECT_EQ(c.table.Update(init, d.data(), len),
                      BitSerialAnyWidth(init, c.poly, w, c.msb, d))
                << c.name << " " << len;
        }
}

}  // namespace

namespace {

// The list-page CRC one bit a step: the register starts as the complement of
// the first four bytes, every further bit is shifted in at the bottom, and a
// bit shifted out at the top adds the polynomial.
uint32_t BitSerialTessel(const std::vector<uint8_t>& d) {
    uint32_t r = ~(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
    for (size_t i = 4; i < d.size(); ++i)
        for (int b = 7; b >= 0; --b) {
            uint32_t top = r >> 31;
            r = r << 1 | ((d[i] >> b) & 1u);
            if (top) r ^= 0x04C11DB7u;
        }
    return ~r;
}

TEST(calc_crc, KnownVectors) {
    std::vector<uint8_t> list(1024, 0xFF);
    const uint8_t head[12] = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head, head + 12, list.begin());
    const std::vector<uint8_t> four = {0x12, 0x34, 0x56, 0x78};
    struct Case {
        const char* name;
        uint32_t got, want;
    } cases[] = {
        {"123456789", calc_crc(kCheck.data(), uint32_t(kCheck.size())), 0x74527081},
        {"four bytes read big-endian", calc_crc(four.data(), 4), 0x12345678},
        {"empty list page of a 1024-byte main area", calc_crc(list.data(), 1024), 0x575C2317},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(calc_crc, EqualsTheBitSerialRegisterAndTheBzip2FormOnRandomPages) {
    std::mt19937 rng(5161);
    for (uint32_t len : {4u, 5u, 9u, 512u, 2048u}) {
        std::vector<uint8_t> d(len);
        for (auto& v : d) v = uint8_t(rng());
        uint32_t got = calc_crc(d.data(), len);
        EXPECT_EQ(got, BitSerialTessel(d)) << len;
        // CRC-32/BZIP2 of all but the last four bytes, XOR those read big-endian.
        std::vector<uint8_t> head(d.begin(), d.end() - 4);
        // The last four bytes are shifted in but do not leave at the top, so they act as a plain
        // XOR on the CRC of what precedes them. At length 4 the head is empty, its CRC is 0 and
        // the result is the four bytes themselves.
        uint32_t bzip2 = ~BitSerialMsb32(0xFFFFFFFFu, 0x04C11DB7u, head);
        uint32_t tail = uint32_t(d[len - 4]) << 24 | uint32_t(d[len - 3]) << 16 |
                        uint32_t(d[len - 2]) << 8 | d[len - 1];
        EXPECT_EQ(got, bzip2 ^ tail) << len;
    }
}

TEST(calc_crc, ShortLengthsAndNullReadNothing) {
    const uint8_t three[3] = {1, 2, 3};
    // Three bytes cannot fill the starting register. The null case uses length 9, so there it is
    // the pointer and not the length that yields 0.
    EXPECT_EQ(calc_crc(three, 3), 0u);
    EXPECT_EQ(calc_crc(nullptr, 9), 0u);
}

}  // namespace
