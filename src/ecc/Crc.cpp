#include "ecc/Crc.h"

#include "byteorder.h"

uint32_t CrcTable::Update(uint32_t reg, const uint8_t* data, size_t n) const {
    const auto& t = m_table;
    size_t i = 0;
    // The register enters the first bytes of each run of sixteen (low byte
    // first when shifting right, high byte first when shifting left); the
    // other twelve bytes do not meet it, so their slices are looked up
    // alongside. Widths that are not whole bytes go byte by byte.
    if (m_width % 8 == 0) {
        if (m_direction == CRC_LSB_FIRST) {
            for (; i + 16 <= n; i += 16) {
                const uint32_t b = le32(data + i + 4), c = le32(data + i + 8),
                               d = le32(data + i + 12);
                const uint32_t late = (((t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF]) ^
                                        (t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24])) ^
                                       ((t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF]) ^
                                        (t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24]))) ^
                                      ((t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF]) ^
                                       (t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24]));
                const uint32_t a = reg ^ le32(data + i);
                reg = ((t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF]) ^
                       (t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24])) ^
                      late;
            }
        } else {
            for (; i + 16 <= n; i += 16) {
                const uint32_t b = be32(data + i + 4), c = be32(data + i + 8),
                               d = be32(data + i + 12);
                const uint32_t late = (((t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF]) ^
                                        (t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF])) ^
                                       ((t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF]) ^
                                        (t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF]))) ^
                                      ((t[3][d >> 24] ^ t[2][(d >> 16) & 0xFF]) ^
                                       (t[1][(d >> 8) & 0xFF] ^ t[0][d & 0xFF]));
                const uint32_t a = (reg << (32 - m_width)) ^ be32(data + i);
                reg = ((t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF]) ^
                       (t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF])) ^
                      late;
            }
        }
    }
    if (m_direction == CRC_LSB_FIRST) {
        for (; i < n; ++i) reg = (reg >> 8) ^ t[0][(reg ^ data[i]) & 0xFF];
        return reg;
    }
    const uint32_t shift = m_width - 8;
    const uint32_t mask = m_width >= 32 ? 0xFFFFFFFFu : (1u << m_width) - 1u;
    for (; i < n; ++i) reg = ((reg << 8) & mask) ^ t[0][((reg >> shift) ^ data[i]) & 0xFF];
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
    // The register form without trailing zero bytes equals the CRC of all but
    // the last four bytes with those four added in at the end.
    return ~kCrc32MsbTable.Update(0xFFFFFFFFu, data, len - 4) ^ be32(data + len - 4);
}
