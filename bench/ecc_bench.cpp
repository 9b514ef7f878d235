// Throughput of each code's encoder beside a plain bit-serial reference of
// the same code, written here so that the comparison is with the naive form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ecc/HammingEcc.h"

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

}  // namespace
