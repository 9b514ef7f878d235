#include "ecc/BchEcc.h"

#include <array>
#include <cstring>
#include <utility>

const char kBch13T8Generator[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010"
    "011111101010001";

namespace {

constexpr std::array<uint8_t, 256> kReverse = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
        t[v] = uint8_t(r);
    }
    return t;
}();

void ShiftLeft(uint32_t* w, uint32_t words, int s) {
    for (uint32_t i = 0; i + 1 < words; ++i) w[i] = w[i] << s | w[i + 1] >> (32 - s);
    w[words - 1] <<= s;
}

// S bytes at a time through a register of W words (degree at least 8 S):
// the top S bytes of the register, XORed with the next S message bytes, pick
// one row from each of S tables (table m: a byte followed by m zero bytes),
// and the rest of the register moves up S bytes without feeding back. The
// register is worked on as 64-bit halves (word 2k above word 2k + 1), the
// table rows as well, padded to whole halves.
template <uint32_t W, uint32_t S>
size_t Sliced(const uint64_t* table, uint32_t* reg, const uint8_t* p, size_t n) {
    constexpr uint32_t kH = (W + 1) / 2;   // 64-bit halves of the register
    constexpr uint32_t kIn = (S + 7) / 8;  // halves the message meets
    uint64_t r[kH];
    for (uint32_t j = 0; j < kH; ++j)
        r[j] = uint64_t(reg[2 * j]) << 32 | (2 * j + 1 < W ? reg[2 * j + 1] : 0);
    size_t i = 0;
    if constexpr (S == 4) {
        // Degree 32 to 63: one half, the message meets its upper 32 bits.
        for (; i + 4 <= n; i += 4) {
            const uint64_t m = uint64_t(p[i]) << 24 | uint64_t(p[i + 1]) << 16 |
                               uint64_t(p[i + 2]) << 8 | p[i + 3];
            const uint64_t x = r[0] ^ m << 32;
            r[0] = (x << 32) ^ table[(3 * 256 + (x >> 56)) * kH] ^
                   table[(2 * 256 + (x >> 48 & 0xFF)) * kH] ^ table[(256 + (x >> 40 & 0xFF)) * kH] ^
                   table[(x >> 32 & 0xFF) * kH];
        }
    }
    for (; S == 8 && i + S <= n; i += S) {
        uint64_t x[kIn];
        for (uint32_t k = 0; k < kIn; ++k) {
            uint64_t m = 0;
            for (uint32_t b = 0; b < 8; ++b) m = m << 8 | p[i + 8 * k + b];
            x[k] = (k < kH ? r[k] : 0) ^ m;
        }
        uint64_t acc[kH];
        for (uint32_t j = 0; j < kH; ++j) acc[j] = j + kIn < kH ? r[j + kIn] : 0;
#pragma GCC unroll 16
        for (uint32_t b = 0; b < S; ++b) {
            const uint32_t v = uint32_t(x[b / 8] >> (56 - 8 * (b % 8))) & 0xFF;
            const uint64_t* row = table + (size_t(S - 1 - b) * 256 + v) * kH;
#pragma GCC unroll 4
            for (uint32_t j = 0; j < kH; ++j) acc[j] ^= row[j];
        }
        for (uint32_t j = 0; j < kH; ++j) r[j] = acc[j];
    }
    for (uint32_t j = 0; j < kH; ++j) {
        reg[2 * j] = uint32_t(r[j] >> 32);
        if (2 * j + 1 < W) reg[2 * j + 1] = uint32_t(r[j]);
    }
    return i;
}

template <uint32_t S, size_t... W>
constexpr std::array<BchEncoder::SlicedFn, 8> SlicedFns(std::index_sequence<W...>) {
    return {&Sliced<uint32_t(W + 1), S>...};
}
constexpr auto kSliced8 = SlicedFns<8>(std::make_index_sequence<8>());
constexpr auto kSliced4 = SlicedFns<4>(std::make_index_sequence<8>());

}  // namespace

uint8_t BitReversed(uint8_t v) { return kReverse[v]; }

BchEncoder::BchEncoder(const std::string& generator_text) {
    std::vector<uint8_t> g(generator_text.size());
    for (size_t k = 0; k < g.size(); ++k) g[k] = generator_text[k] == '1';
    Init(g);
}

BchEncoder::BchEncoder(const std::vector<uint8_t>& generator) { Init(generator); }

