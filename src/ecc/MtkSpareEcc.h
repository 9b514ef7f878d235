// The spare-area codes of the MTK layouts: a 24-bit code of 512 bytes, a
// complemented 22-bit code of 256 bytes, a code of 8 spare bytes, a 16-bit
// spare checksum, and the two spare writers that place them. Each MTK scheme
// class passes its own page rules (`MtkSpareGeometry`); the codes are the
// same for all. Pure computations on the given buffers; no state.
//
// Terms (HammingEcc.h): LPn, CPn over the block; P = parity of the block.
#pragma once
#include <cstdint>

// 24-bit code of 512 bytes as two 12-bit words, not complemented:
//   E: bits 0-11 = CP0 CP2 CP4 LP0 LP2 LP4 .. LP16
//   O: bits 0-11 = CP1 CP3 CP5 LP1 LP3 LP5 .. LP17
//   out = E bits 0-7, E bits 8-11, O bits 0-7, O bits 8-11
// Returns 0; -1 for a null pointer (nothing written).
int GetECCVal(const unsigned char* data, unsigned char* out);

// Complemented 22-bit code of 256 bytes (~v = NOT v):
//   out[0] = ~LP2 ~LP4 ~LP6 ~LP8 ~LP10 ~LP12 ~LP14 0       (bit 0 first)
//   out[1] = ~LP11 ~LP13 ~LP15 0 ~CP0 ~CP2 ~CP4 ~LP0
//   out[2] = ~CP1 ~CP3 ~CP5 ~LP1 ~LP3 ~LP5 ~LP7 ~LP9
// Returns 0; -1 for a null pointer (nothing written).
int make_ecc_256_ECC2(unsigned char* out, const unsigned char* data);

// Complemented code of 8 bytes (LP0..LP5):
//   out[0] = ~CP0 ~CP2 ~CP4 ~LP0 ~LP2 ~LP4 ~P 0   (bit 0 first)
//   out[1] = ~CP1 ~CP3 ~CP5 ~LP1 ~LP3 ~LP5 1 0
// Returns 0; -1 for a null pointer (nothing written).
int make_ecc_8_ECC2(unsigned char* out, const unsigned char* data);

// Spare checksum: the sum modulo 65536 of the little-endian 16-bit words
// w[0 .. spare_bytes/2 - 2] of the spare area (all words but the last).
// 0 for a null pointer or fewer than 4 spare bytes.
uint16_t MtkSpareChecksum(const unsigned char* spare, uint32_t spare_bytes);

// What a scheme class decides about its pages.
struct MtkSpareGeometry {
    uint32_t main_bytes;      // main-area bytes (m_page_size x m_dev_word_size)
    uint32_t spare_bytes;     // spare-area bytes (m_spare_sz x m_dev_word_size)
    uint32_t spare_words;     // m_spare_sz: the checksum lies at spare bytes S-2, S-1
    bool large_page;          // the class's "large page" rule
    uint32_t header_sectors;  // sectors coded on a large header page (2 or 4)
    bool header_value;        // header pages carry `value` (false: FMD 5 pages)
};

// Version-1 writer: `GetECCVal` of 512-byte sectors copied into their slots
// (spare byte offsets):
//   large, not header: sectors 0-3 at 44+4i, then the checksum
//   large, header:     sectors 0 .. header_sectors-1 at 8+16i; value LE32 at 4
//   small, not header: sector 0 at 8, then the checksum
//   small, header:     sector 0 at 0; value LE32 at 12
// The checksum (`MtkSpareChecksum`, after the codes are in place) is stored
// low byte first at spare_words - 2 and spare_words - 1. Spare bytes not named
// keep their contents. Returns 0; -1 for a null pointer, or when a coded
// sector lies past main_bytes or a field past spare_bytes (nothing written).
int SetSpareAreaValues(const MtkSpareGeometry& g, const unsigned char* main, unsigned char* spare,
                       bool header, int value);

// Version-2 writer: sector i gets an 8-byte slot at spare 8+16i: bytes 0-2 =
// `make_ecc_256_ECC2` of its first half, 3-5 of its second half, and on
// header pages bytes 6-7 = `make_ecc_8_ECC2` of the 8 spare bytes in front of
// the slot (16i .. 16i+7). Sectors: large not header 0-3, large header 0 ..
// header_sectors-1, small 0. No checksum and no value (`value` is unused).
// Returns 0; -1 as for the version-1 writer.
int SetSpareAreaValues_Ver2(const MtkSpareGeometry& g, const unsigned char* main,
                            unsigned char* spare, bool header, int value);
