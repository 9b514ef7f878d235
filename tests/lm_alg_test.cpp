/*
 * Drives the module's algorithm process through its signals: signal 3 carries the host pointer and
 * is answered with an algorithm, signal 4 destroys that algorithm. The Handshake fixture swaps the
 * factory that makes the algorithm, and the tests judge the result by the returned pointer, the
 * creation and destruction counters and the debug lines. Each test calls Use before it builds a
 * sim::Module, so that the factory and the cleared records are in place when the module's
 * processes start.
 */
#include "lm_alg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "include/FlashAlg64.h"
#include "ose/ose_sim.h"

namespace {

// Whole lines are compared, so the spacing counts: kUnknown has one space after the colon, the
// other three have two.
const std::string kReceived = "LmAlgInit():  Received ptr to ProgAPI\n";
const std::string kSent = "LmAlgInit():  Sent ptr to KXAlgorithm.\n";
const std::string kUnknown = "LmAlgInit(): Received unknown signal\n";
const std::string kNoAlg = "LmAlgInit():  Unable to create algorithm.\n";

// Counted by TestAlgorithm's constructor and destructor; the tests read them after signal 4 has
// been answered.
int g_created = 0;
int g_destroyed = 0;
// Static, since TestAlgorithm hands its address to the base class. Its dev_code of zero also tells
// the test algorithm from the real device definition.
DEVPARMS g_parms{};

// What the device definition will build: a FlashAlg64 with every default.
class TestAlgorithm : public FlashAlg64 {
public:
    TestAlgorithm() : FlashAlg64(&g_parms, nullptr, nullptr) {
        m_algo_type = AlgorithmTypes::ALGO_TYPE_FLASH64;
        ++g_created;
    }
    ~TestAlgorithm() override { ++g_destroyed; }
};

KXAlgorithm* MakeTestAlgorithm() { return new TestAlgorithm; }
KXAlgorithm* MakeNothing() { return nullptr; }

// Runs the module with the given factory for one test and puts everything back.
class Handshake : public ::testing::Test {
protected:
    // Clears what an earlier test left behind, since the counters and the debug lines are global.
    void Use(AlgoFactory f) {
        LmAlgSetFactory(f);
        g_created = g_destroyed = 0;
        ose::clear_debug();
    }
    // Runs after the test body, when the local Module is already gone, and before the host member
    // is destroyed, so LM_Phapi is not left pointing at a dead host.
    void TearDown() override {
        LmAlgSetFactory(nullptr);
        LM_Phapi::LMRegisterAPI(nullptr);
        LM_Phapi::m_initialized = false;
    }
    // The debug lines of the handshake, without those of the algorithm's base.
    static std::vector<std::string> Lines() {
        std::vector<std::string> out;
        // rfind with position 0 can match at the start alone, which makes it a prefix test. The
        // order of the lines is kept.
        for (auto& l : ose::debug_lines())
            if (l.rfind("LmAlgInit()", 0) == 0) out.push_back(l);
        return out;
    }
    // Waits for an answer of the given number from the module.
    static bool Answer(ose::SIGSELECT no, uint32_t ms = 2000) {
        // An OSE selection starts with the count of numbers that follow. Signals of other numbers
        // stay queued.
        const ose::SIGSELECT sel[] = {1, no};
        ose::SIGNAL* s = ose::receive_w_tmo(ms, sel);
        if (!s) return false;
        // The receiver owns the buffer and has to free it.
        ose::free_buf(&s);
        return true;
    }
    sim::SimHost host;
};

TEST_F(Handshake, HostGetsAnAlgorithmWhoseDefaultsReportNotSupported) {
    Use(MakeTestAlgorithm);
    sim::Module module;
    KXAlgorithm* alg = module.Handshake(&host);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
    EXPECT_EQ(alg->m_prog_api, &host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);  // a flash algorithm registers its host
    auto* flash = dynamic_cast<FlashAlg*>(alg);
    ASSERT_NE(flash, nullptr);
    // Erase has to leave through the exception; a plain return is reported as a failure. File and
    // line are compared literally with what the default method raises.
    try {
        flash->Erase();
        ADD_FAILURE() << "Erase returned";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, ERR_NOT_SUPPORTED);
        EXPECT_EQ(e.file, "include\\FlashAlg64");
        EXPECT_EQ(e.line, 53);
    }
    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{kReceived, kSent}));
}

