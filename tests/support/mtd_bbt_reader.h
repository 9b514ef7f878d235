// A reader of flash bad-block tables as the Linux MTD layer finds them
// (nand_bbt), written from that public layout and independent of the
// module's writers, plus deliberately naive checks of the codes the table
// pages carry. Tests decode the raw pages a device holds with it.
//
// The layout (one table page, as the MTD layer sees it after the controller
// driver has read it):
//  - the data area holds the table from byte 0, `bits` bits a block (2 here):
//    block b at byte b * bits / 8, its bits starting at bit (b * bits) % 8;
//    all ones = good, any other value = bad (00 factory bad, 01 worn out),
//    except the descriptor's reserved code;
//  - the OOB holds the pattern ("Bbt0" for the main table, "1tbB" for the
//    mirror) at `offs` and, when the descriptor has one, the version byte at
//    `veroffs`;
//  - the tables are searched in page 0 of the last `maxblocks` blocks of the
//    device, from the top down, main and mirror separately.
//
// How the controller presents a raw page (a dump: each 16-bit bus word upper
// byte first) as data and OOB: with an interleaved sector layout the page is
// sectors of `sector_data` data bytes each followed by `sector_oob` spare
// bytes, the data area being the sectors' data in order and the OOB their
// spare bytes in order; on a 16-bit bus read by a little-endian processor the
// two bytes of every bus word come low byte first (`swap_pairs`).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/word_bytes.h"

namespace mtdbbt {

struct Descriptor {
    std::string pattern;  // "Bbt0" or "1tbB"
    uint32_t offs = 0;    // pattern offset in the OOB
    int veroffs = -1;     // version offset in the OOB; -1 = none
    uint32_t bits = 2;
    uint32_t maxblocks = 4;
    int reserved_code = -1;  // -1 = none
};

struct PageFormat {
    uint32_t data_bytes = 2048;
    uint32_t oob_bytes = 64;
    uint32_t sector_data = 512;  // 0 = not interleaved: all data, then all OOB
    uint32_t sector_oob = 16;
    bool swap_pairs = false;
};

struct View {
    std::vector<uint8_t> data, oob;
};

// Data and OOB of a raw page as the controller driver hands them over.
inline View Split(std::vector<uint8_t> raw, const PageFormat& f) {
    if (f.swap_pairs) raw = test::SwapBytePairs(std::move(raw));
    View v;
    if (f.sector_data == 0) {
        v.data.assign(raw.begin(), raw.begin() + f.data_bytes);
        v.oob.assign(raw.begin() + f.data_bytes, raw.begin() + f.data_bytes + f.oob_bytes);
        return v;
    }
    const uint32_t step = f.sector_data + f.sector_oob;
    for (uint32_t s = 0; s * f.sector_data < f.data_bytes; ++s) {
        const auto at = raw.begin() + long(s) * step;
        v.data.insert(v.data.end(), at, at + f.sector_data);
        v.oob.insert(v.oob.end(), at + f.sector_data, at + step);
    }
    return v;
}

struct Table {
    bool found = false;
    int version = -1;
    // Per block: the raw entry value (3 = good for 2 bits).
    std::vector<uint32_t> entries;

    std::set<uint32_t> Bad(int reserved_code = -1) const {
        std::set<uint32_t> bad;
        const uint32_t good = (1u << bits) - 1;
        for (uint32_t b = 0; b < entries.size(); ++b)
            if (entries[b] != good && int(entries[b]) != reserved_code) bad.insert(b);
        return bad;
    }
    uint32_t bits = 2;
};

// The table a page holds: found when the pattern stands at offs.
inline Table Read(const std::vector<uint8_t>& raw, uint32_t blocks, const Descriptor& d,
                  const PageFormat& f) {
    const View v = Split(raw, f);
    Table t;
    t.bits = d.bits;
    if (d.offs + d.pattern.size() > v.oob.size()) return t;
    if (!std::equal(d.pattern.begin(), d.pattern.end(), v.oob.begin() + d.offs)) return t;
    t.found = true;
    if (d.veroffs >= 0) t.version = v.oob[size_t(d.veroffs)];
    const uint32_t mask = (1u << d.bits) - 1;
    for (uint32_t b = 0; b < blocks && (uint64_t(b) * d.bits) / 8 < v.data.size(); ++b) {
        const uint64_t bit = uint64_t(b) * d.bits;
        t.entries.push_back((v.data[size_t(bit / 8)] >> (bit % 8)) & mask);
    }
    return t;
}

// The search of the last maxblocks blocks, top down: the block whose page 0
// holds the table, or -1.
inline int Search(const std::function<std::vector<uint8_t>(uint32_t block)>& page0, uint32_t blocks,
                  const Descriptor& d, const PageFormat& f) {
    for (uint32_t i = 0; i < d.maxblocks && i < blocks; ++i) {
        const uint32_t b = blocks - 1 - i;
        if (Read(page0(b), blocks, d, f).found) return int(b);
    }
    return -1;
}

inline Descriptor Main(uint32_t offs = 0, int veroffs = 4) { return {"Bbt0", offs, veroffs}; }
inline Descriptor Mirror(uint32_t offs = 0, int veroffs = 4) { return {"1tbB", offs, veroffs}; }

// ---- naive code checks ----------------------------------------------------------

// GF(2^m) by shift and add under the field polynomial poly (degree m).
inline uint32_t GfMul(uint32_t a, uint32_t b, uint32_t poly) {
    uint32_t top = 1;
    while ((top << 1) <= poly) top <<= 1;
    uint32_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & top) a ^= poly;
    }
    return r;
}
inline uint32_t GfPow2(uint32_t e, uint32_t poly) {
    uint32_t r = 1;
    while (e--) r = GfMul(r, 2, poly);
    return r;
}
// c(x) at x, the symbols highest power first.
inline uint32_t Evaluate(const std::vector<uint32_t>& c, uint32_t x, uint32_t poly) {
    uint32_t v = 0;
    for (uint32_t s : c) v = GfMul(v, x, poly) ^ s;
    return v;
}

