// An engine on the simulated board, as a host drives it: the module loaded,
// the handshake done with a SimHost attached to a Board, special features
// set, and the engine's operations at hand. Tests of every engine operation
// build on it.
//
//   test::EngineRig rig(test::Blocks(16));
//   rig.board->device(2).MarkFactoryBad(5);
//   rig.Initialize();
//   rig.PowerUp();
//   EXPECT_EQ(rig.engine->m_PrimaryBadBlockInfo_p[5], 0x04);
//
// The rig leaves the module's globals as it found them: the algorithm is
// destroyed through signal 4, the hardware services forget the host, and the
// pool and the host's memory must be empty afterwards (checked by Finish).
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/module.h"
#include "host/sim_host.h"
#include "ose/ose_sim.h"
#include "sim/board.h"
#include "stdnand.h"

namespace test {

struct EngineOptions {
    // Engine and device geometry: 2048 is the real device through AlgoCreate;
    // fewer blocks build the same device with a short array (a test factory),
    // so that whole-device scans stay quick.
    uint32_t blocks = 2048;
    uint16_t fpga_version = 0x0010;
    uint8_t fpga_revision = 0;
    std::string devices_dir;
    // Set before Initialize; "Bad block handling type" defaults to 1 (Skip).
    std::map<std::string, uint32_t> features = {{"Bad block handling type", 1}};
    // Changes to the device record of a short-array device; any of them
    // makes the rig use the test factory. Page sizes other than the device's
    // suit tests that do not reach the devices (initialisation).
    uint32_t alg_flags = 0;
    uint32_t nand_options = 0;
    uint32_t nand_flags = 1;
    uint32_t page_size = 1024;
    uint32_t spare_size = 32;
};

// Options for a short-array device of n blocks, all else default.
inline EngineOptions Blocks(uint32_t n) {
    EngineOptions o;
    o.blocks = n;
    return o;
}

class EngineRig {
  public:
    explicit EngineRig(EngineOptions opt = {});
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // The host's calls; exceptions from the host's ExceptionThrow propagate.
    void Initialize() { engine->Initialize(); }
    void PowerUp() { engine->PowerUp(); }
    void PowerDown() { engine->PowerDown(); }
    bool IDCheck() { return engine->IDCheck(); }
    // Initialize and power up.
    void Start() {
        Initialize();
        PowerUp();
    }

    // Destroys the algorithm now; true when the module answered and nothing
    // was left behind in the pool or in host memory.
    bool Finish();
    // Live pool allocations before the algorithm was created.
    unsigned pool_base() const { return m_pool_base; }

    // The bad-block array as a map block -> DUT mask (nonzero entries only).
    std::map<uint32_t, uint8_t> BadBlocks() const;
    // Tests that need the scheme's side of power up install a recording
    // scheme (support/recording_scheme.h) after Initialize.

    EngineOptions options;
    sim::SimHost host;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<sim::Module> module;
    KXAlgorithm* alg = nullptr;
    StdNand* engine = nullptr;

  private:
    unsigned m_pool_base = 0;
    bool m_finished = false;
};

// Whether the host's event log holds the line.
inline bool Logged(const sim::SimHost& host, const std::string& line) {
    const auto& log = host.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Whether the debug output holds the line.
inline bool Printed(const std::string& line) {
    const auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The host's exception a power up ended with (an error the module raised to
// the host), or none when it ran through.
inline std::optional<sim::HostException> PowerUpError(EngineRig& rig) {
    try {
        rig.PowerUp();
    } catch (const sim::HostException& e) {
        return e;
    }
    return std::nullopt;
}

// The scheme parameters the engine gives a scheme, for a test that builds a
// scheme of its own in place of the engine's.
inline BB_SCHEME_PARAMS SchemeParamsOf(EngineRig& rig) {
    const StdNand& e = *rig.engine;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = e.m_DevBlocks;
    p.image_blocks = e.m_ImageBlocks;
    p.pages_per_blk = e.m_PagesPerBlk;
    p.blk_bad_max = e.m_BlkBadMax;
    p.page_size = e.m_PageSize;
    p.spare_size = e.m_SpareSize;
    p.flashapi_p = &rig.host;
    p.dev_word_bits = e.m_DataWidth;
    return p;
}

}  // namespace test
