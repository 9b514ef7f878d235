/*
 * Checks BCH encoders by computing their parity a second way: bit-serial long division, evaluation
 * at the roots of the code, fixed byte vectors and the bchoracle helpers. Small local helpers
 * first turn each scheme's byte and bit packing into a plain list of message bits, highest power
 * first, so the same division models can serve several layouts. Generators and remainders run the
 * other way, with index k holding the coefficient of x^k, and the comparisons depend on keeping
 * these two orders apart. Several output buffers are preset to 0xEE, so that bytes left unwritten,
 * or written by a refused call, show up. The random data comes from fixed seeds, so a failing
 * round repeats with the same bytes.
 */
#include "ecc/BchEcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "ecc/bch_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Multiplies in GF(2^13) by shift and add, where addition is XOR. The first factor must be below
// 0x2000.
uint32_t Mul13(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        // Reducing after each doubling keeps a within 13 bits. For a = 0x1000 and b = 2 the shift
        // gives 0x2000, and XOR with 0x201B leaves 0x1B, which becomes the product.
        if (a & 0x2000) a ^= 0x201B;
    }
    return r;
}
// Returns alpha^e for alpha = 2 by e multiplications, which is cheap for the exponents 1 to 16
// used here. An exponent of 0 gives 1.
uint32_t Pow13(uint32_t e) {
    uint32_t r = 1;
    while (e--) r = Mul13(r, 2);
    return r;
}

// Message bits of the 13-byte code, highest power first, built bit by bit.
std::vector<int> MessageBits(const uint8_t* d) {
    // The reordering works on a copy, so the caller's sector keeps its byte order.
    uint8_t w[515];
    std::copy(d, d + 515, w);
    for (int i = 0; i < 256; ++i) std::swap(w[2 * i], w[2 * i + 1]);
    // Bytes 512 to 514 do not fit the pair pattern: the two outer ones trade places and 513 stays.
    // The last message bit is therefore bit 7 of d[512].
    std::swap(w[512], w[514]);
    std::vector<int> bits;
    // Each byte goes out bit 0 first, so after the swaps the highest power is bit 0 of d[1], and
    // bit 0 of d[0] comes ninth. The list holds 515 * 8 = 4120 bits.
    for (uint8_t v : w)
        for (int j = 0; j < 8; ++j) bits.push_back((v >> j) & 1);
    return bits;
}

// Bit-serial division: remainder bits R_0 .. R_(r-1) of M(x) * x^r mod g(x).
std::vector<int> BitSerialRemainder(const std::vector<int>& msg, const std::string& g) {
    // The text has one character per coefficient, lowest power first, so its length is the degree
    // plus one. An empty string would make this subtraction wrap.
    size_t r = g.size() - 1;
    std::vector<int> R(r, 0);
    for (int m : msg) {
        // Message bits enter at the top of the register, which supplies the factor x^r without
        // feeding r zero bits afterwards. With g = "11" the register is one bit wide and ends as
        // the parity of the message: 1, 1, 1 leaves 1.
        int f = m ^ R[r - 1];
        // Running k downwards means R[k - 1] still holds its value from before this step. Going
        // upwards would carry one new bit through the whole register.
        for (size_t k = r - 1; k >= 1; --k) R[k] = R[k - 1] ^ (f & (g[k] == '1'));
        // The constant coefficient is taken as 1 without reading g[0], so generators passed in
        // must have it set.
        R[0] = f;
    }
    return R;
}

// Encodes one sector, which must hold 515 bytes. The status check is an EXPECT because a fatal
// gtest assertion can only be used in a function returning void.
std::array<uint8_t, 13> Code13(const Bytes& d) {
    std::array<uint8_t, 13> out;
    EXPECT_EQ(Ecc_13B_BCH(d.data(), out.data(), 515), 0);
    return out;
}