TEST_F(Handshake, TwoSignalsFourAreBothAnsweredAndDestroyOnce) {
    Use(MakeTestAlgorithm);
    sim::Module module;
    ASSERT_NE(module.Handshake(&host), nullptr);
    EXPECT_TRUE(module.Destroy());
    // The second signal 4 is answered as well, but a repeated delete would take g_destroyed to 2.
    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(Handshake, ASecondSignalThreeIsUnknownAndNotAnswered) {
    Use(MakeTestAlgorithm);
    sim::Module module;
    ASSERT_NE(module.Handshake(&host), nullptr);
    // No answer comes, so this call lasts its full 100 ms.
    EXPECT_EQ(module.Handshake(&host, 100), nullptr);
    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(Lines(), (std::vector<std::string>{kReceived, kSent, kUnknown}));
}

TEST_F(Handshake, AForeignSignalBeforeTheHandshakeWaitsAndIsReportedAfter) {
    Use(MakeTestAlgorithm);
    sim::Module module;
    module.SendRaw(7);
    module.SendRaw(200, 4);
    ASSERT_NE(module.Handshake(&host), nullptr);
    // Its answer also proves that signals 7 and 200 have been handled, so both kUnknown lines are
    // there to compare.
    EXPECT_TRUE(module.Destroy());  // served after the queued ones
    EXPECT_EQ(Lines(), (std::vector<std::string>{kReceived, kSent, kUnknown, kUnknown}));
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(Handshake, SignalFourBeforeThreeWaitsForTheHandshake) {
    // Only signal 3 is taken until the handshake is done; the early signal 4
    // is then served: the algorithm is destroyed and the 4 answered.
    Use(MakeTestAlgorithm);
    sim::Module module;
    module.SendRaw(SIG_ALG_DESTROY, 4);
    ASSERT_NE(module.Handshake(&host), nullptr);
    // Waiting for the answer to the early signal 4 makes sure that the destruction is over before
    // the counter is read.
    EXPECT_TRUE(Answer(SIG_ALG_DESTROY));
    EXPECT_EQ(g_destroyed, 1);
    // After destruction a signal 3 is unknown, and a signal 4 still answered.
    EXPECT_EQ(module.Handshake(&host, 100), nullptr);
    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{kReceived, kSent, kUnknown}));
}

TEST_F(Handshake, ASignalThreeTooShortForThePointerIsReportedNotTaken) {
    Use(MakeTestAlgorithm);
    sim::Module module;
    // Four bytes hold the signal number but no pointer. The number is the awaited one, so the
    // signal is taken at once and kUnknown comes before kReceived, unlike the foreign signals
    // above, which wait.
    module.SendRaw(SIG_ALG_PTR, 4);
    KXAlgorithm* alg = module.Handshake(&host);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->m_prog_api, &host);
    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(Lines(), (std::vector<std::string>{kUnknown, kReceived, kSent}));
}

TEST_F(Handshake, NoAlgorithmMeansSignalThreeIsNeverAnswered) {
    Use(MakeNothing);
    sim::Module module;
    EXPECT_EQ(module.Handshake(&host, 200), nullptr);
    EXPECT_TRUE(module.Destroy());  // signal 4 is still served
    // The host's signal 3 ends up as an unknown one, since there is no algorithm to hand out.
    EXPECT_EQ(Lines(), (std::vector<std::string>{kNoAlg, kUnknown}));
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
}

TEST_F(Handshake, TheDefaultFactoryIsTheDeviceDefinition) {
    // A null factory selects the default one.
    Use(nullptr);
    sim::Module module;
    KXAlgorithm* alg = module.Handshake(&host);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->GetDevParms()->dev_code, 2068u);
    EXPECT_TRUE(module.Destroy());
    // Destroying the real algorithm has to give back its aligned buffers too.
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0u);
}

TEST_F(Handshake, NoSignalBufferIsLeft) {
    Use(MakeTestAlgorithm);
    const size_t before = ose::live_buffers();
    {
        sim::Module module;
        module.SendRaw(9);
        ASSERT_NE(module.Handshake(&host), nullptr);
        EXPECT_TRUE(module.Destroy());
    }
    EXPECT_EQ(ose::live_buffers(), before);
}

}  // namespace
