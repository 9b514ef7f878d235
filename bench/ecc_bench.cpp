// Throughput of each code's encoder beside a plain bit-serial reference of
// the same code, written here so that the comparison is with the naive form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/BchEcc.h"
#include "ecc/Crc.h"
#include "ecc/HammingEcc.h"
#include "ecc/LineColumnParity.h"
#include "ecc/NfcRsEcc.h"
#include "ecc/Rs10Ecc.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// ---- Hamming (EccGen3) --------------------------------------------------------

void BitSerialHamming512(const uint8_t* d, uint8_t* out) {
    int lp[18] = {}, cp[6] = {};
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 8; ++j)
            if ((d[i] >> j) & 1) {
                for (int k = 0; k < 9; ++k) lp[2 * k + ((i >> k) & 1)] ^= 1;
                for (int k = 0; k < 3; ++k) cp[2 * k + ((j >> k) & 1)] ^= 1;
            }
    uint32_t v = 0;
    for (int k = 0; k < 18; ++k) v |= uint32_t(lp[k]) << k;
    for (int k = 0; k < 6; ++k) v |= uint32_t(cp[k]) << (18 + k);
    v = ~v;
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
}

void BM_EccGen3(benchmark::State& state) {
    auto data = RandomBytes(512, 1);
    for (auto _ : state) {
        EccGen3(data.data(), true);
        benchmark::DoNotOptimize(ecc_gen);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_EccGen3);

void BM_EccGen3_BitSerialReference(benchmark::State& state) {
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
        if (a >> m) a ^= poly;
    }
    return r;
}

// The sector code with the stream taken bit by bit and every product formed
// by shift and add.
void BitSerialNfcRs(const uint8_t* in, uint8_t* code) {
    static const uint32_t g[8] = {0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE};
    uint32_t r[8] = {};
    for (int k = 0; k < 462; ++k) {
        uint32_t s = 0;
        for (int t = 0; t < 9; ++t) {
            int pos = 9 * k + t;
            if (pos < 519 * 8) s |= uint32_t((~in[pos / 8] >> (pos % 8)) & 1) << t;
        }
        uint32_t f = s ^ r[7];
        for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ BitSerialGfMul(f, g[j], 0x211, 9);
        r[0] = BitSerialGfMul(f, g[0], 0x211, 9);
    }
    for (int j = 0; j < 9; ++j) code[j] = 0xFF;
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
    NfcRsEcc::calc_ecc(data.data(), data.data() + 512);
    for (auto _ : state) benchmark::DoNotOptimize(NfcRsEcc::IsCodeword(data.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 528);
}
BENCHMARK(BM_NfcRsEcc_IsCodeword);

void BM_Rs10Ecc_Encode(benchmark::State& state) {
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
        std::fill(r, r + 8, 0u);
        for (int i = 0; i < 512; ++i) {
            uint32_t f = data[i] ^ r[7];
            for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ BitSerialGfMul(f, g[j], 0x409, 10);
            r[0] = BitSerialGfMul(f, g[0], 0x409, 10);
        }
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
    for (int k = 0; k < 105; ++k) g[k] = kBch13T8Generator[k] == '1';
    uint8_t R[104];
    for (auto _ : state) {
        std::fill(R, R + 104, uint8_t(0));
        for (int i = 0; i < 515; ++i) {
            int b = i < 512 ? (i ^ 1) : 1026 - i;
            for (int j = 0; j < 8; ++j) {
                uint8_t f = uint8_t(((data[b] >> j) & 1) ^ R[103]);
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
        uint32_t reg = 0xFFFFFFFFu;
        for (uint8_t v : data)
            for (int b = 0; b < 8; ++b)
                reg = ((reg ^ (v >> b)) & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        benchmark::DoNotOptimize(~reg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_Crc32Ieee_BitSerialReference);

}  // namespace