void BchEncoder::Init(const std::vector<uint8_t>& g) {
    // Degrees outside 8..256 have no byte-wide table here; such a generator
    // gives an encoder of degree 0 whose remainder is always empty.
    m_r = g.size() >= 9 && g.size() <= 257 ? uint32_t(g.size() - 1) : 0;
    m_words = (m_r + 31) / 32;
    std::memset(m_gen, 0, sizeof m_gen);
    if (m_r == 0) return;
    uint32_t align = 32 * m_words - m_r;
    for (uint32_t k = 0; k < m_r; ++k) {
        if (!g[k]) continue;
        uint32_t p = k + align;
        m_gen[m_words - 1 - p / 32] |= 1u << (p % 32);
    }
    m_table.assign(256 * size_t(m_words), 0);
    for (uint32_t v = 0; v < 256; ++v) {
        Register reg;
        for (int b = 7; b >= 0; --b) ShiftBit(reg, (v >> b) & 1);
        std::memcpy(&m_table[v * m_words], reg.w, 4 * m_words);
    }
    // Slice 0 is the byte table, slice m a byte followed by m zero bytes,
    // each row in 64-bit halves.
    if (m_r < 32) return;
    const uint32_t slices = m_r >= 64 ? 8 : 4;
    const uint32_t halves = (m_words + 1) / 2;
    m_sliced_table.assign(slices * 256 * size_t(halves), 0);
    for (uint32_t v = 0; v < 256; ++v) {
        Register reg;
        std::memcpy(reg.w, &m_table[v * m_words], 4 * m_words);
        for (uint32_t m = 0; m < slices; ++m) {
            if (m > 0) {
                const uint8_t zero = 0;
                UpdateBytewise(reg, &zero, 1);
            }
            uint64_t* row = &m_sliced_table[(m * 256 + v) * halves];
            for (uint32_t j = 0; j < halves; ++j)
                row[j] = uint64_t(reg.w[2 * j]) << 32 | reg.w[2 * j + 1];
        }
    }
    m_sliced = slices == 8 ? kSliced8[m_words - 1] : kSliced4[m_words - 1];
}

void BchEncoder::ShiftBit(Register& reg, uint32_t bit) const {
    uint32_t f = (reg.w[0] >> 31) ^ bit;
    ShiftLeft(reg.w, m_words, 1);
    if (f)
        for (uint32_t i = 0; i < m_words; ++i) reg.w[i] ^= m_gen[i];
}

void BchEncoder::Update(Register& reg, const uint8_t* bytes, size_t n) const {
    if (m_r == 0) return;
    size_t done = 0;
    if (m_sliced) done = m_sliced(m_sliced_table.data(), reg.w, bytes, n);
    UpdateBytewise(reg, bytes + done, n - done);
}

void BchEncoder::UpdateBytewise(Register& reg, const uint8_t* bytes, size_t n) const {
    const uint32_t words = m_words;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t* row = &m_table[((reg.w[0] >> 24) ^ bytes[i]) * words];
        for (uint32_t j = 0; j + 1 < words; ++j)
            reg.w[j] = (reg.w[j] << 8 | reg.w[j + 1] >> 24) ^ row[j];
        reg.w[words - 1] = (reg.w[words - 1] << 8) ^ row[words - 1];
    }
}

void BchEncoder::UpdateBits(Register& reg, uint32_t bits, int count) const {
    if (m_r == 0) return;
    for (int b = count - 1; b >= 0; --b) ShiftBit(reg, (bits >> b) & 1);
}

int BchEncoder::RemainderBit(const Register& reg, uint32_t k) const {
    if (k >= m_r) return 0;
    uint32_t p = k + 32 * m_words - m_r;
    return int((reg.w[m_words - 1 - p / 32] >> (p % 32)) & 1);
}

void BchEncoder::RemainderBytes(const Register& reg, uint8_t* out) const {
    if (m_r == 0) return;
    // Right-align the remainder, then take its bytes from the least
    // significant word up.
    uint32_t w[8];
    uint32_t align = 32 * m_words - m_r;
    for (uint32_t i = 0; i < m_words; ++i) {
        uint32_t hi = i == 0 ? 0 : reg.w[i - 1];
        w[i] = align == 0 ? reg.w[i] : (reg.w[i] >> align | hi << (32 - align));
    }
    for (uint32_t j = 0; j < (m_r + 7) / 8; ++j)
        out[j] = uint8_t(w[m_words - 1 - j / 4] >> (8 * (j % 4)));
}

bool BchEncoder::IsZero(const Register& reg) const {
    for (uint32_t i = 0; i < m_words; ++i)
        if (reg.w[i]) return false;
    return true;
}