TEST(Ecc_13B_BCH, KnownVectors) {
    Bytes one(515, 0);
    one[0] = 0x01;
    struct Case {
        const char* name;
        Bytes data;
        std::array<uint8_t, 13> code;
    } cases[] = {
        {"515 x 00", Bytes(515, 0x00), {}},
        {"515 x FF",
         Bytes(515, 0xFF),
         {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
        {"01 then 514 x 00",
         one,
         {0xC5, 0x74, 0x2D, 0x4E, 0x6C, 0x48, 0x24, 0xFE, 0xA4, 0xD0, 0x98, 0x62, 0x56}},
    };
    for (const auto& c : cases) EXPECT_EQ(Code13(c.data), c.code) << c.name;
}

TEST(Ecc_13B_BCH, LeavesTheCallersBytesAndRefusesOtherLengths) {
    Bytes d(515);
    // Neighbouring bytes differ, as do bytes 512 and 514, so a reordering left behind in the
    // caller's buffer would break the comparison below.
    for (int i = 0; i < 515; ++i) d[i] = uint8_t(i);
    Bytes copy = d;
    Code13(d);
    EXPECT_EQ(d, copy);
    std::array<uint8_t, 13> out;
    out.fill(0xEE);
    // A refused length has to leave the output alone as well as return -1, which the 0xEE fill
    // makes visible.
    EXPECT_EQ(Ecc_13B_BCH(d.data(), out.data(), 512), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST(Ecc_13B_BCH, RandomSectorsVanishAtEveryRootAndSingleFlipsAreSeen) {
    std::mt19937 rng(4116);
    for (int n = 0; n < 8; ++n) {
        Bytes d(515);
        for (auto& v : d) v = uint8_t(rng());
        auto code = Code13(d);
        // c(x) = m(x) x^104 + r(x), evaluated at alpha^1 .. alpha^16.
        std::vector<int> c = MessageBits(d.data());
        // Bit k of the code bytes is the coefficient of x^k, so counting down from 103 continues
        // the highest-first order of the message bits.
        for (int k = 103; k >= 0; --k) c.push_back((code[k / 8] >> (k % 8)) & 1);
        for (uint32_t i = 1; i <= 16; ++i) {
            uint32_t x = Pow13(i), v = 0;
            // Horner's rule: multiply the running value by x, then add the next coefficient. A
            // result of 0 means that x is a root of the code word.
            for (int b : c) v = Mul13(v, x) ^ uint32_t(b);
            ASSERT_EQ(v, 0u) << n << " root " << i;
        }
        EXPECT_TRUE(Ecc_13B_BCH_IsCodeword(d.data(), code.data())) << n;

        // The index covers data and parity together, 528 * 8 = 4224 bits. Bit 4121, for example,
        // lies past the 4120 data bits and selects bit 1 of code[0].
        int bit = int(rng() % (528 * 8));
        if (bit < 515 * 8)
            d[bit / 8] ^= uint8_t(1u << (bit % 8));
        else
            code[bit / 8 - 515] ^= uint8_t(1u << (bit % 8));
        // One flipped bit adds a single power of x, which is nonzero at every root, so the result
        // cannot be a code word.
        EXPECT_FALSE(Ecc_13B_BCH_IsCodeword(d.data(), code.data())) << n << " bit " << bit;
    }
}

TEST(Ecc_13B_BCH, TableDivisionEqualsBitSerialDivision) {
    std::mt19937 rng(13);
    for (int n = 0; n < 10; ++n) {
        Bytes d(515);
        for (auto& v : d) v = uint8_t(rng());
        auto R = BitSerialRemainder(MessageBits(d.data()), kBch13T8Generator);
        auto code = Code13(d);
        // Both sides are indexed by power, so k = 0 compares bit 0 of code[0] with the constant
        // term of the remainder.
        for (int k = 0; k < 104; ++k)
            ASSERT_EQ((code[k / 8] >> (k % 8)) & 1, R[k]) << n << " " << k;
    }
}

TEST(BchGenerator, ProductsOfMinimalPolynomialsAreTheStoredGenerators) {
    // The generator degrees here equal field degree times t: 13 * 8 = 104, 13 * 4 = 52 and 15 * 16
    // = 240. The coefficient vector is one entry longer than the degree, hence 241 for the last.
    BinaryGaloisField f13(13);
    EXPECT_EQ(BchGeneratorText(BchGenerator(f13, 8)), std::string(kBch13T8Generator));
    // The t = 4 generator the 2K-page table scheme stores.
    EXPECT_EQ(BchGeneratorText(BchGenerator(f13, 4)),
              "11010101011000011101010111000010000011000100101000101");
    // GF(2^15), t = 16: degree 240 with 139 nonzero coefficients.
    auto g15 = BchGenerator(BinaryGaloisField(15), 16);
    EXPECT_EQ(g15.size(), 241u);
    EXPECT_EQ(std::count(g15.begin(), g15.end(), 1), 139);
}

// The 14-byte boot-block code: message = 262 little-endian words, bit 15
// first, complemented; parity = NOT R_103 .. NOT R_0 then eight 1 bits, packed
// into seven words bit 15 first, each stored low byte first.
std::array<uint8_t, 14> Mx51Code(const Bytes& d, const BchEncoder& enc) {
    Bytes msg(524);
    for (int i = 0; i < 262; ++i) {
        // The encoder takes each byte from bit 7 down, so the high byte of each word has to come
        // first for bit 15 to lead.
        msg[2 * i] = uint8_t(~d[2 * i + 1]);
        msg[2 * i + 1] = uint8_t(~d[2 * i]);
    }
    BchEncoder::Register reg;
    enc.Update(reg, msg.data(), msg.size());
    std::vector<int> stream;
    for (int k = 103; k >= 0; --k) stream.push_back(!enc.RemainderBit(reg, uint32_t(k)));
    for (int k = 0; k < 8; ++k) stream.push_back(1);
    std::array<uint8_t, 14> out;
    for (int j = 0; j < 7; ++j) {
        uint32_t w = 0;
        // Stream bit 16 * j + b lands in bit 15 - b of word j. NOT R_103 thus becomes bit 7 of
        // out[1], and the eight closing ones fill the low half of word 6, which makes out[12]
        // equal 0xFF.
        for (int b = 0; b < 16; ++b) w |= uint32_t(stream[16 * j + b]) << (15 - b);
        out[2 * j] = uint8_t(w);
        out[2 * j + 1] = uint8_t(w >> 8);
    }
    return out;
}

// The i.MX51 boot-block sectors and their 14-byte codes.
struct Mx51Vector {
    const char* name;
    Bytes data;
    std::array<uint8_t, 14> code;
};

// Complementing turns an all-FF sector into a zero message with a zero remainder, so its stored
// code is all FF too. Each FE entry clears one data bit and so yields a message with a single 1,
// at position 15 for data[0] and at the very end for data[522].
std::vector<Mx51Vector> Mx51Vectors() {
    Bytes fe(524, 0xFF);
    fe[0] = 0xFE;
    Bytes last(524, 0xFF);
    last[522] = 0xFE;
    return {
        {"524 x FF (erased sector)",
         Bytes(524, 0xFF),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"524 x 00",
         Bytes(524, 0x00),
         {0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}},
        {"data[0] = FE",
         fe,
         {0xCC, 0x96, 0x0B, 0x98, 0x60, 0x77, 0xB7, 0xDC, 0xEF, 0x6C, 0x40, 0x3C, 0xFF, 0xB3}},
        {"data[522] = FE (the last message bit: the remainder is g_0 .. g_103)",
         last,
         {0x06, 0xEA, 0x1F, 0xEB, 0xF3, 0x84, 0x78, 0xEC, 0x3A, 0xBE, 0x04, 0x3B, 0xFF, 0xDC}},
    };
}

TEST(BchEncoder, ReproducesTheBootBlockCodeVectors) {
    BchEncoder enc{std::string(kBch13T8Generator)};
    EXPECT_EQ(enc.Degree(), 104u);
    for (const auto& c : Mx51Vectors()) EXPECT_EQ(Mx51Code(c.data, enc), c.code) << c.name;
}

TEST(BchEncoder, BitAndByteFeedsAgreeForEveryDegreeShape) {
    std::mt19937 rng(52);
    // Degrees 52 (t = 4), 104 (t = 8), 240 (GF(2^15), t = 16) and one that is
    // a whole number of words.
    std::vector<std::vector<uint8_t>> gens = {BchGenerator(BinaryGaloisField(13), 4),
                                              BchGenerator(BinaryGaloisField(13), 8),
                                              BchGenerator(BinaryGaloisField(15), 16)};
    // This is x^64 + x + 1. Division works for any polynomial, so it need not generate a BCH code.
    std::vector<uint8_t> g64(65, 0);
    g64[0] = g64[1] = g64[64] = 1;
    gens.push_back(g64);
    for (const auto& g : gens) {
        BchEncoder enc(g);
        std::string text = BchGeneratorText(g);
        Bytes msg(37);
        for (auto& v : msg) v = uint8_t(rng());
        // Both registers must start out as zero, since neither is set before its first update.
        BchEncoder::Register by_byte, by_bit;
        enc.Update(by_byte, msg.data(), msg.size());
        std::vector<int> bits;
        for (uint8_t v : msg) {
            enc.UpdateBits(by_bit, v, 8);
            for (int b = 7; b >= 0; --b) bits.push_back((v >> b) & 1);
        }
        auto R = BitSerialRemainder(bits, text);
        // Rounds up to whole bytes: degree 52 needs 7, with the top four bits of the last byte
        // outside the remainder and not compared.
        std::vector<uint8_t> bytes((enc.Degree() + 7) / 8);
        enc.RemainderBytes(by_byte, bytes.data());
        for (uint32_t k = 0; k < enc.Degree(); ++k) {
            ASSERT_EQ(enc.RemainderBit(by_byte, k), R[k]) << text.size() << " " << k;
            ASSERT_EQ(enc.RemainderBit(by_bit, k), R[k]) << text.size() << " " << k;
            ASSERT_EQ((bytes[k / 8] >> (k % 8)) & 1, R[k]) << text.size() << " " << k;
        }
    }
}

// The byte feed takes 4 or 8 bytes at a time from degree 32 or 64 on, over
// registers of one to eight words: every width, both sides of each switch,
// and message lengths around the step sizes, against bit-serial division.
TEST(BchEncoder, ByteFeedEqualsBitSerialDivisionAtEveryRegisterWidth) {
    std::mt19937 rng(27);
    for (uint32_t degree : {9u, 31u, 32u, 40u, 63u, 64u, 70u, 96u, 97u, 130u, 200u, 224u, 256u}) {
        std::vector<uint8_t> g(degree + 1);
        for (auto& c : g) c = uint8_t(rng() & 1);
        // The top coefficient fixes the degree at the requested value, and the constant one is
        // what BitSerialRemainder assumes. The coefficients between them are random.
        g[0] = g[degree] = 1;
        BchEncoder enc(g);
        ASSERT_EQ(enc.Degree(), degree);
        const std::string text = BchGeneratorText(g);
        // Length 0 checks that a fresh register reads as a zero remainder; 7, 9 and 17 leave bytes
        // over after whole steps of 4 or 8.
        for (size_t len : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(7), size_t(8),
                           size_t(9), size_t(17), size_t(64)}) {
            Bytes msg(len);
            for (auto& v : msg) v = uint8_t(rng());
            BchEncoder::Register reg;
            enc.Update(reg, msg.data(), msg.size());
            std::vector<int> bits;
            for (uint8_t v : msg)
                for (int b = 7; b >= 0; --b) bits.push_back((v >> b) & 1);
            const auto R = BitSerialRemainder(bits, text);
            for (uint32_t k = 0; k < degree; ++k)
                ASSERT_EQ(enc.RemainderBit(reg, k), R[k]) << degree << " " << len << " " << k;
        }
    }
}

}  // namespace

namespace {

using Ecc16 = std::array<uint8_t, 16>;

// Encodes one sector of 524 bytes into a 16-byte buffer. The 0xEE fill lets callers prove that
// bytes 14 and 15 are really written as zero.
Ecc16 Mx51(const std::vector<uint8_t>& d) {
    Ecc16 e;
    e.fill(0xEE);
    EXPECT_EQ(ECC_Skip_MX51_14BYTE(d.data(), e.data()), 0);
    return e;
}

TEST(ECC_Skip_MX51_14BYTE, KnownVectors) {
    for (const auto& c : Mx51Vectors()) {
        Ecc16 e = Mx51(c.data);
        EXPECT_TRUE(std::equal(c.code.begin(), c.code.end(), e.begin())) << c.name;
        EXPECT_EQ(e[14], 0) << c.name;
        EXPECT_EQ(e[15], 0) << c.name;
    }
}

// Message bits of the sector (words low byte first, bit 15 first,
// complemented) followed by the parity read back from the 14 bytes: the
// stream is W_j bit 15 down, W_j = ecc[2j] + 256 ecc[2j+1]; its first 104 bits
// are NOT R_103 .. NOT R_0, the last 8 are 1.
std::vector<int> Mx51CodeWord(const std::vector<uint8_t>& d, const Ecc16& e, bool* tail_ones) {
    // Collects the code word highest power first: 4192 complemented data bits, then 104 parity
    // bits.
    std::vector<int> w;
    for (int i = 0; i < 262; ++i) {
        uint32_t word = d[size_t(2 * i)] | uint32_t(d[size_t(2 * i + 1)]) << 8;
        for (int b = 15; b >= 0; --b) w.push_back(int(((word >> b) & 1) ^ 1));
    }
    std::vector<int> stream;
    for (int j = 0; j < 7; ++j) {
        uint32_t word = e[size_t(2 * j)] | uint32_t(e[size_t(2 * j + 1)]) << 8;
        for (int b = 15; b >= 0; --b) stream.push_back(int((word >> b) & 1));
    }
    *tail_ones = std::all_of(stream.begin() + 104, stream.end(), [](int v) { return v == 1; });
    // The parity is stored inverted, so XOR with 1 restores the true remainder bits. Without it
    // the word would not divide by g.
    for (int s = 0; s < 104; ++s) w.push_back(stream[size_t(s)] ^ 1);
    return w;
}

TEST(ECC_Skip_MX51_14BYTE, CodeWordsAreMultiplesOfTheT8Generator) {
    auto g = bchoracle::BchGeneratorModel(0x201B, 13, 8);
    ASSERT_EQ(g.size(), 105u);
    // Ties the oracle's generator to the stored text, so the divisibility checks below test the
    // same polynomial that the encoder tests use.
    for (size_t k = 0; k < g.size(); ++k) ASSERT_EQ(g[k], kBch13T8Generator[k] == '1') << k;
    std::mt19937 rng(5107);
    for (int n = 0; n < 20; ++n) {
        std::vector<uint8_t> d(524);
        for (auto& v : d) v = uint8_t(rng());
        const auto before = d;
        Ecc16 e = Mx51(d);
        EXPECT_EQ(d, before);
        EXPECT_EQ(e[12], 0xFF);
        EXPECT_EQ(e[14], 0);
        EXPECT_EQ(e[15], 0);
        bool ones = false;
        EXPECT_TRUE(bchoracle::DividesBitSerially(Mx51CodeWord(d, e, &ones), g)) << n;
        EXPECT_TRUE(ones) << n;
        // Changes one data bit but keeps the old parity, so the rebuilt word must stop being a
        // multiple of g.
        d[rng() % 524] ^= uint8_t(1u << (rng() % 8));
        EXPECT_FALSE(bchoracle::DividesBitSerially(Mx51CodeWord(d, e, &ones), g)) << n;
    }
}

TEST(ECC_Skip_MX51_14BYTE, RefusesNullBuffers) {
    std::vector<uint8_t> d(524, 0);
    Ecc16 e;
    e.fill(0xEE);
    EXPECT_EQ(ECC_Skip_MX51_14BYTE(nullptr, e.data()), -1);
    EXPECT_EQ(ECC_Skip_MX51_14BYTE(d.data(), nullptr), -1);
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](uint8_t v) { return v == 0xEE; }));
}

}  // namespace

