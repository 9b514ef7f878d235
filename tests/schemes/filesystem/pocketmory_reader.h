// Aids of the PocketMory tests: the region features, and a reader of the VFL
// context page and its spare data written from the target's layout, with the
// 53-bit parity computed by plain bit-serial division.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "include/byteorder.h"
#include "support/scheme_driver.h"
#include "support/word_bytes.h"

namespace pmtest {

struct Layout {
    uint32_t start[7], end[7], length[7];
};

inline std::map<std::string, uint32_t> LayoutFeatures(const Layout& l, uint32_t option = 0) {
    std::map<std::string, uint32_t> f;
    for (int n = 0; n < 7; ++n) {
        const std::string r = "PocketMory " + std::to_string(n + 1) + " ";
        f[r + "Start"] = l.start[n];
        f[r + "End"] = l.end[n];
        f[r + "Length"] = l.length[n];
        f[r + "Option"] = n == 0 ? option : 0;
    }
    return f;
}

inline void SetLayout(schemetest::SchemeDriver& d, const Layout& l, uint32_t option = 0) {
    for (const auto& [name, value] : LayoutFeatures(l, option)) d.host().SetFeature(name, value);
}

// A driver with the layout, one socket's bad blocks, constructed and powered up.
struct PoweredUp {
    schemetest::SchemeDriver d;
    int answer = 0;
    PoweredUp(const Layout& l, uint32_t image_blocks, int dut, std::vector<uint32_t> bad,
              uint32_t option = 0, schemetest::Geometry g = schemetest::Geometry::ThisDevice())
        : d(g) {
        d.params().image_blocks = image_blocks;
        SetLayout(d, l, option);
        d.SetBadBlocks(dut, std::move(bad));
        d.Construct(0x6F);
        answer = d.PowerUp();
    }
};

// m(x) * x^53 mod g(x), bit by bit, most significant bit of each byte first;
// packed most significant first into 7 bytes.
inline std::array<uint8_t, 7> NaiveParity53(const uint8_t* data, size_t len) {
    const uint64_t g = 0x3CF650C4FC8BFDull, top = 1ull << 53;
    uint64_t r = 0;
    for (size_t i = 0; i < len; ++i)
        for (int b = 7; b >= 0; --b) {
            const uint64_t in = uint64_t(data[i] >> b & 1);
            r = r << 1 | 0;
            if (((r >> 53) & 1) ^ in) r ^= g;
            r &= top - 1;
        }
    // r now holds the 53 remainder bits; packed with 3 zero bits below.
    const uint64_t v = r << 3;
    std::array<uint8_t, 7> out{};
    for (int i = 0; i < 7; ++i) out[i] = uint8_t(v >> (8 * (6 - i)));
    return out;
}

// The spare data of a page of main_bytes (2048 or 4096) in target byte order.
inline bool SpareOk(const uint8_t* main, const uint8_t* spare, uint32_t main_bytes, uint8_t type) {
    if (!(spare[0] == 0xFF && spare[1] == 0x00 && spare[2] == 0xFF && spare[3] == 0xFF))
        return false;
    const uint32_t sectors = main_bytes / 512, first = main_bytes == 2048 ? 12 : 20,
                   tail = main_bytes == 2048 ? 44 : 84;
    std::vector<uint8_t> w(512, 0xFF);
    std::copy(spare + 4, spare + 4 + tail, w.begin());
    if (w[4] != type) return false;
    for (uint32_t j = 0; j < tail; ++j) {
        const bool in_slot = j >= first && (j - first) / 8 < sectors;
        if (!in_slot && j != 4 && w[j] != 0xFF) return false;
    }
    for (uint32_t k = 0; k < sectors; ++k) {
        const auto p = NaiveParity53(main + 512 * k, 512);
        if (!std::equal(p.begin(), p.end(), &w[first + 8 * k]) || w[first + 8 * k + 7] != 0)
            return false;
    }
    const auto p = NaiveParity53(w.data(), 512);
    const uint8_t* q = spare + 4 + tail;
    if (!std::equal(p.begin(), p.end(), q) || q[7] != 0) return false;
    return std::equal(q, q + 8, q + 8);
}

struct Context {
    uint32_t bank = 0, current = 0;
    std::vector<uint16_t> entries, list;
    uint16_t bad_count = 0, plane_count = 0;
    std::vector<uint8_t> bitmap;
    std::array<uint8_t, 4> status{};
    uint8_t type = 0xFF;
    bool spare_ok = false;
};

// A context page as the device holds it: on a 16-bit bus the two bytes of
// every bus word are exchanged back first.
inline Context ReadContextPage(std::vector<uint8_t> page, const schemetest::Geometry& g) {
    Context c;
    if (page.size() != g.PageBytes()) return c;
    if (g.WordBytes() == 2) page = test::SwapBytePairs(std::move(page));
    const uint8_t* p = page.data();
    c.bank = le32(p);
    for (int i = 0; i < 65; ++i) c.entries.push_back(le16(p + 4 + 2 * i));
    c.current = le32(p + 140);
    c.bad_count = le16(p + 144);
    c.plane_count = le16(p + 150);
    for (int i = 0; i < 800; ++i) c.list.push_back(le16(p + 152 + 2 * i));
    c.bitmap.assign(p + 1752, p + 2008);
    std::copy(p + 2008, p + 2012, c.status.begin());
    const uint32_t main = g.page_size * g.WordBytes();
    const bool rest_zero = std::all_of(p + 2012, p + main, [](uint8_t b) { return b == 0; });
    const bool fixed = le16(p + 134) == 0 && le32(p + 136) == 0xFFFFFFFF && le16(p + 146) == 0 &&
                       le16(p + 148) == 0;
    c.type = p[main + 8];
    c.spare_ok = rest_zero && fixed && SpareOk(p, p + main, main, 0x00);
    return c;
}

}  // namespace pmtest