// The controller's sector code (528 bytes: 519 coded bytes and 9 code bytes):
// all bytes complemented and read bit 0 first as 9-bit symbols, the 519
// coded bytes giving 462 symbols (the last of 3 bits) and the code bytes the
// remainder highest power first; a valid sector vanishes at alpha^1..alpha^8
// of GF(2^9) under x^9 + x^4 + 1.
constexpr uint32_t kNfcFieldPoly = 0x211;

// The 470 code word symbols of a sector, highest power first.
inline std::vector<uint32_t> NfcSectorSymbols(const uint8_t* sector) {
    auto bit = [&](int pos) { return ((~sector[pos / 8]) >> (pos % 8)) & 1; };
    std::vector<uint32_t> c;
    for (int k = 0; k < 462; ++k) {
        uint32_t s = 0;
        for (int t = 0; t < 9; ++t)
            if (9 * k + t < 519 * 8) s |= uint32_t(bit(9 * k + t)) << t;
        c.push_back(s);
    }
    for (int k = 0; k < 8; ++k) {
        uint32_t s = 0;
        for (int t = 0; t < 9; ++t) s |= uint32_t(bit(519 * 8 + 9 * k + t)) << t;
        c.push_back(s);
    }
    return c;
}

inline bool NfcSectorValid(const uint8_t* sector) {
    const std::vector<uint32_t> c = NfcSectorSymbols(sector);
    for (uint32_t i = 1; i <= 8; ++i)
        if (Evaluate(c, GfPow2(i, kNfcFieldPoly), kNfcFieldPoly) != 0) return false;
    return true;
}

// The mixed-style chunk code over GF(2^10) (x^10 + x^3 + 1): the 512 data
// bytes are the symbols of x^519 .. x^8, the ten code bytes an 80-bit stream
// (bit 0 of byte 0 first) of the parity symbols P0 .. P7, 10 bits each,
// P_i the symbol of x^i; a valid chunk vanishes at alpha^1..alpha^8.
constexpr uint32_t kRs10FieldPoly = 0x409;

// P0 .. P7 unpacked bit by bit from the ten code bytes.
inline std::array<uint32_t, 8> Rs10ParitySymbols(const uint8_t* code) {
    std::array<uint32_t, 8> p{};
    for (int bit = 0; bit < 80; ++bit)
        if ((code[bit / 8] >> (bit % 8)) & 1) p[size_t(bit / 10)] |= 1u << (bit % 10);
    return p;
}

// The chunk's code word, highest power first: the data bytes, then P7 .. P0.
inline std::vector<uint32_t> Rs10ChunkSymbols(const uint8_t* data, const uint8_t* code) {
    const std::array<uint32_t, 8> p = Rs10ParitySymbols(code);
    std::vector<uint32_t> c(data, data + 512);
    for (int i = 7; i >= 0; --i) c.push_back(p[size_t(i)]);
    return c;
}

inline bool Rs10ChunkValid(const uint8_t* data, const uint8_t* code) {
    const std::vector<uint32_t> c = Rs10ChunkSymbols(data, code);
    for (uint32_t i = 1; i <= 8; ++i)
        if (Evaluate(c, GfPow2(i, kRs10FieldPoly), kRs10FieldPoly) != 0) return false;
    return true;
}

}  // namespace mtdbbt
