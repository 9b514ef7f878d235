// Throughput of each code's encoder beside a plain bit-serial reference of
// the same code, written here so that the comparison is with the naive form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/BchEcc.h"
#include "ecc/BitAddressParity.h"
#include "ecc/BootRomBch.h"
#include "ecc/Crc.h"
#include "ecc/FlashFxEcc.h"
#include "ecc/HammingEcc.h"
#include "ecc/IceraEcc.h"
#include "ecc/ImxHammingEcc.h"
#include "ecc/LineColumnParity.h"
#include "ecc/MonahansEcc.h"
#include "ecc/MtkSpareEcc.h"
#include "ecc/NfcRsEcc.h"
#include "ecc/Rs10Ecc.h"
#include "ecc/WordHammingEcc.h"

namespace {

// Times flash error-correction and checksum routines on random blocks and registers each timing
// function with Google Benchmark. Where a benchmark has a BitSerialReference partner, both are
// given the same seed and size, so the two rates are for identical bytes. Earlier benchmarks hold
// their own loop, while later ones pass a lambda to Throughput, which makes the data, runs the
// loop and sets the byte count. The helpers that work bit by bit (parities, address codes, field
// products, polynomial division) are shared by several references. Results are only kept alive for
// the optimizer: nothing here compares an encoder's output with its reference, and several
// references stop before packing their bits.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// ---- Hamming (EccGen3) --------------------------------------------------------

void BitSerialHamming512(const uint8_t* d, uint8_t* out) {
    // The arrays hold pairs: for each index bit k, slot 2k counts set bits whose index has bit k
    // clear and slot 2k+1 those where it is set. Nine byte-index bits and three bit-position bits
    // give 18 + 6 = 24 parities, exactly three bytes.
    int lp[18] = {}, cp[6] = {};
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 8; ++j)
            if ((d[i] >> j) & 1) {
                // Each set data bit toggles one slot of every pair. For byte 5 (binary 101), k =
                // 0, 1, 2 pick lp[1], lp[2] and lp[5], and the higher k pick the even slots lp[6]
                // to lp[16].
                for (int k = 0; k < 9; ++k) lp[2 * k + ((i >> k) & 1)] ^= 1;
                for (int k = 0; k < 3; ++k) cp[2 * k + ((j >> k) & 1)] ^= 1;
            }
    uint32_t v = 0;
    for (int k = 0; k < 18; ++k) v |= uint32_t(lp[k]) << k;
    for (int k = 0; k < 6; ++k) v |= uint32_t(cp[k]) << (18 + k);
    // Every parity covers an even number of bits, so a block of all 0xFF gives v = 0, and the
    // inversion turns that into FF FF FF, the same as erased flash. The top eight bits also become
    // ones but are never stored.
    v = ~v;
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
}

