// Readers of the FlashFX on-device structures, written from their layouts
// (not from the schemes), and small references the FlashFX tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"

namespace ffxtest {

using namespace skiptest;
using Bytes = std::vector<uint8_t>;

// The page's main area in logical byte order: on x16 each bus word is a
// little-endian 16-bit value, so its two bytes are exchanged back.
inline Bytes Logical(const Bytes& raw, uint32_t main, bool x16) {
    Bytes out(raw.begin(), raw.begin() + main);
    if (x16)
        for (uint32_t i = 0; i + 1 < main; i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// A block-map page as the file system reads it.
struct BmpPage {
    Bytes signature;
    uint32_t blocks = 0, blocks2 = 0;
    uint16_t block_code = 0, block_code2 = 0, tag = 0, page_code = 0, reserve = 0, reserve2 = 0;
    uint16_t ff24 = 0, ff30 = 0;
    std::vector<uint32_t> entries;
};

inline BmpPage ReadBmpPage(const Bytes& raw, uint32_t main, bool x16) {
    const Bytes p = Logical(raw, main, x16);
    BmpPage b;
    b.signature.assign(p.begin(), p.begin() + 8);
    b.blocks = le32(&p[8]);
    b.block_code = le16(&p[12]);
    b.tag = le16(&p[14]);
    b.blocks2 = le32(&p[16]);
    b.block_code2 = le16(&p[20]);
    b.page_code = le16(&p[22]);
    b.ff24 = le16(&p[24]);
    b.reserve = le16(&p[26]);
    b.reserve2 = le16(&p[28]);
    b.ff30 = le16(&p[30]);
    for (uint32_t at = 32; at + 4 <= main; at += 4) b.entries.push_back(le32(&p[at]));
    return b;
}

inline const Bytes kBmpSignature = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

// Bit `pos` set or cleared so that the whole value has an odd number of ones.
inline uint32_t OddParity(uint32_t v, int pos) {
    v &= ~(1u << pos);
    int ones = 0;
    for (int i = 0; i < 32; ++i) ones += v >> i & 1;
    return ones % 2 ? v : v | 1u << pos;
}

// The map as a sparse expectation: entry -> value, all others free.
inline std::vector<uint32_t> MapOf(const std::map<uint32_t, uint32_t>& set, uint32_t entries) {
    std::vector<uint32_t> m(entries, 0xFFFFFFFFu);
    for (const auto& [k, v] : set) m.at(k) = v;
    return m;
}

}  // namespace ffxtest

namespace ffxtest {

// Line and column parities of a block, bit by bit: lp[j] for j = 2k (index
// bit k clear) and 2k + 1 (set), cp[0..5] as CP0..CP5.
struct NaiveParities {
    int lp[26] = {};
    int cp[6] = {};
};

inline NaiveParities NaiveParitiesOf(const uint8_t* data, uint32_t count) {
    NaiveParities p;
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 8; ++c) {
            const int bit = data[i] >> c & 1;
            for (int k = 0; k < 13; ++k) p.lp[2 * k + (i >> k & 1)] ^= bit;
            p.cp[0 + (c & 1)] ^= bit;
            p.cp[2 + ((c >> 1) & 1)] ^= bit;
            p.cp[4 + ((c >> 2) & 1)] ^= bit;
        }
    return p;
}

// The three bytes a 4.1 block-map page keeps of a 512-byte unit:
// NOT LP15..LP8, NOT LP7..LP0, NOT CP5..CP0 1 1 (bit 7 first).
inline Bytes NaiveDclBytes(const uint8_t* unit) {
    const NaiveParities p = NaiveParitiesOf(unit, 512);
    uint8_t b0 = 0, b1 = 0, b2 = 3;
    for (int i = 0; i < 8; ++i) {
        b0 |= uint8_t(!p.lp[8 + i]) << i;
        b1 |= uint8_t(!p.lp[i]) << i;
    }
    for (int i = 0; i < 6; ++i) b2 |= uint8_t(!p.cp[i]) << (2 + i);
    return {b0, b1, b2};
}

}  // namespace ffxtest

namespace ffxtest {

// CRC-32 of IEEE 802.3 bit by bit: reflected 0x04C11DB7, register from all
// ones, each byte from its bit 0, result complemented.
inline uint32_t BitwiseCrc32(const uint8_t* data, size_t n) {
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) {
            const uint32_t in = (data[i] >> b ^ r) & 1u;
            r >>= 1;
            if (in) r ^= 0xEDB88320u;
        }
    return ~r;
}

// A FlashFX 3.3 bad-block header as the file system reads it, from the
// page's bytes (x16: bus words little-endian).
struct DbbmHeader {
    std::string signature;
    uint32_t serial = 0, twelve = 0, reserve_blocks = 0, user_blocks = 0, reserve2 = 0, one = 0;
    uint32_t next = 0, zero40 = 0, crc = 0;
    uint16_t pages = 0, reserve16 = 0;
    uint8_t shift = 0;
    bool crc_ok = false;
    std::vector<uint32_t> slots;  // slot k (block dev - k) at index k - 1
};

inline DbbmHeader ReadDbbm(const Bytes& raw, bool x16, uint32_t reserve) {
    const uint32_t bytes = 4 * reserve + 48;
    Bytes h = Logical(raw, bytes, x16);
    DbbmHeader d;
    d.signature.assign(h.begin(), h.begin() + 8);
    d.serial = le32(&h[8]);
    d.twelve = le32(&h[12]);
    d.pages = le16(&h[16]);
    d.shift = h[18];
    d.reserve16 = le16(&h[20]);
    d.user_blocks = le32(&h[24]);
    d.reserve2 = le32(&h[28]);
    d.one = le32(&h[32]);
    d.next = le32(&h[36]);
    d.zero40 = le32(&h[40]);
    d.crc = le32(&h[44]);
    for (uint32_t k = 1; k <= reserve; ++k) d.slots.push_back(le32(&h[44 + 4 * k]));
    h[44] = h[45] = h[46] = h[47] = 0;
    d.crc_ok = BitwiseCrc32(h.data(), h.size()) == d.crc;
    return d;
}

}  // namespace ffxtest

