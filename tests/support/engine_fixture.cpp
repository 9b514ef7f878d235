/*
 * Builds a simulated board, attaches the host and obtains the NAND engine through the module
 * handshake, then takes it all down again. Default options use the module's own creation; a
 * changed device option edits copies of the stock records and installs a factory for the
 * handshake. A test may call Finish early, and the destructor calls it in any case.
 */
#include "support/engine_fixture.h"

#include <stdexcept>

#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "lm_alg.h"

namespace test {

namespace {

// The short-array device the test factory builds: the real records with
// fewer blocks.
DEVPARMS g_parms;
StdNandParamsPins g_params;

KXAlgorithm* ShortDeviceFactory() {
    StdNand* e = StdNand::CreateObj(&g_parms, _pins, _sects, &g_params, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

}  // namespace

EngineRig::EngineRig(EngineOptions opt) : options(std::move(opt)) {
    sim::BoardConfig cfg;
    cfg.fpga_version = options.fpga_version;
    cfg.fpga_revision = options.fpga_revision;
    cfg.devices_dir = options.devices_dir;
    cfg.blocks = options.blocks;
    board = std::make_unique<sim::Board>(cfg);
    board->Attach(host);
    for (auto& [name, value] : options.features) host.SetFeature(name, value);

    // Taken before the handshake, so allocations already live are not counted as left behind by
    // this rig.
    m_pool_base = LM_Phapi::AlignedBufLive();
    const bool shortDevice = options.blocks != 2048 || options.alg_flags || options.nand_options ||
                             options.nand_flags != 1 || options.page_size != 1024 ||
                             options.spare_size != 32;
    if (shortDevice) {
        g_parms = _parms;
        g_parms.alg_flags = options.alg_flags;
        g_parms.nand_options = options.nand_options;
        g_parms.nand_flags = options.nand_flags;
        g_params = alg_params;
        g_params.dev_blocks = options.blocks;
        g_params.image_blocks = options.blocks;
        g_params.page_size = options.page_size;
        g_params.spare_size = options.spare_size;
        LmAlgSetFactory(ShortDeviceFactory);
    }
    module = std::make_unique<sim::Module>();
    alg = module->Handshake(&host);
    // Removed before either check below can throw, so a null handshake result does not leave the
    // factory installed for later rigs.
    LmAlgSetFactory(nullptr);
    if (!alg) throw std::runtime_error("the module did not answer the handshake");
    engine = dynamic_cast<StdNand*>(alg);
    if (!engine) throw std::runtime_error("the module's algorithm is not the NAND engine");
}

bool EngineRig::Finish() {
    if (m_finished) return true;
    m_finished = true;
    const bool answered = module->Destroy();
    module.reset();
    // SchemeSwap's destructor tests this pointer, so clearing it keeps a swap that outlives Finish
    // from writing to the destroyed engine.
    engine = nullptr;
    alg = nullptr;
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    return answered && LM_Phapi::AlignedBufLive() == m_pool_base && host.LiveAllocations() == 0;
}

EngineRig::~EngineRig() { Finish(); }

// Reads through engine, so call it before Finish. A block bad on DUT 2 alone appears with mask
// 0x04.
std::map<uint32_t, uint8_t> EngineRig::BadBlocks() const {
    std::map<uint32_t, uint8_t> out;
    for (uint32_t b = 0; b < engine->m_DevBlocks; ++b)
        if (engine->m_PrimaryBadBlockInfo_p[b]) out[b] = engine->m_PrimaryBadBlockInfo_p[b];
    return out;
}

}  // namespace test