void BM_EccGen3(benchmark::State& state) {
    auto data = RandomBytes(512, 1);
    for (auto _ : state) {
        // The code is left in ecc_gen rather than returned, so ecc_gen is what has to be kept
        // alive on the next line.
        EccGen3(data.data(), true);
        benchmark::DoNotOptimize(ecc_gen);
        // Makes the compiler treat memory as read and written here, so the encoder's stores cannot
        // be dropped and its work cannot be moved out of the loop.
        benchmark::ClobberMemory();
    }
    // The rate is computed from this count, so it must state the size of the block handled in each
    // iteration; a wrong size would skew the comparison with the partner benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_EccGen3);

void BM_EccGen3_BitSerialReference(benchmark::State& state) {
    // Same size and seed as BM_EccGen3, hence the same bytes; change both together.
    auto data = RandomBytes(512, 1);
    uint8_t out[3];
    for (auto _ : state) {
        BitSerialHamming512(data.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_EccGen3_BitSerialReference);

void BM_EccGen_QZR8K(benchmark::State& state) {
    auto data = RandomBytes(512, 2);
    uint8_t out[16];
    for (auto _ : state) {
        EccGen_QZR8K(data.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_EccGen_QZR8K);

// ---- Reed-Solomon --------------------------------------------------------------

uint32_t BitSerialGfMul(uint32_t a, uint32_t b, uint32_t poly, int m) {
    uint32_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        // One XOR is enough: a was below 2^m before the shift, so only bit m can have spilled
        // over, and poly's own top bit clears it.
        if (a >> m) a ^= poly;
    }
    return r;
}

// The sector code with the stream taken bit by bit and every product formed
// by shift and add.
void BitSerialNfcRs(const uint8_t* in, uint8_t* code) {
    // Coefficients of a degree-8 generator, lowest power first. The leading 1 is not stored; it is
    // implied by the way the feedback enters the register.
    static const uint32_t g[8] = {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE};
    uint32_t r[8] = {};
    // 519 bytes are 4152 bits, which do not divide by 9. The last symbol, k = 461, starts at bit
    // 4149 and so takes three data bits, its other six staying zero because of the bound on pos.
    for (int k = 0; k < 462; ++k) {
        uint32_t s = 0;
        for (int t = 0; t < 9; ++t) {
            int pos = 9 * k + t;
            // Data bits are inverted on the way in. All-0xFF input thus becomes zero symbols and a
            // zero remainder, and since the code bytes start at 0xFF below, the code is all 0xFF
            // too.
            if (pos < 519 * 8) s |= uint32_t((~in[pos / 8] >> (pos % 8)) & 1) << t;
        }
        // The feedback is the incoming symbol plus the register's top symbol. Adding the symbol at
        // the top is equivalent to dividing the message already multiplied by x^8, so no trailing
        // zero symbols need to be fed.
        uint32_t f = s ^ r[7];
        // Runs downward so that r[j - 1] still holds the value from the previous step when it is
        // read; r[0] has no lower neighbour and is set last.
        for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ BitSerialGfMul(f, g[j], 0x211, 9);
        r[0] = BitSerialGfMul(f, g[0], 0x211, 9);
    }
    // Starting from 0xFF and toggling set bits stores the remainder inverted, matching the
    // inversion of the input.
    for (int j = 0; j < 9; ++j) code[j] = 0xFF;
    // Eight 9-bit symbols make 72 bits, packed highest power first and low bit first within a
    // symbol. For example pos 10 is bit 1 of r[6] and lands in code[1], bit 2.
    for (int pos = 0; pos < 72; ++pos)
        if ((r[7 - pos / 9] >> (pos % 9)) & 1) code[pos / 8] ^= uint8_t(1u << (pos % 8));
}

void BM_NfcRsEcc_calc_ecc(benchmark::State& state) {
    auto data = RandomBytes(519, 3);
    uint8_t out[16];
    for (auto _ : state) {
        NfcRsEcc::calc_ecc(data.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 519);
}
BENCHMARK(BM_NfcRsEcc_calc_ecc);

void BM_NfcRsEcc_BitSerialReference(benchmark::State& state) {
    auto data = RandomBytes(519, 3);
    uint8_t out[9];
    for (auto _ : state) {
        BitSerialNfcRs(data.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 519);
}
BENCHMARK(BM_NfcRsEcc_BitSerialReference);

void BM_NfcRsEcc_IsCodeword(benchmark::State& state) {
    auto data = RandomBytes(528, 3);
    // The code is put in the 16 bytes behind the 512-byte sector once, before the loop, so that
    // only the check is timed.
    NfcRsEcc::calc_ecc(data.data(), data.data() + 512);
    for (auto _ : state) benchmark::DoNotOptimize(NfcRsEcc::IsCodeword(data.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 528);
}
BENCHMARK(BM_NfcRsEcc_IsCodeword);

void BM_Rs10Ecc_Encode(benchmark::State& state) {
    // Built outside the loop, so its construction is not counted.
    Rs10Ecc rs;
    auto data = RandomBytes(512, 4);
    uint8_t out[10];
    for (auto _ : state) {
        rs.Encode(data.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_Rs10Ecc_Encode);

// The chunk encoder as first written: every product bit by bit with reduction.
void BM_Rs10Ecc_BitSerialReference(benchmark::State& state) {
    static const uint32_t g[8] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE};
    auto data = RandomBytes(512, 4);
    uint32_t r[8];
    for (auto _ : state) {
        // Each iteration must begin with an empty register; otherwise it would continue the
        // previous block's division.
        std::fill(r, r + 8, 0u);
        for (int i = 0; i < 512; ++i) {
            // Each byte is taken as one 10-bit symbol with its top two bits zero, so 512 bytes are
            // 512 symbols here, unlike the 9-bit stream in BitSerialNfcRs.
            uint32_t f = data[i] ^ r[7];
            for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ BitSerialGfMul(f, g[j], 0x409, 10);
            r[0] = BitSerialGfMul(f, g[0], 0x409, 10);
        }
        // The eight 10-bit remainders, 80 bits or the size of out[10] above, are left unpacked, so
        // packing is not part of this reference's time.
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_Rs10Ecc_BitSerialReference);

// ---- BCH --------------------------------------------------------------------------

void BM_Ecc_13B_BCH(benchmark::State& state) {
    auto data = RandomBytes(515, 5);
    uint8_t out[13];
    for (auto _ : state) {
        Ecc_13B_BCH(data.data(), out, 515);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 515);
}
BENCHMARK(BM_Ecc_13B_BCH);

// Register of 104 one-bit cells, one message bit per step.
void BM_Ecc_13B_BCH_BitSerialReference(benchmark::State& state) {
    auto data = RandomBytes(515, 5);
    uint8_t g[105];
    // The generator is text, one '0' or '1' per coefficient, and is turned into numbers before
    // timing. It has 105 of them for degree 104, which leaves a 104-bit remainder, the 13 bytes of
    // the code.
    for (int k = 0; k < 105; ++k) g[k] = kBch13T8Generator[k] == '1';
    uint8_t R[104];
    for (auto _ : state) {
        std::fill(R, R + 104, uint8_t(0));
        for (int i = 0; i < 515; ++i) {
            // Sets the byte order: the first 512 bytes are taken with each pair swapped (1, 0, 3,
            // 2, ...), and the last three backwards, so i = 512, 513, 514 read bytes 514, 513,
            // 512.
            int b = i < 512 ? (i ^ 1) : 1026 - i;
            for (int j = 0; j < 8; ++j) {
                // Bits go in low bit first. Masking to one bit matters, because f is used below as
                // a 0-or-1 mask against g.
                uint8_t f = uint8_t(((data[b] >> j) & 1) ^ R[103]);
                // Goes downward for the same reason as in BitSerialNfcRs. g[104] is never read and
                // R[0] takes f directly, so both end coefficients are treated as 1.
                for (int k = 103; k >= 1; --k) R[k] = R[k - 1] ^ (f & g[k]);
                R[0] = f;
            }
        }
        benchmark::DoNotOptimize(R);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 515);
}
BENCHMARK(BM_Ecc_13B_BCH_BitSerialReference);

// ---- Line and column parity over 128 bytes ---------------------------------------

void BM_tools_calculate_ecc(benchmark::State& state) {
    auto data = RandomBytes(128, 6);
    for (auto _ : state) benchmark::DoNotOptimize(tools_calculate_ecc(data.data(), 128));
    state.SetBytesProcessed(int64_t(state.iterations()) * 128);
}
BENCHMARK(BM_tools_calculate_ecc);

void BM_tools_calculate_ecc_BitSerialReference(benchmark::State& state) {
    auto data = RandomBytes(128, 6);
    for (auto _ : state) {
        // 128 bytes need seven index bits, hence 14 line parities. Declared inside the loop so
        // that each iteration starts from zero.
        int lp[14] = {}, cp[6] = {};
        for (int i = 0; i < 128; ++i)
            for (int j = 0; j < 8; ++j)
                if ((data[i] >> j) & 1) {
                    for (int k = 0; k < 7; ++k) lp[2 * k + ((i >> k) & 1)] ^= 1;
                    for (int k = 0; k < 3; ++k) cp[2 * k + ((j >> k) & 1)] ^= 1;
                }
        benchmark::DoNotOptimize(lp);
        benchmark::DoNotOptimize(cp);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 128);
}
BENCHMARK(BM_tools_calculate_ecc_BitSerialReference);

// ---- CRC-32 ---------------------------------------------------------------------

void BM_Crc32Ieee(benchmark::State& state) {
    auto data = RandomBytes(2048, 7);
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Ieee(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_Crc32Ieee);

void BM_Crc32Ieee_BitSerialReference(benchmark::State& state) {
    auto data = RandomBytes(2048, 7);
    for (auto _ : state) {
        // The register starts at all ones and bits enter low bit first, so the reflected
        // polynomial is used with right shifts. From this start, a first data bit of 1 cancels the
        // low bit and leaves 0x7FFFFFFF, while a 0 gives 0x7FFFFFFF ^ 0xEDB88320 = 0x92477CDF.
        uint32_t reg = 0xFFFFFFFFu;
        for (uint8_t v : data)
            for (int b = 0; b < 8; ++b)
                reg = ((reg ^ (v >> b)) & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        benchmark::DoNotOptimize(~reg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_Crc32Ieee_BitSerialReference);

// ---- Table, boot-block and file-system layout codes ------------------------------

// Runs `fn` over a random block of n bytes and reports n bytes per call.
template <class Fn>
void Throughput(benchmark::State& state, size_t n, uint32_t seed, Fn fn) {
    // Made once before the loop, so the generator's cost is not timed. The same n and seed always
    // give the same block, which is what pairs an encoder with its reference.
    auto data = RandomBytes(n, seed);
    for (auto _ : state) {
        // fn's return value is ignored, so each fn has to pass its result to DoNotOptimize itself.
        fn(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// Line and column parities one bit at a time: every set bit of row i at
// position j toggles LP(2k + bit k of i) and CP(2k + bit k of j).
struct SerialParities {
    // Room for 16 index bits; callers here use at most 13. Of cp only the first six slots are
    // filled, as a bit position has three bits.
    int lp[32] = {};
    int cp[8] = {};
};
// index_bits may exceed what len needs, but must stay within 16 for lp. For the surplus bits every
// index has a 0, so the even slot gathers the parity of the whole block and the odd slot stays 0.
SerialParities BitSerialParities(const uint8_t* d, size_t len, int index_bits) {
    SerialParities p;
    for (size_t i = 0; i < len; ++i)
        for (int j = 0; j < 8; ++j)
            if ((d[i] >> j) & 1) {
                for (int k = 0; k < index_bits; ++k) p.lp[2 * k + ((i >> k) & 1)] ^= 1;
                for (int k = 0; k < 3; ++k) p.cp[2 * k + ((j >> k) & 1)] ^= 1;
            }
    return p;
}

void BM_ECC_Monahans_6BYTE(benchmark::State& state) {
    uint8_t out[6];
    Throughput(state, 512, 11, [&](const uint8_t* d) {
        ECC_Monahans_6BYTE(d, out, 2);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_ECC_Monahans_6BYTE);

void BM_ECC_Monahans_6BYTE_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 11, [](const uint8_t* d) {
        // Two independent codes run side by side, one over the even bits of each word and one over
        // the odd bits. Each covers 256 words of 8 bits and needs 16 + 6 = 22 parities.
        int lp[2][16] = {}, cp[2][6] = {};
        for (int m = 0; m < 256; ++m) {
            // The first byte of each pair is the high half of the word, so bytes 0x12, 0x34 give
            // 0x1234.
            uint32_t w = 256u * d[2 * m] + d[2 * m + 1];
            for (int t = 0; t < 16; ++t)
                if ((w >> t) & 1) {
                    // Bit t splits into its lane and its column within that lane: t = 13 is lane
                    // 1, column 6.
                    int lane = t & 1, c = t >> 1;
                    for (int k = 0; k < 8; ++k) lp[lane][2 * k + ((m >> k) & 1)] ^= 1;
                    for (int k = 0; k < 3; ++k) cp[lane][2 * k + ((c >> k) & 1)] ^= 1;
                }
        }
        benchmark::DoNotOptimize(lp);
        benchmark::DoNotOptimize(cp);
    });
}
BENCHMARK(BM_ECC_Monahans_6BYTE_BitSerialReference);

void BM_ECC_Monahans_2_3BByte(benchmark::State& state) {
    uint8_t out[6];
    Throughput(state, 512, 12, [&](const uint8_t* d) {
        ECC_Monahans_2_3BByte(d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_ECC_Monahans_2_3BByte);

void BM_ECC_Monahans_2_3BByte_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 12, [](const uint8_t* d) {
        // Each 256-byte half has a code of its own, so row numbers start again at 0 in the second
        // half.
        for (int h = 0; h < 2; ++h) {
            uint8_t half[256];
            // Swaps the two bytes of each pair before the rows are numbered, which exchanges the
            // roles of lp[0] and lp[1]. The copy is counted in the time.
            for (int i = 0; i < 256; ++i) half[i] = d[256 * h + (i ^ 1)];
            SerialParities p = BitSerialParities(half, 256, 8);
            benchmark::DoNotOptimize(p);
        }
    });
}
BENCHMARK(BM_ECC_Monahans_2_3BByte_BitSerialReference);

void BM_make_ecc_512byte(benchmark::State& state) {
    Throughput(state, 512, 13,
               [](const uint8_t* d) { benchmark::DoNotOptimize(make_ecc_512byte(d)); });
}
BENCHMARK(BM_make_ecc_512byte);

void BM_make_ecc_512byte_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 13, [](const uint8_t* d) {
        SerialParities p = BitSerialParities(d, 512, 9);
        uint32_t v = 0;
        // Line parities 2 to 17 fill bits 0 to 15 and the column parities bits 16 to 21. The first
        // line pair is placed last, in bits 22 and 23, so lp[5] for example goes to bit 3.
        for (int j = 2; j < 18; ++j) v |= uint32_t(p.lp[j]) << (j - 2);
        for (int j = 0; j < 6; ++j) v |= uint32_t(p.cp[j]) << (16 + j);
        v |= uint32_t(p.lp[0]) << 22 | uint32_t(p.lp[1]) << 23;
        // The complement is taken first and then cut to 24 bits, so the top byte of the result is
        // zero.
        benchmark::DoNotOptimize(~v & 0xFFFFFF);
    });
}
BENCHMARK(BM_make_ecc_512byte_BitSerialReference);

void BM_ECC_Hamming_3BYTE(benchmark::State& state) {
    uint8_t out[3];
    Throughput(state, 512, 14, [&](const uint8_t* d) {
        ECC_Hamming_3BYTE(d, out, 2);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_ECC_Hamming_3BYTE);

void BM_ECC_Hamming_3BYTE_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 14, [](const uint8_t* d) {
        // Rows are 16-bit words rather than bytes: 256 rows need eight index bits and 16 columns
        // need four, so 16 + 8 parities again make three bytes.
        int lp[16] = {}, cp[8] = {};
        for (int w = 0; w < 256; ++w) {
            uint32_t v = 256u * d[2 * w] + d[2 * w + 1];
            for (int k = 0; k < 16; ++k)
                if ((v >> k) & 1) {
                    for (int n = 0; n < 8; ++n) lp[2 * n + ((w >> n) & 1)] ^= 1;
                    for (int n = 0; n < 4; ++n) cp[2 * n + ((k >> n) & 1)] ^= 1;
                }
        }
        benchmark::DoNotOptimize(lp);
        benchmark::DoNotOptimize(cp);
    });
}
BENCHMARK(BM_ECC_Hamming_3BYTE_BitSerialReference);

// Bit-address codes: every set bit XORs its address into O and its
// complement into E.
template <int Bits>
uint32_t BitSerialAddressCode(const uint8_t* d, size_t len) {
    // Both halves start at zero, so a block with no set bits gives 0.
    uint32_t o = 0, e = 0;
    for (size_t i = 0; i < len; ++i)
        for (int c = 0; c < 8; ++c)
            if ((d[i] >> c) & 1) {
                uint32_t a = uint32_t(8 * i + c);
                o ^= a;
                // The complement is within Bits bits only, so every bit address must be below
                // 2^Bits. With Bits = 11, byte 3 bit 5 has address 29 (0x01D) and complement
                // 0x7E2. An even number of set bits therefore ends with e equal to o, an odd
                // number with all Bits bits differing.
                e ^= a ^ ((1u << Bits) - 1);
            }
    // e sits in the upper half and o in the lower, which keeps them apart as long as Bits is at
    // most 16.
    return e << 16 | o;
}

void BM_BitAddressCode22(benchmark::State& state) {
    uint8_t out[4];
    Throughput(state, 256, 15, [&](const uint8_t* d) {
        BitAddressCode22(d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_BitAddressCode22);

void BM_BitAddressCode22_BitSerialReference(benchmark::State& state) {
    Throughput(state, 256, 15, [](const uint8_t* d) {
        // 256 bytes are 2048 bits, so addresses take exactly 11 bits; the 512-byte variant further
        // down needs 12.
        benchmark::DoNotOptimize(BitSerialAddressCode<11>(d, 256));
    });
}
BENCHMARK(BM_BitAddressCode22_BitSerialReference);

void BM_GenerateECCandCRC_512(benchmark::State& state) {
    uint8_t crc;
    uint32_t code;
    Throughput(state, 512, 16, [&](const uint8_t* d) {
        GenerateECCandCRC_512(d, &crc, &code);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(code);
    });
}
BENCHMARK(BM_GenerateECCandCRC_512);

void BM_GenerateECCandCRC_512_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 16, [](const uint8_t* d) {
        uint8_t copy[512];
        // Reverses the bytes of each 4-byte group (3, 2, 1, 0, 7, ...). Both the CRC and the
        // address code are then computed over this order, and the copy is part of the timed work.
        for (int i = 0; i < 512; ++i) copy[i] = d[i ^ 3];
        // A 16-bit CRC register starting at all ones, with bits entering low bit first, hence
        // right shifts and a reflected polynomial.
        uint16_t reg = 0xFFFF;
        for (uint8_t v : copy)
            for (int b = 0; b < 8; ++b)
                reg = ((reg ^ (v >> b)) & 1) ? uint16_t((reg >> 1) ^ 0x8408) : uint16_t(reg >> 1);
        benchmark::DoNotOptimize(reg);
        benchmark::DoNotOptimize(BitSerialAddressCode<12>(copy, 512));
    });
}
BENCHMARK(BM_GenerateECCandCRC_512_BitSerialReference);

void BM_DclEccGenerate(benchmark::State& state) {
    Throughput(state, 512, 17,
               [](const uint8_t* d) { benchmark::DoNotOptimize(DclEccGenerate(d, 512)); });
}
BENCHMARK(BM_DclEccGenerate);

void BM_DclEccGenerate_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 17, [](const uint8_t* d) {
        // 512 bytes need only nine index bits, but the code has room for 13. In the four extra
        // pairs, lp[18], lp[20], lp[22] and lp[24] all hold the parity of the whole block, and
        // their odd partners stay 0.
        SerialParities p = BitSerialParities(d, 512, 13);
        uint32_t v = 0;
        // Column parities take bits 0 to 5 and the 26 line parities bits 6 to 31, which fills the
        // word exactly.
        for (int j = 0; j < 6; ++j) v |= uint32_t(p.cp[j]) << j;
        for (int j = 0; j < 26; ++j) v |= uint32_t(p.lp[j]) << (6 + j);
        benchmark::DoNotOptimize(~v);
    });
}
BENCHMARK(BM_DclEccGenerate_BitSerialReference);

void BM_GetECCVal(benchmark::State& state) {
    uint8_t out[4];
    Throughput(state, 512, 18, [&](const uint8_t* d) {
        GetECCVal(d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_GetECCVal);

void BM_GetECCVal_BitSerialReference(benchmark::State& state) {
    Throughput(state, 512, 18, [](const uint8_t* d) {
        SerialParities p = BitSerialParities(d, 512, 9);
        // The parities are kept as separate counters, so this figure leaves out packing them into
        // the four output bytes.
        benchmark::DoNotOptimize(p);
    });
}
BENCHMARK(BM_GetECCVal_BitSerialReference);

void BM_make_ecc_256_ECC2(benchmark::State& state) {
    uint8_t out[3];
    Throughput(state, 256, 19, [&](const uint8_t* d) {
        // The output comes first here, before the data, unlike in the neighbouring encoders.
        make_ecc_256_ECC2(out, d);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_make_ecc_256_ECC2);

void BM_make_ecc_256_ECC2_BitSerialReference(benchmark::State& state) {
    Throughput(state, 256, 19, [](const uint8_t* d) {
        SerialParities p = BitSerialParities(d, 256, 8);
        benchmark::DoNotOptimize(p);
    });
}
BENCHMARK(BM_make_ecc_256_ECC2_BitSerialReference);

void BM_mphalnand_ECCCalculate(benchmark::State& state) {
    Throughput(state, 528, 20,
               [](const uint8_t* d) { benchmark::DoNotOptimize(mphalnand_ECCCalculate(d, 528)); });
}
BENCHMARK(BM_mphalnand_ECCCalculate);

// Every set bit k of byte j adds its own code (j << 4) | C_k.
void BM_mphalnand_ECCCalculate_BitSerialReference(benchmark::State& state) {
    // Eight distinct nonzero 4-bit codes, one per bit position. As they stay below 16 they never
    // overlap j << 4: byte 2, bit 3 contributes 0x20 | 0xA = 0x2A. The highest byte, 527, makes
    // the full code 14 bits wide.
    static const uint32_t kColumn[8] = {0xD, 0x7, 0xC, 0xA, 0x6, 0x9, 0x5, 0x3};
    Throughput(state, 528, 20, [](const uint8_t* d) {
        uint32_t code = 0;
        for (uint32_t j = 0; j < 528; ++j)
            for (int k = 0; k < 8; ++k)
                if ((d[j] >> k) & 1) code ^= j << 4 | kColumn[k];
        benchmark::DoNotOptimize(code);
    });
}
BENCHMARK(BM_mphalnand_ECCCalculate_BitSerialReference);

// A sum has no table form; the reference adds the set bits' weights one by one.
void BM_CalculateChecksumI4(benchmark::State& state) {
    Throughput(state, 56, 21,
               [](const uint8_t* d) { benchmark::DoNotOptimize(CalculateChecksumI4(d, 56)); });
}
BENCHMARK(BM_CalculateChecksumI4);

void BM_CalculateChecksumI4_BitSerialReference(benchmark::State& state) {
    Throughput(state, 56, 21, [](const uint8_t* d) {
        // Fourteen values below 2^24 cannot overflow 32 bits, so the carries can wait until the
        // end. There the part above bit 15 is added back in until the sum fits 16 bits, as in
        // 0x12345 becoming 0x2345 + 1 = 0x2346.
        uint32_t sum = 0;
        for (int g = 0; g < 14; ++g) {
            // Of each 4-byte group, byte 1 is the highest, then byte 0, then byte 2, and byte 3 is
            // not read. Bytes 11 22 33 44 (hex) give 0x221133.
            uint32_t v = uint32_t(d[4 * g + 1]) << 16 | uint32_t(d[4 * g]) << 8 | d[4 * g + 2];
            for (int k = 0; k < 24; ++k)
                if ((v >> k) & 1) sum += 1u << k;
        }
        while (sum >= 0x10000) sum = (sum & 0xFFFF) | (sum >> 16);
        // sum is at most 0xFFFF by now, so the upper 16 bits of the complement are all ones.
        benchmark::DoNotOptimize(~sum);
    });
}
BENCHMARK(BM_CalculateChecksumI4_BitSerialReference);

void BM_calc_crc(benchmark::State& state) {
    Throughput(state, 2048, 22,
               [](const uint8_t* d) { benchmark::DoNotOptimize(calc_crc(d, 2048)); });
}
BENCHMARK(BM_calc_crc);

void BM_calc_crc_BitSerialReference(benchmark::State& state) {
    Throughput(state, 2048, 22, [](const uint8_t* d) {
        // The first four bytes are loaded straight into the register, inverted, so the input must
        // have at least four bytes and the loop starts at byte 4.
        uint32_t r = ~(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
        for (int i = 4; i < 2048; ++i)
            for (int b = 7; b >= 0; --b) {
                // The top bit has to be saved before the shift drops it; it stands for the x^32
                // term that the polynomial constant leaves out.
                uint32_t top = r >> 31;
                // Message bits enter at the low end, high bit of each byte first, and no 32 zero
                // bits follow the message. The result is therefore the remainder of the message
                // itself, unlike a CRC register that takes data at its feedback end.
                r = r << 1 | ((d[i] >> b) & 1u);
                if (top) r ^= 0x04C11DB7u;
            }
        benchmark::DoNotOptimize(~r);
    });
}
BENCHMARK(BM_calc_crc_BitSerialReference);

// A register of r one-bit cells, one message bit a step.
template <size_t R>
void BitSerialDivide(const uint8_t* g, uint8_t* reg, int bit) {
    // bit and the register cells must be 0 or 1, since f serves as a mask. Example with R = 3, g =
    // 1,1,0,1 and an empty register: a 1 bit gives f = 1 and leaves 1,1,0, which is x^3 reduced to
    // x + 1.
    uint8_t f = uint8_t(bit ^ reg[R - 1]);
    // Descends so that each cell reads its neighbour's old value, and stops at 1 because k is
    // unsigned and k - 1 must stay in range.
    for (size_t k = R - 1; k >= 1; --k) reg[k] = reg[k - 1] ^ (f & g[k]);
    // Takes the constant coefficient g[0] as 1; g[R] is not read either.
    reg[0] = f;
}

void BM_CalBootRomEcc(benchmark::State& state) {
    uint8_t out[30];
    Throughput(state, 2080, 23, [&](const uint8_t* d) {
        CalBootRomEcc(d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_CalBootRomEcc);

void BM_CalBootRomEcc_BitSerialReference(benchmark::State& state) {
    // A degree-240 generator has 241 coefficients and leaves 240 remainder bits, the 30 bytes of
    // out above. It is unpacked to one byte per coefficient before the timed loop.
    uint8_t g[241];
    for (int k = 0; k < 241; ++k) g[k] = uint8_t(BCH::Shared().Generator()[k]);
    uint8_t reg[240];
    Throughput(state, 2080, 23, [&](const uint8_t* d) {
        // The register is captured by reference and outlives each call, so it has to be cleared
        // for every block.
        std::fill(reg, reg + 240, uint8_t(0));
        for (int j = 0; j < 2080; ++j)
            for (int k = 0; k < 8; ++k) BitSerialDivide<240>(g, reg, (d[j] >> k) & 1);
        benchmark::DoNotOptimize(reg);
    });
}
BENCHMARK(BM_CalBootRomEcc_BitSerialReference);

void BM_ECC_Skip_MX51_14BYTE(benchmark::State& state) {
    uint8_t out[16];
    Throughput(state, 524, 24, [&](const uint8_t* d) {
        ECC_Skip_MX51_14BYTE(d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_ECC_Skip_MX51_14BYTE);

void BM_ECC_Skip_MX51_14BYTE_BitSerialReference(benchmark::State& state) {
    uint8_t g[105];
    // The same generator as in the 13-byte BCH reference; only the order and the inversion of the
    // message bits differ.
    for (int k = 0; k < 105; ++k) g[k] = kBch13T8Generator[k] == '1';
    uint8_t reg[104];
    Throughput(state, 524, 24, [&](const uint8_t* d) {
        std::fill(reg, reg + 104, uint8_t(0));
        for (int i = 0; i < 262; ++i) {
            // Words are little-endian and then read from bit 15 down, so the second byte of each
            // pair goes in before the first.
            uint32_t w = d[2 * i] | uint32_t(d[2 * i + 1]) << 8;
            // Every bit is inverted before division, so all-0xFF data feeds only zeros and leaves
            // the register zero.
            for (int b = 15; b >= 0; --b) BitSerialDivide<104>(g, reg, int(((w >> b) & 1) ^ 1));
        }
        benchmark::DoNotOptimize(reg);
    });
}
BENCHMARK(BM_ECC_Skip_MX51_14BYTE_BitSerialReference);

void BM_enc_reg(benchmark::State& state) {
    uint8_t out[7];
    Throughput(state, 512, 25, [&](const uint8_t* d) {
        enc_reg(512, d, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_enc_reg);

void BM_enc_reg_BitSerialReference(benchmark::State& state) {
    uint8_t g[54];
    // Here the generator is an integer whose bit k is the coefficient of x^k. Degree 53 leaves 53
    // remainder bits, which fit in the seven bytes of out above with three to spare.
    for (int k = 0; k < 54; ++k) g[k] = uint8_t(kPocketMoryGenerator >> k & 1);
    uint8_t reg[53];
    Throughput(state, 512, 25, [&](const uint8_t* d) {
        std::fill(reg, reg + 53, uint8_t(0));
        for (int i = 0; i < 512; ++i)
            for (int b = 7; b >= 0; --b) BitSerialDivide<53>(g, reg, (d[i] >> b) & 1);
        // The remainder stays one bit per cell, so packing it into bytes is outside this figure.
        benchmark::DoNotOptimize(reg);
    });
}
BENCHMARK(BM_enc_reg_BitSerialReference);

}  // namespace
