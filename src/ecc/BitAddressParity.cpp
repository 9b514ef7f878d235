#include "ecc/BitAddressParity.h"

#include <bit>

#include "byteorder.h"
#include "ecc/Crc.h"
#include "ecc/HammingEcc.h"

namespace {

// O and E of a block whose bit addresses have `bits` bits.
void AddressCodes(const unsigned char* data, size_t len, uint32_t bits, uint32_t* o, uint32_t* e) {
    HammingParity p = HammingParityOf(data, len);
    *o = HammingBitAddress(p);
    // Every set bit adds its address to O and its complement to E, so E is O
    // plus the all-ones address once per set bit.
    *e = *o ^ (((1u << bits) - 1) & (0u - uint32_t(std::popcount(p.column) & 1)));
}

}  // namespace

int BitAddressCode22(const unsigned char* chunk, unsigned char* out) {
    if (!chunk || !out) return -1;
    uint32_t o, e;
    AddressCodes(chunk, 256, 11, &o, &e);
    put_le16(out, uint16_t(o));
    put_le16(out + 2, uint16_t(e));
    return 0;
}

int BitAddressCode22Spare(const unsigned char* main, unsigned char* spare, uint32_t spare_bytes) {
    if (!main || !spare || spare_bytes < 64) return -1;
    for (uint32_t j = 0; j < 8; ++j)
        BitAddressCode22(main + 256 * j, spare + 8 + 16 * (j / 2) + 4 * (j % 2));
    return 0;
}

uint32_t BitAddressCode32(const unsigned char* data) {
    if (!data) return 0xFFFFFFFFu;
    uint32_t o, e;
    AddressCodes(data, 512, 12, &o, &e);
    return e << 16 | o;
}

int GenerateECCandCRC_512(const unsigned char* sector, uint8_t* crc, uint32_t* code) {
    if (!sector || !crc || !code) return -1;
    // Each 32-bit word with its bytes reversed: four bytes at a time, which
    // compilers turn into one byte swap a word.
    uint8_t copy[512];
    for (int i = 0; i < 512; i += 4) {
        copy[i] = sector[i + 3];
        copy[i + 1] = sector[i + 2];
        copy[i + 2] = sector[i + 1];
        copy[i + 3] = sector[i];
    }
    *crc = uint8_t(Crc16Mcrf4xx(copy, 512));
    *code = BitAddressCode32(copy);
    return 0;
}

int GenerateECCandCRC_512Section(const unsigned char* sector, unsigned char* section) {
    if (!sector || !section) return -1;
    uint8_t crc;
    uint32_t code;
    GenerateECCandCRC_512(sector, &crc, &code);
    section[0] = 0x00;
    for (int k = 0; k < 3; ++k) {
        section[1 + k] = crc;
        put_le32(section + 4 + 4 * k, code);
    }
    return 0;
}
