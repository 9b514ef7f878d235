#include "ecc/NfcRsEcc.h"

#include "ecc/BinaryGaloisField.h"

namespace {

struct Gf9Tables {
    int32_t exp[512];
    int32_t log[512];
    constexpr Gf9Tables() : exp{}, log{} {
        int32_t x = 1;
        for (int i = 0; i < 511; ++i) {
            exp[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & 0x200) x ^= 0x211;
        }
        exp[511] = 1;
        log[1] = 511;
        log[0] = 0;
    }
};
constexpr Gf9Tables kGf9;

struct Codec {
    BinaryGaloisField field{9};
    ReedSolomonEncoder<8> encoder;
    Codec() : encoder(field, Generator().g) {}
    struct G {
        uint32_t g[8];
    };
    static G Generator() {
        G g{};
        for (int j = 0; j < 8; ++j) g.g[j] = uint32_t(kGf9.exp[NfcRsEcc::kGeneratorLog[j]]);
        return g;
    }
};

const Codec& TheCodec() {
    static const Codec codec;
    return codec;
}

// r[k] = coefficient of x^k: r7 goes to bits 0-8 of the 72-bit value, r0 to
// bits 63-71; every byte complemented.
void PackParity(const uint16_t* r, unsigned char* out) {
    uint64_t lo = 0;
    for (int i = 0; i < 7; ++i) lo |= uint64_t(r[7 - i] & 0x1FF) << (9 * i);
    lo |= uint64_t(r[0] & 1) << 63;
    for (int j = 0; j < 8; ++j) out[j] = uint8_t(~(lo >> (8 * j)));
    out[8] = uint8_t(~((r[0] & 0x1FF) >> 1));
}

// Calls sink(symbol) for the 462 symbols of the complemented 519 bytes.
template <class Sink>
void ForEachMessageSymbol(const unsigned char* in, Sink&& sink) {
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < NfcRsEcc::kMessageBytes; ++i) {
        acc |= uint32_t(uint8_t(~in[i])) << bits;
        bits += 8;
        if (bits >= 9) {
            sink(acc & 0x1FF);
            acc >>= 9;
            bits -= 9;
        }
    }
    sink(acc & 0x1FF);  // the last 3 bits, upper 6 bits 0
}

}  // namespace

constinit const std::array<int32_t, 512> NfcRsEcc::dec2gf = [] {
    std::array<int32_t, 512> t{};
    for (int i = 0; i < 512; ++i) t[i] = kGf9.exp[i];
    return t;
}();
constinit const std::array<int32_t, 512> NfcRsEcc::gf2dec = [] {
    std::array<int32_t, 512> t{};
    for (int i = 0; i < 512; ++i) t[i] = kGf9.log[i];
    return t;
}();

const int NfcRsEcc::kGeneratorLog[8] = {36, 427, 227, 130, 112, 121, 209, 400};

int NfcRsEcc::calc_ecc(const unsigned char* in, unsigned char* out) {
    const Codec& c = TheCodec();
    uint16_t r[8] = {};
    ForEachMessageSymbol(in, [&](uint32_t s) { c.encoder.Feed(r, s); });
    PackParity(r, out + 7);
    return 0;
}

int NfcRsEcc::calc_spare(char pack_only, int pairs, unsigned int* symbols, unsigned char* buffer) {
    if (pack_only != 0 || pairs != 4) return -1;
    uint16_t r[8];
    for (int k = 0; k < 8; ++k) r[k] = uint16_t(symbols[k] & 0x1FF);
    PackParity(r, buffer + kMessageBytes);
    return 0;
}

void NfcRsEcc::Syndromes(const unsigned char* sector, uint16_t* s) {
    const BinaryGaloisField& f = TheCodec().field;
    uint32_t acc[8] = {};
    auto horner = [&](uint32_t c) {
        for (uint32_t i = 0; i < 8; ++i) acc[i] = f.MulAlpha(acc[i], i + 1) ^ c;
    };
    ForEachMessageSymbol(sector, horner);
    // The stored bytes, complemented back, hold r7 .. r0 as a bit stream.
    const unsigned char* code = sector + kMessageBytes;
    uint64_t lo = 0;
    for (int j = 0; j < 8; ++j) lo |= uint64_t(uint8_t(~code[j])) << (8 * j);
    uint32_t hi = uint8_t(~code[8]);
    for (int i = 0; i < 7; ++i) horner(uint32_t(lo >> (9 * i)) & 0x1FF);
    horner(uint32_t(lo >> 63) | hi << 1);
    for (int i = 0; i < 8; ++i) s[i] = uint16_t(acc[i]);
}

bool NfcRsEcc::IsCodeword(const unsigned char* sector) {
    uint16_t s[8];
    Syndromes(sector, s);
    for (uint16_t v : s)
        if (v) return false;
    return true;
}
