// Aids shared by the XSR and GBBM scheme tests: the area features of the
// worked examples, the pages a scheme hands out, readers of the control
// pages written from their layout, and a bit-by-bit Hamming model.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/sim_host.h"
#include "ose/ose_sim.h"
#include "schemes/skip/skip_test_support.h"
#include "schemes/xsr/BBMgr_XsrBase.h"
#include "support/scheme_driver.h"
#include "support/word_bytes.h"

namespace xsrtest {

using schemetest::Geometry;
using schemetest::SchemeDriver;
using Bytes = std::vector<uint8_t>;
using Phys = std::array<uint32_t, 4>;

// Whether the debug output holds the line.
inline bool Printed(const std::string& line) {
    const auto lines = ose::debug_lines();
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

inline BBMgr_XsrBase* Xsr(SchemeDriver& d) { return dynamic_cast<BBMgr_XsrBase*>(d.scheme()); }

struct Areas {
    uint32_t rba_start, rba_blocks, uba_start, unlocked;
};

// The area features (and the GBBM2 family's OS features).
inline void SetAreas(sim::SimHost& h, const Areas& a, bool os = true) {
    h.SetFeature("RBA area: Start block", a.rba_start);
    h.SetFeature("RBA area: Number of blocks", a.rba_blocks);
    h.SetFeature("UBA area: Start block", a.uba_start);
    h.SetFeature("Unlocked area: Start block", a.unlocked);
    if (os) {
        h.SetFeature("OS: Start block", 0);
        h.SetFeature("OS: Number of blocks", 0);
    }
}

inline void SetPartition(sim::SimHost& h, uint32_t n, uint32_t id, uint32_t attr, uint32_t start,
                         uint32_t length) {
    const std::string p = "Partition " + std::to_string(n) + " ";
    h.SetFeature(p + "ID", id);
    h.SetFeature(p + "Attribute", attr);
    h.SetFeature(p + "Start", start);
    h.SetFeature(p + "Length", length);
}

inline Phys Translate(BadBlockMgr* s, uint32_t logical) {
    uint32_t phys[4] = {~0u, ~0u, ~0u, ~0u};
    s->BlockNumTranslate(logical, phys);
    return {phys[0], phys[1], phys[2], phys[3]};
}

using skiptest::Raised;

// count consecutive blocks from first (a socket's bad blocks).
inline std::vector<uint32_t> BlockRun(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

// One page as a scheme hands it out.
struct Handed {
    BadBlockMgr::DATA_MODE_E mode;
    std::array<uint8_t*, 4> ptr;
    std::array<Bytes, 4> bytes;  // page_bytes of each pointer (empty for null)
};

inline Handed PageOf(BadBlockMgr* s, uint32_t block, uint32_t page, ImagePageInfo& info,
                     uint32_t page_bytes) {
    Handed h{};
    uint8_t* data[4] = {};
    s->PageDataGet(block, page, h.mode, data, info);
    for (int d = 0; d < 4; ++d) {
        h.ptr[d] = h.mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[d];
        if (h.ptr[d]) h.bytes[d].assign(h.ptr[d], h.ptr[d] + page_bytes);
    }
    return h;
}

inline ImagePageInfo NoWindow() { return ImagePageInfo{}; }

// A window over image blocks [first, first + blocks) held in buf.
inline ImagePageInfo WindowOver(Bytes& buf, uint32_t first, uint32_t blocks, uint32_t block_bytes) {
    ImagePageInfo w{};
    w.buf_start = buf.data();
    w.buf_last = buf.data() + buf.size() - 1;
    w.buf_image_offset = first * block_bytes;
    w.first_block = first;
    w.num_blocks = blocks;
    return w;
}

inline Bytes Slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + long(at), b.begin() + long(at + n));
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes FF(size_t n) { return Bytes(n, 0xFF); }

// The blank pages of the six-control-block schemes on large pages: control
// blocks 0 and 1 common, 3 and 5 per socket, and pages 2 and up of block 2.
inline void ExpectBlankControlPages(BBMgr_XsrBase* s, uint32_t page_bytes) {
    struct Case {
        uint32_t control, page;
        BadBlockMgr::DATA_MODE_E mode;
    };
    const Case cases[] = {{0, 0, BadBlockMgr::DATA_MODE_COMMON},
                          {1, 63, BadBlockMgr::DATA_MODE_COMMON},
                          {3, 0, BadBlockMgr::DATA_MODE_PER_SOCKET},
                          {5, 1, BadBlockMgr::DATA_MODE_PER_SOCKET},
                          {2, 2, BadBlockMgr::DATA_MODE_PER_SOCKET}};
    ImagePageInfo none{};
    for (const auto& c : cases) {
        const Handed h = PageOf(s, s->m_usUBABlkAmount + c.control, c.page, none, page_bytes);
        EXPECT_EQ(h.mode, c.mode) << "control block " << c.control;
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(h.ptr[d], s->m_blank_page) << "control block " << c.control;
    }
}

// ---- readers of the control pages, from their layout -------------------------------------

struct Header {
    std::string sig;
    uint16_t version, block;
    bool zeros;  // bytes 12-19 are 00
};
inline Header ReadHeader(const uint8_t* p) {
    Header h;
    h.sig.assign(reinterpret_cast<const char*>(p), 8);
    h.version = uint16_t(p[8] | p[9] << 8);
    h.block = uint16_t(p[10] | p[11] << 8);
    h.zeros = true;
    for (int i = 12; i < 20; ++i) h.zeros = h.zeros && p[i] == 0;
    return h;
}

// The entries of one remap sector up to the first 0xFFFF bad block; the
// header must be FE FC 01 00 (reported through ok).
inline std::vector<std::pair<uint16_t, uint16_t>> ReadRemap(const uint8_t* p, bool* ok = nullptr) {
    if (ok) *ok = p[0] == 0xFE && p[1] == 0xFC && p[2] == 0x01 && p[3] == 0x00;
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (int j = 0; j < 127; ++j) {
        const uint8_t* e = p + 4 + 4 * j;
        const uint16_t bad = uint16_t(e[0] | e[1] << 8);
        if (bad == 0xFFFF) break;
        out.emplace_back(bad, uint16_t(e[2] | e[3] << 8));
    }
    return out;
}

struct PartPage {
    std::string sig;
    uint32_t version = 0;
    std::vector<std::array<uint32_t, 4>> entries;
};
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline PartPage ReadPartPage(const uint8_t* p) {
    PartPage pp;
    pp.sig.assign(reinterpret_cast<const char*>(p), 8);
    pp.version = Le32(p + 8);
    const uint32_t n = Le32(p + 12);
    for (uint32_t k = 0; k < n && k < 31; ++k)
        pp.entries.push_back({Le32(p + 16 + 16 * k), Le32(p + 20 + 16 * k), Le32(p + 24 + 16 * k),
                              Le32(p + 28 + 16 * k)});
    return pp;
}

// ---- a bit-by-bit Hamming model ---------------------------------------------------------------

struct Parities {
    uint8_t lp[18];
    uint8_t cp[6];
};

// LP(2k) / LP(2k+1): parity of the bits of the bytes whose index has bit k
// clear / set; CP0..CP5 from the bit positions, counted one bit at a time.
inline Parities NaiveParities(const uint8_t* data) {
    Parities p{};
    for (uint32_t i = 0; i < 512; ++i)
        for (int j = 0; j < 8; ++j) {
            if (!(data[i] >> j & 1)) continue;
            for (int k = 0; k < 9; ++k) p.lp[2 * k + (i >> k & 1)] ^= 1;
            p.cp[0] ^= (j % 2 == 0);
            p.cp[1] ^= (j % 2 == 1);
            p.cp[2] ^= (j == 0 || j == 1 || j == 4 || j == 5);
            p.cp[3] ^= (j == 2 || j == 3 || j == 6 || j == 7);
            p.cp[4] ^= (j < 4);
            p.cp[5] ^= (j >= 4);
        }
    return p;
}

// EccGen3 from the model: LP7..LP0, LP15..LP8, CP5..CP0 LP17 LP16.
inline Bytes NaiveEccGen3(const uint8_t* data, bool complement) {
    const Parities p = NaiveParities(data);
    auto pack = [](std::initializer_list<uint8_t> bits) {
        uint8_t v = 0;
        for (uint8_t b : bits) v = uint8_t(v << 1 | b);
        return v;
    };
    Bytes e = {pack({p.lp[7], p.lp[6], p.lp[5], p.lp[4], p.lp[3], p.lp[2], p.lp[1], p.lp[0]}),
               pack({p.lp[15], p.lp[14], p.lp[13], p.lp[12], p.lp[11], p.lp[10], p.lp[9], p.lp[8]}),
               pack({p.cp[5], p.cp[4], p.cp[3], p.cp[2], p.cp[1], p.cp[0], p.lp[17], p.lp[16]})};
    if (complement)
        for (auto& b : e) b = uint8_t(~b);
    return e;
}

}  // namespace xsrtest