std::vector<uint8_t> BchGenerator(const BinaryGaloisField& field, uint32_t t) {
    std::vector<uint8_t> g{1};
    uint32_t n = field.Size() - 1;
    if (field.Size() == 0) return g;
    std::vector<bool> seen(n, false);
    for (uint32_t i = 1; i < 2 * t; i += 2) {
        uint32_t e = i % n;
        if (seen[e]) continue;
        // Minimal polynomial of alpha^e: the product of (x + alpha^k) over
        // its cyclotomic coset; its coefficients come out as 0 and 1.
        std::vector<uint32_t> m{1};
        uint32_t k = e;
        do {
            seen[k] = true;
            uint32_t root = field.AlphaFromIndex(int(k));
            std::vector<uint32_t> next(m.size() + 1, 0);
            for (size_t j = 0; j < m.size(); ++j) {
                next[j + 1] ^= m[j];
                next[j] ^= field.Mul(m[j], root);
            }
            m.swap(next);
            k = uint32_t(uint64_t(k) * 2 % n);
        } while (k != e);
        std::vector<uint8_t> product(g.size() + m.size() - 1, 0);
        for (size_t a = 0; a < g.size(); ++a)
            if (g[a])
                for (size_t b = 0; b < m.size(); ++b) product[a + b] ^= uint8_t(m[b] & 1);
        g.swap(product);
    }
    return g;
}

std::string BchGeneratorText(const std::vector<uint8_t>& g) {
    std::string s(g.size(), '0');
    for (size_t k = 0; k < g.size(); ++k)
        if (g[k]) s[k] = '1';
    return s;
}

namespace {

constexpr int kBch13Len = 515;

const BchEncoder& Bch13T8() {
    static const BchEncoder encoder{std::string(kBch13T8Generator)};
    return encoder;
}

// The working copy, bit-reversed so that the encoder's highest-power-first
// byte order reads each byte from bit 0 up.
void WorkingMessage(const unsigned char* data, uint8_t* w) {
    for (int i = 0; i < 512; i += 2) {
        w[i] = kReverse[data[i + 1]];
        w[i + 1] = kReverse[data[i]];
    }
    w[512] = kReverse[data[514]];
    w[513] = kReverse[data[513]];
    w[514] = kReverse[data[512]];
}

}  // namespace

namespace {

// The 13-byte code fed as it is defined, each byte from bit 0 up, into a
// reflected register: bit k holds the coefficient of x^(103 - k), so a whole
// byte meets the register's low byte and the register moves down. 104 bits:
// lo is bits 0-63, hi bits 64-103. Table m: a byte followed by m zero bytes.
struct Bch13Reflected {
    struct Row {
        uint64_t lo, hi;
    };
    Row t[8][256];

    Bch13Reflected() {
        // g(x) - x^104, reflected: the coefficient of x^j at bit 103 - j.
        Row g{0, 0};
        for (uint32_t j = 0; j < 104; ++j) {
            if (kBch13T8Generator[j] != '1') continue;
            const uint32_t bit = 103 - j;
            (bit < 64 ? g.lo : g.hi) |= uint64_t(1) << (bit % 64);
        }
        for (uint32_t v = 0; v < 256; ++v) {
            Row r{v, 0};
            for (int b = 0; b < 8; ++b) {
                const bool f = r.lo & 1;
                r.lo = r.lo >> 1 | r.hi << 63;
                r.hi >>= 1;
                if (f) r.lo ^= g.lo, r.hi ^= g.hi;
            }
            t[0][v] = r;
        }
        for (uint32_t m = 1; m < 8; ++m)
            for (uint32_t v = 0; v < 256; ++v) t[m][v] = Byte(t[m - 1][v], 0);
    }
    // One byte through the register.
    Row Byte(Row r, uint8_t b) const {
        const Row& x = t[0][(r.lo ^ b) & 0xFF];
        return {(r.lo >> 8 | r.hi << 56) ^ x.lo, (r.hi >> 8) ^ x.hi};
    }
};

const Bch13Reflected& Bch13Tables() {
    static const Bch13Reflected tables;
    return tables;
}

}  // namespace

