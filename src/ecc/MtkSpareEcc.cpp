#include "ecc/MtkSpareEcc.h"

#include <bit>

#include "byteorder.h"
#include "ecc/HammingEcc.h"

namespace {

struct Bits {
    uint32_t lp;  // LP(j) in bit j
    uint32_t cp;  // CPn in bit n
    uint32_t whole;
};

Bits ParitiesOf(const unsigned char* data, size_t len, uint32_t index_bits) {
    HammingParity p = HammingParityOf(data, len);
    return Bits{HammingLineBits(p, index_bits), HammingColumnBits(p.column),
                uint32_t(std::popcount(p.column) & 1)};
}

inline uint32_t Bit(uint32_t v, uint32_t i) { return v >> i & 1; }

constexpr uint32_t kSector = 512;

}  // namespace

int GetECCVal(const unsigned char* data, unsigned char* out) {
    if (!data || !out) return -1;
    Bits b = ParitiesOf(data, 512, 9);
    uint32_t e = Bit(b.cp, 0) | Bit(b.cp, 2) << 1 | Bit(b.cp, 4) << 2;
    uint32_t o = Bit(b.cp, 1) | Bit(b.cp, 3) << 1 | Bit(b.cp, 5) << 2;
    for (uint32_t k = 0; k < 9; ++k) {
        e |= Bit(b.lp, 2 * k) << (3 + k);
        o |= Bit(b.lp, 2 * k + 1) << (3 + k);
    }
    out[0] = uint8_t(e);
    out[1] = uint8_t(e >> 8);
    out[2] = uint8_t(o);
    out[3] = uint8_t(o >> 8);
    return 0;
}

int make_ecc_256_ECC2(unsigned char* out, const unsigned char* data) {
    if (!data || !out) return -1;
    Bits b = ParitiesOf(data, 256, 8);
    uint32_t v0 = 0;
    for (uint32_t k = 0; k < 7; ++k) v0 |= Bit(b.lp, 2 * k + 2) << k;
    uint32_t v1 = Bit(b.lp, 11) | Bit(b.lp, 13) << 1 | Bit(b.lp, 15) << 2 | Bit(b.cp, 0) << 4 |
                  Bit(b.cp, 2) << 5 | Bit(b.cp, 4) << 6 | Bit(b.lp, 0) << 7;
    uint32_t v2 = Bit(b.cp, 1) | Bit(b.cp, 3) << 1 | Bit(b.cp, 5) << 2;
    for (uint32_t k = 0; k < 5; ++k) v2 |= Bit(b.lp, 2 * k + 1) << (3 + k);
    out[0] = uint8_t(~v0 & 0x7F);
    out[1] = uint8_t(~v1 & 0xF7);
    out[2] = uint8_t(~v2);
    return 0;
}

int make_ecc_8_ECC2(unsigned char* out, const unsigned char* data) {
    if (!data || !out) return -1;
    Bits b = ParitiesOf(data, 8, 3);
    uint32_t v0 = Bit(b.cp, 0) | Bit(b.cp, 2) << 1 | Bit(b.cp, 4) << 2 | Bit(b.lp, 0) << 3 |
                  Bit(b.lp, 2) << 4 | Bit(b.lp, 4) << 5 | b.whole << 6;
    uint32_t v1 = Bit(b.cp, 1) | Bit(b.cp, 3) << 1 | Bit(b.cp, 5) << 2 | Bit(b.lp, 1) << 3 |
                  Bit(b.lp, 3) << 4 | Bit(b.lp, 5) << 5;
    out[0] = uint8_t(~v0 & 0x7F);
    out[1] = uint8_t((~v1 & 0x3F) | 0x40);
    return 0;
}

uint16_t MtkSpareChecksum(const unsigned char* spare, uint32_t spare_bytes) {
    if (!spare || spare_bytes < 4) return 0;
    uint32_t sum = 0;
    for (uint32_t w = 0; w + 1 < spare_bytes / 2; ++w) sum += le16(spare + 2 * w);
    return uint16_t(sum);
}

namespace {

// Sectors coded and where sector i's slot starts, for one page kind.
struct SlotPlan {
    uint32_t sectors;
    uint32_t first;
    uint32_t stride;
};

bool Fits(const MtkSpareGeometry& g, const SlotPlan& plan, uint32_t slot_bytes) {
    if (plan.sectors == 0) return true;
    if (uint64_t(plan.sectors) * kSector > g.main_bytes) return false;
    uint64_t end = plan.first + uint64_t(plan.stride) * (plan.sectors - 1) + slot_bytes;
    return end <= g.spare_bytes;
}

}  // namespace

int SetSpareAreaValues(const MtkSpareGeometry& g, const unsigned char* main, unsigned char* spare,
                       bool header, int value) {
    if (!main || !spare) return -1;
    SlotPlan plan;
    uint32_t value_at = 0;
    if (g.large_page && !header) {
        plan = {4, 44, 4};
    } else if (g.large_page) {
        plan = {g.header_sectors, 8, 16};
        value_at = 4;
    } else if (!header) {
        plan = {1, 8, 0};
    } else {
        plan = {1, 0, 0};
        value_at = 12;
    }
    if (!Fits(g, plan, 4)) return -1;
    bool write_value = header && g.header_value;
    if (write_value && uint64_t(value_at) + 4 > g.spare_bytes) return -1;
    if (!header && (g.spare_words < 2 || g.spare_words > g.spare_bytes || g.spare_bytes < 4))
        return -1;
    for (uint32_t i = 0; i < plan.sectors; ++i)
        GetECCVal(main + kSector * i, spare + plan.first + plan.stride * i);
    if (write_value) put_le32(spare + value_at, uint32_t(value));
    if (!header) put_le16(spare + g.spare_words - 2, MtkSpareChecksum(spare, g.spare_bytes));
    return 0;
}

int SetSpareAreaValues_Ver2(const MtkSpareGeometry& g, const unsigned char* main,
                            unsigned char* spare, bool header, int /*value*/) {
    if (!main || !spare) return -1;
    SlotPlan plan{1, 8, 16};
    if (g.large_page) plan.sectors = header ? g.header_sectors : 4;
    if (!Fits(g, plan, header ? 8 : 6)) return -1;
    for (uint32_t i = 0; i < plan.sectors; ++i) {
        unsigned char* slot = spare + plan.first + plan.stride * i;
        make_ecc_256_ECC2(slot, main + kSector * i);
        make_ecc_256_ECC2(slot + 3, main + kSector * i + 256);
        if (header) make_ecc_8_ECC2(slot + 6, slot - 8);
    }
    return 0;
}
