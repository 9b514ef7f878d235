#include "KXAlgorithm.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "include/FlashAlg64.h"
#include "ose/ose_sim.h"
#include "support/phapi_board.h"

namespace {

DEVPARMS TestParms() {
    DEVPARMS p{};
    p.supply1 = 330;
    p.supply2 = 800;
    p.supply3 = 300;
    p.num_sectors = 7;
    return p;
}

TEST(KXAlgorithm, ConstructorsSetTypesClearPortsAndSaySo) {
    DEVPARMS parms = TestParms();
    DEVPINS pins[1] = {};
    ose::clear_debug();
    KXAlgorithm basic(&parms, pins);
    EXPECT_EQ(basic.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_BASIC);
    EXPECT_EQ(basic.APITypeGet(), PROG_API_BASIC);
    EXPECT_EQ(basic.GetDevParms(), &parms);
    EXPECT_EQ(basic.GetDevPins(), pins);
    EXPECT_EQ(basic.m_prog_api, nullptr);
    for (uint32_t a : basic.m_hw_addr) EXPECT_EQ(a, 0u);

    KXAlgorithm flash(&parms, pins, AlgorithmTypes::ALGO_TYPE_FLASH64, PROG_API_FLASH);
    EXPECT_EQ(flash.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
    EXPECT_EQ(flash.APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(ose::debug_lines(),
              (std::vector<std::string>{"KXAlgorithm Constructed\n", "KXAlgorithm Constructed\n"}));
}

TEST(KXAlgorithm, ProgApiPtrSetRegistersOnlyAFlashHost) {
    test::PhapiBoard board(1, 3, false);
    DEVPARMS parms = TestParms();
    KXAlgorithm basic(&parms, nullptr);
    basic.ProgApiPtrSet(&board.host);
    EXPECT_EQ(basic.m_prog_api, &board.host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);

    KXAlgorithm flash(&parms, nullptr, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_FLASH);
    flash.ProgApiPtrSet(&board.host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &board.host);
}

TEST(KXAlgorithm, InitializeCachesThePortsOnce) {
    sim::SimHost host;
    DEVPARMS parms = TestParms();
    KXAlgorithm alg(&parms, nullptr);
    alg.ProgApiPtrSet(&host);
    ose::clear_debug();
    alg.Initialize();
    const uint32_t skt = hw::addr::kSocketPort, gang = hw::addr::kGangData;
    const uint32_t want[8] = {skt, gang, skt, gang, skt, gang, hw::addr::kGangCompare,
                              hw::addr::kAuxMask};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(alg.m_hw_addr[i], want[i]) << i;
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"SktBaseAddrGet", "GangSktBaseAddrGet",
                                                      "GangCompareAddrGet", "AuxBaseAddrGet"}));
    EXPECT_EQ(ose::debug_lines(), std::vector<std::string>{"KXAlgorithm Initialized\n"});
}

TEST(KXAlgorithm, InitializeWithoutAHostDoesNothing) {
    DEVPARMS parms = TestParms();
    KXAlgorithm alg(&parms, nullptr);
    ose::clear_debug();
    alg.Initialize();
    for (uint32_t a : alg.m_hw_addr) EXPECT_EQ(a, 0u);
    EXPECT_TRUE(ose::debug_lines().empty());
}

TEST(KXAlgorithm, PowerUpAndDownSwitchTheThreeSupplies) {
    sim::SimHost host;
    DEVPARMS parms = TestParms();
    KXAlgorithm alg(&parms, nullptr);
    alg.ProgApiPtrSet(&host);
    alg.PowerUp();
    EXPECT_EQ(host.SupplyLevel(1), 330);
    EXPECT_EQ(host.SupplyLevel(3), 300);
    alg.PowerDown();
    EXPECT_EQ(host.Calls(),
              (std::vector<std::string>{"Supply1Set(330,1)", "Supply2Set(800,1)",
                                        "Supply3Set(300,1)", "Supply1Set(0,1)", "Supply2Set(0,1)",
                                        "Supply3Set(0,1)"}));
}

