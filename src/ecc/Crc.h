// Table-driven cyclic redundancy checks, in both shift directions, for the
// table and list pages that carry a CRC. A CrcTable is a constant built at
// compile time (sixteen 256-entry slices, 16 KB, in static data); it holds
// only the tables and does no initial or final inversion itself, so each
// user states its own (see the named CRCs below).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

class CrcTable {
  public:
    enum DIRECTION_E {
        CRC_MSB_FIRST,  // bit 7 of each byte first; the register shifts left
        CRC_LSB_FIRST,  // bit 0 of each byte first; the register shifts right
    };

    // width: 8..32 bits. For CRC_MSB_FIRST `poly` is the polynomial without
    // its x^width term (0x04C11DB7 for CRC-32); for CRC_LSB_FIRST it is that
    // polynomial with its `width` bits reversed, as the right-shifting
    // register uses it (0xEDB88320 for CRC-32, 0x8408 for CRC-16/CCITT).
    constexpr CrcTable(uint32_t width, uint32_t poly, DIRECTION_E direction)
        : m_width(width), m_direction(direction), m_table{} {
        const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r;
            if (direction == CRC_MSB_FIRST) {
                r = i << (width - 8);
                for (int b = 0; b < 8; ++b) {
                    bool top = (r >> (width - 1)) & 1u;
                    r = (r << 1) & mask;
                    if (top) r ^= poly;
                }
            } else {
                r = i;
                for (int b = 0; b < 8; ++b) r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
            }
            m_table[0][i] = r;
        }
        // Slice k: the register after byte i and k zero bytes, so that
        // sixteen bytes go through the register in one step.
        for (uint32_t k = 1; k < kSlices; ++k)
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t r = m_table[k - 1][i];
                m_table[k][i] = direction == CRC_MSB_FIRST
                                    ? ((r << 8) & mask) ^ m_table[0][(r >> (width - 8)) & 0xFF]
                                    : (r >> 8) ^ m_table[0][r & 0xFF];
            }
    }

    // Runs the register over n bytes and returns it; no inversion on either
    // side.
    uint32_t Update(uint32_t reg, const uint8_t* data, size_t n) const;

    // Table entry i: the register after shifting the byte i through a zero
    // register (i << (width - 8) for MSB-first tables).
    uint32_t Entry(uint8_t i) const { return m_table[0][i]; }
    uint32_t Width() const { return m_width; }

  private:
    static constexpr uint32_t kSlices = 16;
    uint32_t m_width;
    DIRECTION_E m_direction;
    std::array<std::array<uint32_t, 256>, kSlices> m_table;
};

// CRC-16/MCRF4XX: polynomial 0x1021 reflected (0x8408), initial 0xFFFF, no
// final XOR. Check value of "123456789": 0x6F91.
uint16_t Crc16Mcrf4xx(const uint8_t* data, size_t n);

// CRC-32 of IEEE 802.3 (reflected, 0xEDB88320, initial 0xFFFFFFFF, final
// complement). Check value of "123456789": 0xCBF43926.
uint32_t Crc32Ieee(const uint8_t* data, size_t n);

// CRC-32/BZIP2 (0x04C11DB7 MSB first, initial 0xFFFFFFFF, final complement).
// Check value of "123456789": 0xFC891918.
uint32_t Crc32Bzip2(const uint8_t* data, size_t n);

// The 32-bit CRC of the HCC list page: register starts at 1, each byte from
// bit 0, reversed polynomial 0x84088000 (0x00011021 reversed), no final XOR.
uint32_t Crc32Lsb84088000(const uint8_t* data, size_t n);

// The list-page CRC of the Tessel layout, the shift-register form without the
// four trailing zero bytes: R = ~(bytes 0-3 read big-endian), then for every
// further byte v, R = ((R << 8) | v) ^ table[R >> 24] (the MSB-first 0x04C11DB7
// table); result ~R. Equal to CRC-32/BZIP2 of bytes 0 .. len-5 XOR the last
// four bytes read big-endian. "123456789" gives 0x74527081; four bytes give
// themselves read big-endian. Defined for len >= 4: a shorter len or a null
// pointer gives 0 and reads nothing.
uint32_t calc_crc(const uint8_t* data, uint32_t len);

// The tables behind the named CRCs, for users that run their own form of the
// register (e.g. the augmented-message form of a list page).
extern const CrcTable kCrc32MsbTable;  // 32 bits, 0x04C11DB7, MSB first
extern const CrcTable kCrc32LsbTable;  // 32 bits, 0xEDB88320, LSB first