int Ecc_13B_BCH(const unsigned char* data, unsigned char* out, int len) {
    if (len != kBch13Len) return -1;
    const Bch13Reflected& tb = Bch13Tables();
    uint64_t lo = 0, hi = 0;
    // Eight message bytes at a time: the working copy's order (each byte
    // pair exchanged) is the sector's little-endian 64-bit word with the
    // bytes of each 16-bit lane exchanged.
    for (int i = 0; i < 512; i += 8) {
        const unsigned char* q = data + i;
        uint64_t m = uint64_t(q[0]) | uint64_t(q[1]) << 8 | uint64_t(q[2]) << 16 |
                     uint64_t(q[3]) << 24 | uint64_t(q[4]) << 32 | uint64_t(q[5]) << 40 |
                     uint64_t(q[6]) << 48 | uint64_t(q[7]) << 56;
        m = (m & 0x00FF00FF00FF00FFull) << 8 | (m >> 8 & 0x00FF00FF00FF00FFull);
        const uint64_t x = lo ^ m;
        const Bch13Reflected::Row* r[8] = {
            &tb.t[7][x & 0xFF],       &tb.t[6][x >> 8 & 0xFF],  &tb.t[5][x >> 16 & 0xFF],
            &tb.t[4][x >> 24 & 0xFF], &tb.t[3][x >> 32 & 0xFF], &tb.t[2][x >> 40 & 0xFF],
            &tb.t[1][x >> 48 & 0xFF], &tb.t[0][x >> 56]};
        lo = hi ^ r[0]->lo ^ r[1]->lo ^ r[2]->lo ^ r[3]->lo ^ r[4]->lo ^ r[5]->lo ^ r[6]->lo ^
             r[7]->lo;
        hi = r[0]->hi ^ r[1]->hi ^ r[2]->hi ^ r[3]->hi ^ r[4]->hi ^ r[5]->hi ^ r[6]->hi ^
             r[7]->hi;
    }
    Bch13Reflected::Row reg{lo, hi};
    for (int i : {514, 513, 512}) reg = tb.Byte(reg, data[i]);
    // out[j] bit i = coefficient of x^(8j + i) = register bit 103 - 8j - i.
    // That is register byte 96 - 8j .. 103 - 8j with its bits reversed.
    for (int j = 0; j < 13; ++j) {
        const int low = 96 - 8 * j;
        const uint64_t byte = low >= 64 ? reg.hi >> (low - 64)
                              : low == 0 ? reg.lo
                                         : reg.lo >> low | reg.hi << (64 - low);
        out[j] = kReverse[byte & 0xFF];
    }
    return 0;
}

bool Ecc_13B_BCH_IsCodeword(const unsigned char* data, const unsigned char* code) {
    uint8_t w[kBch13Len + 13];
    WorkingMessage(data, w);
    // The parity continues the message from x^103 down: code byte 12 bit 7
    // first.
    for (int j = 0; j < 13; ++j) w[kBch13Len + j] = code[12 - j];
    const BchEncoder& enc = Bch13T8();
    BchEncoder::Register reg;
    enc.Update(reg, w, sizeof w);
    return enc.IsZero(reg);
}

int ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* ecc) {
    if (!data || !ecc) return -1;
    // Each low-byte-first word from bit 15 down is its high byte, then its
    // low byte, both most significant bit first.
    uint8_t msg[524];
    for (int i = 0; i < 524; i += 2) {
        msg[i] = uint8_t(~data[i + 1]);
        msg[i + 1] = uint8_t(~data[i]);
    }
    const BchEncoder& enc = Bch13T8();
    BchEncoder::Register reg;
    enc.Update(reg, msg, sizeof msg);
    uint8_t r[13];
    enc.RemainderBytes(reg, r);
    // Stream byte q (most significant bit first) is NOT R_(103-8q) ..
    // R_(96-8q), i.e. the complement of remainder byte 12-q; byte 13 is the
    // eight 1 bits. Each 16-bit word of the stream is stored low byte first.
    uint8_t stream[14];
    for (int q = 0; q < 13; ++q) stream[q] = uint8_t(~r[12 - q]);
    stream[13] = 0xFF;
    for (int j = 0; j < 7; ++j) {
        ecc[2 * j] = stream[2 * j + 1];
        ecc[2 * j + 1] = stream[2 * j];
    }
    ecc[14] = 0;
    ecc[15] = 0;
    return 0;
}

namespace {

const BchEncoder& PocketMory() {
    static const BchEncoder encoder{[] {
        std::vector<uint8_t> g(54);
        for (int k = 0; k < 54; ++k) g[k] = uint8_t(kPocketMoryGenerator >> k & 1);
        return g;
    }()};
    return encoder;
}

// The 53 remainder bits, most significant first, into 7 bytes.
void PackParity53(const BchEncoder& enc, const BchEncoder::Register& reg, unsigned char* out) {
    uint8_t r[7];
    enc.RemainderBytes(reg, r);
    uint64_t v = 0;
    for (int j = 0; j < 7; ++j) v |= uint64_t(r[j]) << (8 * j);
    v <<= 3;
    for (int k = 0; k < 7; ++k) out[k] = uint8_t(v >> (8 * (6 - k)));
}

}  // namespace

int enc_reg(int len, const unsigned char* data, unsigned char* out) {
    if (len < 0 || !out || (len > 0 && !data)) return -1;
    const BchEncoder& enc = PocketMory();
    BchEncoder::Register reg;
    enc.Update(reg, data, size_t(len));
    PackParity53(enc, reg, out);
    return 0;
}

int enc_mult(uint32_t f, unsigned char* out) {
    if (f > 255 || !out) return -1;
    const BchEncoder& enc = PocketMory();
    BchEncoder::Register reg;
    uint8_t v = uint8_t(f);
    enc.Update(reg, &v, 1);
    PackParity53(enc, reg, out);
    return 0;
}
