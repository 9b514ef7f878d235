// The skip translation runs once for every logical block of every program,
// verify and read: its cost over a whole device with the most bad blocks a
// device may have.
#include <benchmark/benchmark.h>

#include "host/sim_host.h"
#include "schemes/skip/BBMgr_Skip.h"

namespace {

void BM_SkipTranslateWholeDevice(benchmark::State& state) {
    sim::SimHost host;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = 2048;
    p.image_blocks = 2048;
    p.pages_per_blk = 64;
    p.blk_bad_max = uint32_t(state.range(0));
    p.page_size = 1024;
    p.spare_size = 32;
    p.flashapi_p = &host;
    p.dev_word_bits = 16;
    BadBlockMgr* s = BBMgr_Skip::Construct(&p);
    s->Initialize();
    s->NewDevicesNotify();
    // Bad blocks spread over the device, different on each socket.
    for (uint32_t i = 0; i < p.blk_bad_max; ++i)
        for (int n = 0; n < 4; ++n)
            s->ReportBadBlock(uint16_t(1u << n),
                              (i * 2048 / p.blk_bad_max + uint32_t(n) * 7) % 2048);
    const uint32_t count = s->NumBlocksProgGet();
    uint32_t phys[4];
    for (auto _ : state) {
        for (uint32_t l = 0; l < count; ++l) {
            s->BlockNumTranslate(l, phys);
            benchmark::DoNotOptimize(phys);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    BadBlockMgr::DeleteObj(s);
}
BENCHMARK(BM_SkipTranslateWholeDevice)->Arg(0)->Arg(40)->Arg(200);

}  // namespace
