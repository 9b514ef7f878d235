#include "ecc/Crc.h"

uint32_t CrcTable::Update(uint32_t reg, const uint8_t* data, size_t n) const {
    if (m_direction == CRC_LSB_FIRST) {
        for (size_t i = 0; i < n; ++i) reg = (reg >> 8) ^ m_table[(reg ^ data[i]) & 0xFF];
        return reg;
    }
    const uint32_t shift = m_width - 8;
    const uint32_t mask = m_width >= 32 ? 0xFFFFFFFFu : (1u << m_width) - 1u;
    for (size_t i = 0; i < n; ++i)
        reg = ((reg << 8) & mask) ^ m_table[((reg >> shift) ^ data[i]) & 0xFF];
    return reg;
}

constinit const CrcTable kCrc32MsbTable(32, 0x04C11DB7u, CrcTable::CRC_MSB_FIRST);
constinit const CrcTable kCrc32LsbTable(32, 0xEDB88320u, CrcTable::CRC_LSB_FIRST);

namespace {
constinit const CrcTable kCrc16Lsb8408(16, 0x8408u, CrcTable::CRC_LSB_FIRST);
constinit const CrcTable kCrc32Lsb84088000(32, 0x84088000u, CrcTable::CRC_LSB_FIRST);
}  // namespace

uint16_t Crc16Mcrf4xx(const uint8_t* data, size_t n) {
    return uint16_t(kCrc16Lsb8408.Update(0xFFFF, data, n));
}

uint32_t Crc32Ieee(const uint8_t* data, size_t n) {
    return ~kCrc32LsbTable.Update(0xFFFFFFFFu, data, n);
}

uint32_t Crc32Bzip2(const uint8_t* data, size_t n) {
    return ~kCrc32MsbTable.Update(0xFFFFFFFFu, data, n);
}

uint32_t Crc32Lsb84088000(const uint8_t* data, size_t n) {
    return kCrc32Lsb84088000.Update(1, data, n);
}

uint32_t calc_crc(const uint8_t* data, uint32_t len) {
    if (!data || len < 4) return 0;
    uint32_t r =
        ~(uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
    for (uint32_t i = 4; i < len; ++i)
        r = ((r << 8) | data[i]) ^ kCrc32MsbTable.Entry(uint8_t(r >> 24));
    return ~r;
}
