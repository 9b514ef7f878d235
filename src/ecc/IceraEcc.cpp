#include "ecc/IceraEcc.h"

#include <bit>

#include "byteorder.h"
#include "ecc/HammingEcc.h"

uint32_t CalculateChecksumI4(const unsigned char* data, int32_t len) {
    uint32_t sum = 0;
    if (data && len > 0)
        for (int32_t g = 0; g < len / 4; ++g) {
            const unsigned char* b = data + 4 * g;
            sum += uint32_t(b[1]) << 16 | uint32_t(b[0]) << 8 | b[2];
        }
    while (sum >= 0x10000) sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

uint32_t mphalnand_ECCCalculate(const unsigned char* data, uint32_t len) {
    if (!data || len > 65536) return 0xFFFFFFFFu;
    HammingParity p = HammingParityOf(data, len / 4 * 4);
    auto parity = [&](uint8_t mask) {
        return uint32_t(std::popcount(uint8_t(p.column & mask)) & 1);
    };
    return p.odd << 4 | parity(0x2D) << 3 | parity(0x57) << 2 | parity(0x9A) << 1 | parity(0xE3);
}

namespace {

bool CodesFit(const unsigned char* page, uint32_t page_bytes, uint32_t main_bytes) {
    if (!page) return false;
    uint32_t fragments = page_bytes / kIceraFragmentBytes;
    if (fragments == 0) return true;
    uint64_t last = uint64_t(main_bytes) + 8 + 16ull * (fragments - 1) + 1;
    return last < page_bytes;
}

}  // namespace

int IceraFragmentCodesWrite(unsigned char* page, uint32_t page_bytes, uint32_t main_bytes) {
    if (!CodesFit(page, page_bytes, main_bytes)) return -1;
    for (uint32_t s = 0; s < page_bytes / kIceraFragmentBytes; ++s) {
        unsigned char* at = page + IceraFragmentCodeOffset(main_bytes, s);
        put_le16(at, 0);
        put_le16(at, uint16_t(mphalnand_ECCCalculate(page + kIceraFragmentBytes * s,
                                                     kIceraFragmentBytes)));
    }
    return 0;
}

int IceraFragmentCodesCheck(unsigned char* page, uint32_t page_bytes, uint32_t main_bytes) {
    if (!CodesFit(page, page_bytes, main_bytes)) return -2;
    for (uint32_t s = 0; s < page_bytes / kIceraFragmentBytes; ++s) {
        unsigned char* at = page + IceraFragmentCodeOffset(main_bytes, s);
        uint16_t stored = le16(at);
        put_le16(at, 0);
        uint32_t code = mphalnand_ECCCalculate(page + kIceraFragmentBytes * s, kIceraFragmentBytes);
        put_le16(at, stored);
        if (code != stored) return int(s);
    }
    return -1;
}
