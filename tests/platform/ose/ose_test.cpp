/*
 * Checks the simulated OSE calls for signals, processes, time and debug output, with the test
 * itself acting as a process that sends and receives. A buffer has one owner at a time: alloc
 * hands it out, send gives it away, and the receiver frees it. The tests receive on the same
 * process, so each must drain what it sent to itself or the next one would find it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ose/ose_sim.h"
#include "sim/clock.h"

namespace {

// A selection starts with the count of numbers that follow; a count of 0 accepts any signal.
const ose::SIGSELECT kAny[] = {0};

void SendSelf(ose::SIGSELECT no) {
    ose::SIGNAL* s = ose::alloc(8, no);
    ose::send(&s, ose::current_process());
}

TEST(Ose, SelectiveReceiveLeavesOtherSignalsQueuedInOrder) {
    for (ose::SIGSELECT no : {5u, 7u, 9u, 7u, 11u}) SendSelf(no);
    // From 5, 7, 9, 7, 11 this takes 7, 9, 7 and leaves 5 and 11 in their order.
    const ose::SIGSELECT only7_9[] = {2, 7, 9};
    std::vector<ose::SIGSELECT> got;
    for (int i = 0; i < 3; ++i) {
        ose::SIGNAL* s = ose::receive(only7_9);
        got.push_back(s->sig_no);
        ose::free_buf(&s);
    }
    EXPECT_EQ(got, (std::vector<ose::SIGSELECT>{7, 9, 7}));
    got.clear();
    for (int i = 0; i < 2; ++i) {
        ose::SIGNAL* s = ose::receive(kAny);
        got.push_back(s->sig_no);
        ose::free_buf(&s);
    }
    EXPECT_EQ(got, (std::vector<ose::SIGSELECT>{5, 11}));
}

TEST(Ose, SignalCarriesItsNumberSizeAndSender) {
    // Counts are compared with this baseline, not with zero.
    const size_t before = ose::live_buffers();
    ose::SIGNAL* s = ose::alloc(24, 42);
    EXPECT_EQ(s->sig_no, 42u);
    EXPECT_EQ(ose::sigsize(&s), 24u);
    EXPECT_EQ(ose::live_buffers(), before + 1);
    ose::send(&s, ose::current_process());
    // Sending clears the caller's pointer, so the buffer can't be used or freed twice through it.
    EXPECT_EQ(s, nullptr);
    ose::SIGNAL* r = ose::receive(kAny);
    EXPECT_EQ(ose::sender(&r), ose::current_process());
    ose::free_buf(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(ose::live_buffers(), before);
}

TEST(Ose, ReceiveWithTimeoutGivesNullWhenNothingMatches) {
    // Queued so that the timeout below comes from the selection and not from an empty queue.
    SendSelf(3);
    const ose::SIGSELECT only4[] = {1, 4};
    EXPECT_EQ(ose::receive_w_tmo(20, only4), nullptr);
    ose::SIGNAL* s = ose::receive_w_tmo(20, kAny);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sig_no, 3u);
    ose::free_buf(&s);
}

// A process that answers every signal with its number plus 100, until 99.
void Echo() {
    for (;;) {
        ose::SIGNAL* in = ose::receive(kAny);
        // Copied out because the buffer is freed before the number is tested for 99.
        const ose::SIGSELECT no = in->sig_no;
        ose::SIGNAL* out = ose::alloc(4, no + 100);
        // The reply goes out before the buffer is freed, since sender reads it, and before the
        // stop, so 99 is still answered with 199.
        ose::send(&out, ose::sender(&in));
        ose::free_buf(&in);
        if (no == 99) ose::stop(ose::current_process());
    }
}

TEST(Ose, ProcessesExchangeSignals) {
    ose::PROCESS echo = ose::create_process("echo", Echo, 13, 4000);
    EXPECT_EQ(ose::hunt("echo"), echo);
    EXPECT_NE(echo, ose::current_process());
    ose::start(echo);
    for (ose::SIGSELECT no : {1u, 2u, 99u}) {
        ose::SIGNAL* s = ose::alloc(4, no);
        ose::send(&s, echo);
        // The time limit makes a missing reply fail the test instead of hanging it.
        ose::SIGNAL* r = ose::receive_w_tmo(2000, kAny);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sig_no, no + 100);
        EXPECT_EQ(ose::sender(&r), echo);
        ose::free_buf(&r);
    }
    // Stopped itself: it takes nothing more, and ends when killed.
    ose::kill_proc(echo);
    EXPECT_EQ(ose::hunt("echo"), 0u);
}

// Written by the waiter process and read by the test; 0 means it has not run yet.
std::atomic<ose::PROCESS> g_seen_self{0};
void WhoAmI() {
    g_seen_self = ose::current_process();
    for (;;) {  // until killed
        ose::SIGNAL* s = ose::receive(kAny);
        ose::free_buf(&s);
    }
}

TEST(Ose, KillEndsAWaitingProcess) {
    const size_t before = ose::live_buffers();
    ose::PROCESS p = ose::create_process("waiter", WhoAmI, 13, 4000);
    ose::start(p);
    // The short receives serve as a sleep that lets the waiter run, for at most 2000 rounds.
    for (int i = 0; i < 2000 && g_seen_self == 0u; ++i) ose::receive_w_tmo(1, kAny);
    EXPECT_EQ(g_seen_self.load(), p);
    ose::SIGNAL* s = ose::alloc(4, 1);
    ose::send(&s, p);
    // The signal may be received or still queued at this point; either way its buffer must be gone
    // for the final count to match.
    ose::kill_proc(p);
    EXPECT_EQ(ose::hunt("waiter"), 0u);
    s = ose::alloc(4, 2);  // to a process that is gone: the buffer is dropped
    ose::send(&s, p);
    EXPECT_EQ(ose::live_buffers(), before);
}

TEST(Ose, DelayAdvancesTheSimulatedClock) {
    const uint64_t t0 = sim::Clock::Now();
    const uint32_t us0 = ose::system_clock_us();
    ose::delay(3);
    EXPECT_EQ(sim::Clock::Now() - t0, 3000000u);
    // The unsigned 32-bit difference stays right across a wrap: from 4294966296 the counter
    // reaches 2000, and the result is still 3000.
    EXPECT_EQ(uint32_t(ose::system_clock_us() - us0), 3000u);
}

TEST(Ose, DebugOutputIsKeptAndGoesToTheSink) {
    std::vector<std::string> sunk;
    ose::set_debug_sink([&](const std::string& s) { sunk.push_back(s); });
    ose::clear_debug();
    ose::dbgprintf("line %d\n", 1);
    ose::dbgprintf("%s", "two\n");
    // The sink refers to a local vector, so it must be detached before the test returns. Later
    // output is still kept in the log.
    ose::set_debug_sink(nullptr);
    ose::dbgprintf("after\n");
    EXPECT_EQ(ose::debug_lines(), (std::vector<std::string>{"line 1\n", "two\n", "after\n"}));
    EXPECT_EQ(sunk, (std::vector<std::string>{"line 1\n", "two\n"}));
    ose::clear_debug();
    EXPECT_TRUE(ose::debug_lines().empty());
}

}  // namespace