namespace {

using Parity7 = std::array<uint8_t, 7>;

// Encodes data of any length that fits an int. A last byte left at 0xEE would have its low three
// bits at 6, which the p[6] & 7 check further down would catch.
Parity7 EncReg(const std::vector<uint8_t>& d) {
    Parity7 out;
    out.fill(0xEE);
    EXPECT_EQ(enc_reg(int(d.size()), d.data(), out.data()), 0);
    return out;
}

// The 53 parity bits read back most significant first from the 7 bytes.
std::vector<int> Parity53(const Parity7& p) {
    std::vector<int> bits;
    // Bit s sits in byte s / 8 at position 7 - s % 8. The last one, s = 52, is bit 3 of byte 6,
    // which leaves the low three bits unused.
    for (int s = 0; s < 53; ++s) bits.push_back((p[size_t(s / 8)] >> (7 - s % 8)) & 1);
    return bits;
}

// Unlike the sector helpers above, this neither swaps bytes nor complements: bit 7 of the first
// byte is the highest power.
std::vector<int> MsbFirstBits(const std::vector<uint8_t>& d) {
    std::vector<int> bits;
    for (uint8_t v : d)
        for (int b = 7; b >= 0; --b) bits.push_back((v >> b) & 1);
    return bits;
}

// (x + 1) times the t = 4 generator, both built here.
std::vector<int> PocketMoryGeneratorModel() {
    auto g4 = bchoracle::BchGeneratorModel(0x201B, 13, 4);
    std::vector<int> g(g4.size() + 1, 0);
    // Adds g4 to a copy of itself shifted up by one power. Its lowest coefficients 1, 1, 0, 1
    // become 1, 0, 1, 1, which are the low four bits of the constant checked below.
    for (size_t i = 0; i < g4.size(); ++i) {
        g[i] ^= g4[i];
        g[i + 1] ^= g4[i];
    }
    return g;
}

TEST(enc_reg, GeneratorIsXPlusOneTimesTheT4Generator) {
    auto g = PocketMoryGeneratorModel();
    ASSERT_EQ(g.size(), 54u);
    uint64_t v = 0;
    // Coefficient i goes to bit i, and the 54 coefficients fit in 64 bits with the leading one at
    // bit 53.
    for (size_t i = 0; i < g.size(); ++i) v |= uint64_t(g[i]) << i;
    EXPECT_EQ(v, kPocketMoryGenerator);
    EXPECT_EQ(v, 0x3CF650C4FC8BFDull);
}

TEST(enc_reg, KnownVectors) {
    std::vector<uint8_t> lead(600, 0);
    lead.back() = 0x01;
    // The message 01 leaves g without its top term, 0x1CF650C4FC8BFD, and shifting left by 3 to
    // align it in 7 bytes gives E7 B2 86 27 E4 5F E8. For 02 that value is doubled, reaches bit 53
    // and is reduced by g to 0x051AF14D059C07, which is stored as 28 D7 8A 68 2C E0 38.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        Parity7 parity;
    } cases[] = {
        {"512 x 00", std::vector<uint8_t>(512, 0x00), {0, 0, 0, 0, 0, 0, 0}},
        {"512 x FF", std::vector<uint8_t>(512, 0xFF), {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
        {"01 (the low 53 coefficients of g)", {0x01}, {0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}},
        {"02", {0x02}, {0x28, 0xD7, 0x8A, 0x68, 0x2C, 0xE0, 0x38}},
        {"leading zero bytes change nothing", lead, {0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}},
    };
    for (const auto& c : cases) EXPECT_EQ(EncReg(c.data), c.parity) << c.name;
}

TEST(enc_reg, EqualsBitSerialDivisionAndTheByteRegisterOverEncMult) {
    auto g = PocketMoryGeneratorModel();
    std::mt19937 rng(6141);
    for (int n = 0; n < 20; ++n) {
        std::vector<uint8_t> d(1 + rng() % 512);
        for (auto& v : d) v = uint8_t(rng());
        Parity7 p = EncReg(d);
        auto R = bchoracle::BitSerialRemainder(MsbFirstBits(d), g);
        // The oracle returns the lowest power first while the parity bytes start with the highest,
        // so the remainder is reversed before comparing.
        std::vector<int> top_first(R.rbegin(), R.rend());
        EXPECT_EQ(Parity53(p), top_first) << n;
        EXPECT_EQ(p[6] & 7, 0) << n;
        // The code word m(x) x^53 + r(x) is a multiple of g(x).
        auto word = MsbFirstBits(d);
        word.insert(word.end(), top_first.begin(), top_first.end());
        EXPECT_TRUE(bchoracle::DividesBitSerially(word, g)) << n;

        // The byte-wise register: f = R0 ^ v, R = (R1 .. R6 & F8, 0) ^ enc_mult(f).
        uint8_t r[7] = {};
        for (uint8_t v : d) {
            uint8_t m[7];
            // The top register byte and the incoming byte combine into one table index from 0 to
            // 255. From a zero register, a one-byte message leaves exactly enc_mult of that byte.
            ASSERT_EQ(enc_mult(uint32_t(r[0] ^ v), m), 0);
            // Moves the 53-bit register up by one byte. It is aligned to the top of its 7 bytes,
            // so only the upper five bits of r[6] belong to it.
            uint8_t next[7] = {r[1], r[2], r[3], r[4], r[5], uint8_t(r[6] & 0xF8), 0};
            for (int k = 0; k < 7; ++k) r[k] = next[k] ^ m[k];
        }
        EXPECT_EQ(Parity7({r[0], r[1], r[2], r[3], r[4], r[5], r[6]}), p) << n;
    }
}

TEST(enc_reg, RefusesNegativeLengthsAndNullBuffers) {
    Parity7 out;
    out.fill(0xEE);
    const uint8_t one = 1;
    EXPECT_EQ(enc_reg(-1, &one, out.data()), -1);
    EXPECT_EQ(enc_reg(1, nullptr, out.data()), -1);
    EXPECT_EQ(enc_reg(1, &one, nullptr), -1);
    // This has to come before the zero-length call, which succeeds and overwrites the buffer.
    EXPECT_EQ(out, (Parity7{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // A null data pointer is accepted when the length is 0, and the empty message gives zero
    // parity.
    EXPECT_EQ(enc_reg(0, nullptr, out.data()), 0);
    EXPECT_EQ(out, (Parity7{}));
    // The argument must fit in one byte, so 256 is the first value refused.
    EXPECT_EQ(enc_mult(256, out.data()), -1);
    EXPECT_EQ(enc_mult(1, nullptr), -1);
}

}  // namespace