// ---- AlgorithmDestruct ------------------------------------------------------

int g_destroyed = 0;
int g_deleted = 0;

// A FlashAlg64 whose type word is chosen by the test; it counts how it ends.
class Probe : public FlashAlg64 {
public:
    Probe(uint32_t type, bool mask_pool_bit)
        : FlashAlg64(&s_parms, nullptr, nullptr), m_mask(mask_pool_bit) {
        m_algo_type = type;
    }
    ~Probe() override { ++g_destroyed; }
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override {
        return AlgorithmTypes::ALGO_TYPE_E(m_mask ? m_algo_type & ~ALGO_TYPE_IN_POOL
                                                  : m_algo_type);
    }
    static void operator delete(void* p) {
        ++g_deleted;
        ::operator delete(p);
    }
    static inline DEVPARMS s_parms{};
    bool m_mask;
};

// A plain KXAlgorithm with a type of its own.
class Plain : public KXAlgorithm {
public:
    explicit Plain(uint32_t type) : KXAlgorithm(&s_parms, nullptr) { m_algo_type = type; }
    ~Plain() override { ++g_destroyed; }
    static inline DEVPARMS s_parms{};
};

TEST(KXAlgorithm, AlgorithmDestructOfAPoolObjectReleasesItsBlock) {
    test::PhapiBoard board;
    void* mem = LM_Phapi::AlignedBufGet(sizeof(Probe));
    auto* alg = new (mem) Probe(AlgorithmTypes::ALGO_TYPE_FLASH64 | ALGO_TYPE_IN_POOL, true);
    g_destroyed = g_deleted = 0;
    ose::clear_debug();
    KXAlgorithm::AlgorithmDestruct(static_cast<KXAlgorithm*>(alg));
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
    EXPECT_EQ(ose::debug_lines(),
              std::vector<std::string>{"KXAlg Destruct: manual delete from LM_Phapi buffer\n"});
}

TEST(KXAlgorithm, AlgorithmDestructOfAHeapObjectDeletesIt) {
    test::PhapiBoard board;
    void* other = LM_Phapi::AlignedBufGet(8);
    for (uint32_t type : {5u, 8u, 9u, 6u}) {
        g_destroyed = g_deleted = 0;
        KXAlgorithm::AlgorithmDestruct(new Probe(type, false));
        EXPECT_EQ(g_destroyed, 1) << type;
        EXPECT_EQ(g_deleted, 1) << type;
    }
    // Type 6 is always deleted, even with the pool bit.
    g_destroyed = g_deleted = 0;
    KXAlgorithm::AlgorithmDestruct(new Probe(6 | ALGO_TYPE_IN_POOL, true));
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1u);  // the pool was not touched
    LM_Phapi::AlignedBufFree(other);
}

TEST(KXAlgorithm, AlgorithmDestructLeavesOtherTypesAlone) {
    KXAlgorithm::AlgorithmDestruct(nullptr);
    g_destroyed = g_deleted = 0;
    // Basic and plain flash algorithms, and an unmasked pool bit.
    Plain basic(AlgorithmTypes::ALGO_TYPE_BASIC), flash(AlgorithmTypes::ALGO_TYPE_FLASH);
    KXAlgorithm::AlgorithmDestruct(&basic);
    KXAlgorithm::AlgorithmDestruct(&flash);
    Probe unmasked(AlgorithmTypes::ALGO_TYPE_FLASH64 | ALGO_TYPE_IN_POOL, false);
    KXAlgorithm::AlgorithmDestruct(&unmasked);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(g_deleted, 0);
}

TEST(KXAlgorithm, AlgorithmDestructOfTypes3And4UsesTheDeletingDestructor) {
    for (uint32_t type : {3u, 4u}) {
        g_destroyed = 0;
        KXAlgorithm::AlgorithmDestruct(new Plain(type));
        EXPECT_EQ(g_destroyed, 1) << type;
    }
}

}  // namespace
