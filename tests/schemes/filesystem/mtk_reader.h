// Aids of the MTK layout tests: the partition features, the target's view of
// a page (bus words exchanged back on a 16-bit bus), the 24-bit sector code
// and the spare checksum computed from their definitions bit by bit.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "include/byteorder.h"
#include "support/scheme_driver.h"

namespace mtktest {

struct Part {
    uint32_t start, size, code_flag, mflag;
};
constexpr Part kAbsent = {0xFFFFFFFF, 0, 1, 0};

inline std::map<std::string, uint32_t> PartitionFeatures(std::vector<Part> parts) {
    parts.resize(16, kAbsent);
    std::map<std::string, uint32_t> f;
    for (int i = 0; i < 16; ++i) {
        const std::string p = "MTK Partition " + std::to_string(i + 1) + " ";
        f[p + "Start"] = parts[i].start;
        f[p + "Size"] = parts[i].size;
        f[p + "CodeFlag"] = parts[i].code_flag;
        f[p + "MFlag"] = parts[i].mflag;
    }
    return f;
}

inline void SetPartitions(schemetest::SchemeDriver& d, std::vector<Part> parts) {
    for (const auto& [name, value] : PartitionFeatures(std::move(parts)))
        d.host().SetFeature(name, value);
}

// The page as the target reads it.
inline std::vector<uint8_t> TargetView(std::vector<uint8_t> page, const schemetest::Geometry& g) {
    if (g.WordBytes() == 2)
        for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
    return page;
}

// 24-bit code of 512 bytes: E = CP0 CP2 CP4 LP0 LP2 .. LP16, O = CP1 CP3
// CP5 LP1 .. LP17, stored E lo, E hi, O lo, O hi.
inline std::array<uint8_t, 4> NaiveMtkEcc512(const uint8_t* d) {
    int lp[18] = {}, cp[6] = {};
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = d[i] >> c & 1;
            for (int k = 0; k < 9; ++k) lp[2 * k + (i >> k & 1)] ^= bit;
            for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
        }
    uint32_t e = uint32_t(cp[0]) | uint32_t(cp[2]) << 1 | uint32_t(cp[4]) << 2;
    uint32_t o = uint32_t(cp[1]) | uint32_t(cp[3]) << 1 | uint32_t(cp[5]) << 2;
    for (int k = 0; k < 9; ++k) {
        e |= uint32_t(lp[2 * k]) << (3 + k);
        o |= uint32_t(lp[2 * k + 1]) << (3 + k);
    }
    return {uint8_t(e), uint8_t(e >> 8), uint8_t(o), uint8_t(o >> 8)};
}

// Complemented 22-bit code of 256 bytes.
inline std::array<uint8_t, 3> NaiveMtkEcc256(const uint8_t* d) {
    int lp[16] = {}, cp[6] = {};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = d[i] >> c & 1;
            for (int k = 0; k < 8; ++k) lp[2 * k + (i >> k & 1)] ^= bit;
            for (int k = 0; k < 3; ++k) cp[2 * k + (c >> k & 1)] ^= bit;
        }
    auto n = [](int v) { return uint8_t(v ^ 1); };
    uint8_t o0 = 0, o1 = 0, o2 = 0;
    for (int b = 0; b < 7; ++b) o0 |= uint8_t(n(lp[2 + 2 * b]) << b);
    o1 = uint8_t(n(lp[11]) | n(lp[13]) << 1 | n(lp[15]) << 2 | n(cp[0]) << 4 | n(cp[2]) << 5 |
                 n(cp[4]) << 6 | n(lp[0]) << 7);
    o2 = uint8_t(n(cp[1]) | n(cp[3]) << 1 | n(cp[5]) << 2);
    for (int b = 0; b < 5; ++b) o2 |= uint8_t(n(lp[1 + 2 * b]) << (3 + b));
    return {o0, o1, o2};
}

// A non-header large page of the version-2 layout: sector i's two half codes
// at spare 8 + 16i.
inline bool Ver2SpareOk(const std::vector<uint8_t>& view, uint32_t main_bytes) {
    const uint8_t* spare = view.data() + main_bytes;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t h = 0; h < 2; ++h) {
            const auto e = NaiveMtkEcc256(view.data() + 512 * i + 256 * h);
            for (int j = 0; j < 3; ++j)
                if (spare[8 + 16 * i + 3 * h + j] != e[j]) return false;
        }
    return true;
}

// A non-header large page: sector codes at spare 44 + 4i, the checksum of all
// spare words but the last in the last two spare bytes.
inline bool DataSpareOk(const std::vector<uint8_t>& view, uint32_t main_bytes) {
    const uint8_t* spare = view.data() + main_bytes;
    const uint32_t b = uint32_t(view.size()) - main_bytes;
    for (uint32_t i = 0; i < 4; ++i) {
        const auto e = NaiveMtkEcc512(view.data() + 512 * i);
        for (int j = 0; j < 4; ++j)
            if (spare[44 + 4 * i + j] != e[j]) return false;
    }
    uint32_t sum = 0;
    for (uint32_t w = 0; w + 1 < b / 2; ++w) sum += le16(spare + 2 * w);
    return le16(spare + b - 2) == uint16_t(sum);
}

// A header page: sectors 0 .. sectors - 1 coded at spare 8 + 16i (the YXQ
// layout codes all four), value at spare 4.
inline bool HeaderSpareOk(const std::vector<uint8_t>& view, uint32_t main_bytes, uint32_t value,
                          uint32_t sectors = 2) {
    const uint8_t* spare = view.data() + main_bytes;
    for (uint32_t i = 0; i < sectors; ++i) {
        const auto e = NaiveMtkEcc512(view.data() + 512 * i);
        for (int j = 0; j < 4; ++j)
            if (spare[8 + 16 * i + j] != e[j]) return false;
    }
    return le32(spare + 4) == value;
}

// An FMD 5 mapping table as the target reads it: entry i (16 bits) for data
// block i, and one next-slot entry per group in the table's last 16 bytes.
struct MappingTable {
    std::vector<uint16_t> slot, next;
};
inline MappingTable ReadMappingTable(const std::vector<uint8_t>& view, uint32_t table_size,
                                     uint32_t data, uint32_t groups) {
    MappingTable t;
    for (uint32_t i = 0; i < data; ++i) t.slot.push_back(le16(&view[2 * i]));
    for (uint32_t g = 0; g < groups; ++g) t.next.push_back(le16(&view[table_size - 16 + 2 * g]));
    return t;
}

// A FOTA space page: the count at 4, the records of partitions a, a + 1, ...
// (first, last, end) from byte 8 with the 16-byte gap in front of the
// eleventh, and whether the checksum at 268 is the sum of the 67 words in
// front.
struct SpacePage {
    uint32_t count;
    std::vector<std::array<uint32_t, 3>> records;
    std::array<uint8_t, 16> gap;
    bool sum_ok;
};
inline SpacePage ReadSpacePage(const std::vector<uint8_t>& v) {
    SpacePage s{le32(&v[4]), {}, {}, false};
    for (uint32_t r = 0; r < 14; ++r) {
        const uint8_t* p = &v[8 + 12 * r + (r >= 10 ? 16 : 0)];
        s.records.push_back({le32(p), le32(p + 4), le32(p + 8)});
    }
    std::copy(&v[128], &v[144], s.gap.begin());
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += le32(&v[4 * w]);
    s.sum_ok =
        le32(&v[268]) == sum && std::all_of(&v[192], &v[268], [](uint8_t b) { return b == 0; });
    return s;
}

}  // namespace mtktest
