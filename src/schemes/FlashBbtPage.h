// The flash bad-block table page that a target's Linux MTD layer reads: two
// bits a block (11 good, 00 bad; block b at byte b >> 2, bits 2 (b & 3) and
// 2 (b & 3) + 1), a four-character pattern ("Bbt0" for the main table,
// "1tbB" for its mirror) and a version byte, written in the sector layout of
// the target's NAND flash controller: every 512 data bytes followed by their
// 16 spare bytes, of which the first 7 are free and the last 9 carry the
// sector's NfcRsEcc code.
//
// Two views of one page:
//  - linear: the main area (table bytes from byte 0), then the spare area,
//    spare section s (16 bytes) at main + 16 s; the pattern and version stand
//    at spare bytes 0-4 of section 0;
//  - physical (as programmed): sector s = main bytes 512 s .. 512 s + 511 and
//    spare section s, at byte 528 s. Table byte t stands at
//    528 (t >> 9) + (t & 511), the pattern at bytes 512-515, the version at
//    516.
//
// A scheme builds the linear page (Generate), codes its sectors (InsertEcc,
// or SectorMessage / StoreSectorCode one by one) and rearranges it
// (Rearrange); Build does all three. Schemes that lay the page out in the
// physical view themselves use MarkBad and SectorCode. Nothing is written
// outside the page: blocks past the table's room are left out.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/NfcRsEcc.h"

inline constexpr uint8_t BBT_PATTERN_MAIN[4] = {'B', 'b', 't', '0'};
inline constexpr uint8_t BBT_PATTERN_MIRROR[4] = {'1', 't', 'b', 'B'};

struct BbtPage {
    enum TYPE_E : uint32_t { BBT_NONE = 0, BBT_MAIN = 1, BBT_MIRROR = 2 };

    static constexpr uint8_t kVersion = 0x01;
    static constexpr uint32_t kSectorData = 512;
    static constexpr uint32_t kSectorSpare = 16;
    static constexpr uint32_t kSectorBytes = kSectorData + kSectorSpare;  // 528
    static constexpr uint32_t kSectorFree = 7;  // spare bytes before the code
    static constexpr uint32_t kMessageBytes = kSectorData + kSectorFree;  // 519

    // The pattern of a table type; null for any other type.
    static const uint8_t* Pattern(uint32_t type) {
        return type == BBT_MAIN     ? BBT_PATTERN_MAIN
               : type == BBT_MIRROR ? BBT_PATTERN_MIRROR
                                    : nullptr;
    }

    // Table bytes a device of `blocks` needs (whole bytes: a last partial byte
    // keeps its unused entries 11).
    static uint32_t TableBytes(uint32_t blocks) { return blocks / 4 + (blocks % 4 ? 1 : 0); }

    // Whole sectors of a main area (a page of 2048 main bytes has four).
    static uint32_t Sectors(uint32_t main_bytes) { return main_bytes / kSectorData; }

    // Enters block as bad in a table of table_bytes bytes; a block past the
    // table is left out.
    static void MarkBad(uint8_t* table, uint32_t table_bytes, uint32_t block) {
        if (block / 4 >= table_bytes) return;
        table[block >> 2] &= uint8_t(~(3u << (2 * (block & 3))));
    }

    // Steps 1 and 2 in the linear view of a page of main_bytes + spare_bytes:
    // all 0xFF; the pattern of type and the version at spare bytes 0-4 (no
    // pattern for another type, and none without 5 spare bytes); both bits of
    // every listed block cleared.
    static void Generate(uint32_t type, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes,
                         const BadBlockMgr::BadBlkTable* list, uint32_t count) {
        std::memset(page, 0xFF, size_t(main_bytes) + spare_bytes);
        const uint8_t* pattern = Pattern(type);
        if (pattern && spare_bytes >= 5) {
            std::memcpy(page + main_bytes, pattern, 4);
            page[main_bytes + 4] = kVersion;
        }
        for (uint32_t i = 0; list && i < count; ++i) MarkBad(page, main_bytes, list[i].bad_blk);
    }

    // The 519 coded bytes of sector s in the linear view: its 512 main bytes
    // and the first 7 bytes of its spare section.
    static void SectorMessage(uint32_t s, const uint8_t* page, uint32_t main_bytes, uint8_t* out) {
        std::memcpy(out, page + size_t(s) * kSectorData, kSectorData);
        std::memcpy(out + kSectorData, page + main_bytes + size_t(s) * kSectorSpare, kSectorFree);
    }

    // Code bytes 7-15 of a 16-byte code buffer (calc_ecc's output) into the
    // last 9 bytes of spare section s.
    static void StoreSectorCode(uint32_t s, uint8_t* page, uint32_t main_bytes,
                                const uint8_t* code) {
        std::memcpy(page + main_bytes + size_t(s) * kSectorSpare + kSectorFree, code + kSectorFree,
                    NfcRsEcc::kCodeBytes);
    }

    // Step 3: every sector of the linear page coded. The spare area must hold
    // 16 bytes for each sector of the main area.
    static void InsertEcc(uint8_t* page, uint32_t main_bytes) {
        uint8_t message[kMessageBytes];
        uint8_t code[kSectorSpare];
        for (uint32_t s = 0; s < Sectors(main_bytes); ++s) {
            SectorMessage(s, page, main_bytes, message);
            NfcRsEcc::calc_ecc(message, code);
            StoreSectorCode(s, page, main_bytes, code);
        }
    }

    // Step 4: the linear page into the physical sector layout, in place. Only
    // the main area's whole sectors and their spare sections move; spare bytes
    // past them stay at the end.
    static void Rearrange(uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes) {
        const uint32_t sectors = Sectors(main_bytes);
        if (sectors * kSectorSpare > spare_bytes || sectors * kSectorData != main_bytes) return;
        uint8_t copy[kSectorBytes * 16];
        if (sectors > 16) return;
        std::memcpy(copy, page, size_t(sectors) * kSectorBytes);
        for (uint32_t s = 0; s < sectors; ++s) {
            std::memcpy(page + size_t(s) * kSectorBytes, copy + size_t(s) * kSectorData,
                        kSectorData);
            std::memcpy(page + size_t(s) * kSectorBytes + kSectorData,
                        copy + main_bytes + size_t(s) * kSectorSpare, kSectorSpare);
        }
    }

    // The whole page of a socket, as programmed: Generate, InsertEcc,
    // Rearrange.
    static void Build(uint32_t type, uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes,
                      const BadBlockMgr::BadBlkTable* list, uint32_t count) {
        Generate(type, page, main_bytes, spare_bytes, list, count);
        InsertEcc(page, main_bytes);
        Rearrange(page, main_bytes, spare_bytes);
    }

    // The code of one 528-byte physical sector over its first 519 bytes, into
    // its last 9.
    static void SectorCode(uint8_t* sector) {
        uint8_t code[kSectorSpare];
        NfcRsEcc::calc_ecc(sector, code);
        std::memcpy(sector + kMessageBytes, code + kSectorFree, NfcRsEcc::kCodeBytes);
    }
};