namespace ffxtest {

// One block-map worked example of this device (R 48, an image of 10 blocks,
// so the map takes logical 8 and 9): the bad blocks of DUT `dut`, copy 0's
// block, the entries read back from it and where logical 5 and 7 land.
struct MapCase {
    const char* what;
    std::vector<uint32_t> bad;
    uint32_t copy0;
    std::map<uint32_t, uint32_t> entries;
    uint32_t phys5, phys7;
};

// Runs the case through the driver; `more` adds the scheme's own checks.
inline void ExpectMapCase(uint32_t id, int dut, const MapCase& c,
                          const std::function<void(SchemeDriver&)>& more = {}) {
    SCOPED_TRACE(c.what);
    SchemeDriver d;
    d.MakeImage(10);
    d.SetBadBlocks(dut, c.bad);
    d.Construct(id);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    const BmpPage p = ReadBmpPage(d.RawPage(dut, c.copy0, 0), 2048, true);
    EXPECT_EQ(p.signature, kBmpSignature);
    EXPECT_EQ(p.tag, 0x0000);
    EXPECT_EQ(p.blocks, 0x800007D0u);
    EXPECT_EQ(p.block_code, 0x8011);
    EXPECT_EQ(p.reserve, 0x8030);
    EXPECT_EQ(p.entries, MapOf(c.entries, 504));
    EXPECT_EQ(ReadBmpPage(d.RawPage(dut, c.copy0 + 1, 0), 2048, true).tag, 0xFFFF);
    const auto on = [&](uint32_t mine, uint32_t others) {
        Phys p{others, others, others, others};
        p[size_t(dut)] = mine;
        return p;
    };
    EXPECT_EQ(d.placement().blocks.at(8), on(c.copy0, 2046));
    EXPECT_EQ(d.placement().blocks.at(5), on(c.phys5, 5));
    EXPECT_EQ(d.placement().blocks.at(7), on(c.phys7, 7));
    if (more) more(d);
}

}  // namespace ffxtest

namespace ffxtest {

// The FlashFX 3.0 map of a socket: bad reserve blocks marked, the copies on
// the first two adjacent free entries, then the user area's bad blocks take
// the free reserve blocks from the top down.
struct MapModel {
    std::vector<uint32_t> entries;
    uint32_t copy0 = 0;
    std::map<uint32_t, uint32_t> repl;
};

inline MapModel ModelMap(const std::set<uint32_t>& bad, uint32_t blocks, uint32_t reserve) {
    const uint32_t top = blocks - 1, rba = blocks - reserve;
    MapModel m;
    m.entries.assign(504, 0xFFFFFFFF);
    for (uint32_t b : bad)
        if (b >= rba) m.entries[top - b] = 0x7FFFFFFE;
    // The pair is looked for among the first R - 2 positions; without one the
    // socket gets no map (copy0 stays 0).
    uint32_t i = 0;
    while (i + 2 < reserve && !(m.entries[i] == 0xFFFFFFFF && m.entries[i + 1] == 0xFFFFFFFF)) ++i;
    if (i + 2 >= reserve) return m;
    m.entries[i] = m.entries[i + 1] = 0x7FFFFFFF;
    m.copy0 = top - i - 1;
    uint32_t c = top;
    for (uint32_t b : bad) {
        if (b >= rba) continue;
        while (m.entries[top - c] != 0xFFFFFFFF) --c;
        m.entries[top - c] = b | 0x80000000u;
        m.repl[b] = c--;
    }
    return m;
}

// The FlashFX 3.3 header of a socket with R = `max` (reserve R + 2): the
// two highest good blocks hold the header pair, the user area's bad blocks
// take the good blocks below from the top down, the reserve's bad blocks
// keep their own slot.
struct HeaderModel {
    uint32_t next = 0, hdr = 0;
    std::vector<uint32_t> slots;  // slot k at index k - 1
    std::map<uint32_t, uint32_t> repl;
};

inline HeaderModel ModelHeader(const std::set<uint32_t>& bad, uint32_t blocks, uint32_t max) {
    const uint32_t reserve = max + 2, low = blocks - reserve;
    HeaderModel m;
    m.next = blocks - 1;
    while (bad.count(m.next)) --m.next;
    m.hdr = m.next - 1;
    while (bad.count(m.hdr)) --m.hdr;
    m.slots.assign(reserve, 0xFFFFFFFF);
    m.slots[blocks - m.next - 1] = m.next | 0x10000000;
    m.slots[blocks - m.hdr - 1] = m.hdr | 0x10000000;
    uint32_t c = blocks;
    for (uint32_t b : bad) {
        if (b >= low) {
            m.slots[blocks - b - 1] = b;
            continue;
        }
        do --c;
        while (c == m.next || c == m.hdr || bad.count(c));
        m.slots[blocks - c - 1] = b;
        m.repl[b] = c;
    }
    return m;
}

}  // namespace ffxtest
