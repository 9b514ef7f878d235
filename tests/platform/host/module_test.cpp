/*
 * Tests ParseConfigBlock on small hand-made blocks, and the starting and ending of the two
 * processes that sim::Module runs. The module tests install a factory that returns no algorithm
 * and restore the default once the module's scope has closed, so the processes have ended before
 * the factory changes.
 */
#include "host/module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "byteorder.h"
#include "lm_alg.h"
#include "ose/ose_sim.h"

namespace {

// The header takes area and len as given, without regard to the text, so a case can make them
// disagree. The copy is capped at the area, and the rest stays zero.
std::vector<unsigned char> Block(uint32_t magic, uint32_t area, uint32_t len, const char* text) {
    std::vector<unsigned char> b(0x44 + area, 0);
    put_be32(b.data(), magic);
    put_be32(b.data() + 4, area);
    put_be32(b.data() + 8, len);
    std::memcpy(b.data() + 0x44, text, std::min<size_t>(std::strlen(text), area));
    return b;
}

TEST(ParseConfigBlock, ReadsKeyValueLines) {
    // The three lines are 19 characters, so a length of 20 also takes in one zero byte of fill;
    // neither that nor the line without '=' may yield a key.
    auto b = Block(0x2BAD4ADA, 64, 20, "A=1\nB=two\nnoequals\n");
    auto keys = sim::ParseConfigBlock(b.data(), b.size());
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys["A"], "1");
    EXPECT_EQ(keys["B"], "two");
}

TEST(ParseConfigBlock, RefusesAForeignOrInconsistentBlock) {
    const struct {
        const char* name;
        std::vector<unsigned char> block;
        size_t size;
    } cases[] = {
        {"wrong magic", Block(0x12345678, 64, 4, "A=1\n"), 0},
        {"text longer than its area", Block(0x2BAD4ADA, 8, 9, "A=1\n"), 0},
        {"area past the block", Block(0x2BAD4ADA, 64, 4, "A=1\n"), 0x44 + 10},
        {"shorter than the header", Block(0x2BAD4ADA, 64, 4, "A=1\n"), 0x20},
    };
    for (const auto& c : cases) {
        // A size of 0 stands for the whole block; 0x44 + 10 presents just 10 bytes of a 64-byte
        // area.
        const size_t size = c.size ? c.size : c.block.size();
        EXPECT_TRUE(sim::ParseConfigBlock(c.block.data(), size).empty()) << c.name;
    }
}

KXAlgorithm* NoAlgorithm() { return nullptr; }

TEST(Module, StartsBothProcessesAndEndsThem) {
    LmAlgSetFactory(NoAlgorithm);
    {
        sim::Module module;
        EXPECT_NE(module.main_pid(), 0u);
        EXPECT_NE(module.alg_pid(), 0u);
        EXPECT_EQ(ose::hunt("9A07E64B"), module.main_pid());  // named by the block
        EXPECT_EQ(ose::hunt("lm_alg_main"), module.alg_pid());
    }
    // hunt gives 0 for a name that no process has any more.
    EXPECT_EQ(ose::hunt("9A07E64B"), 0u);
    EXPECT_EQ(ose::hunt("lm_alg_main"), 0u);
    LmAlgSetFactory(nullptr);
}

TEST(Module, SignalTwoFiftyTwoEndsTheMainProcessOnly) {
    LmAlgSetFactory(NoAlgorithm);
    {
        sim::Module module;
        EXPECT_TRUE(ose::running(module.main_pid()));
        // Queued ahead of the ending signal, so the process has to get past an unrelated number
        // first.
        ose::SIGNAL* other = ose::alloc(4, 251);
        ose::send(&other, module.main_pid());
        ose::SIGNAL* end = ose::alloc(4, SIG_LM_END);
        ose::send(&end, module.main_pid());
        bool ended = false;
        // Sending does not wait for the process to end, so its state is polled, up to 2000 times
        // with 1 ms between.
        for (int i = 0; i < 2000 && !ended; ++i) {
            ended = !ose::running(module.main_pid());
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(ose::running(module.alg_pid()));  // it keeps serving
    }
    LmAlgSetFactory(nullptr);
}

TEST(Module, HandshakeWithoutAnAnswerTimesOut) {
    LmAlgSetFactory(NoAlgorithm);
    {
        sim::Module module;
        EXPECT_EQ(module.Handshake(nullptr, 50), nullptr);
    }
    LmAlgSetFactory(nullptr);
}

}  // namespace
