// The one simulated clock, in nanoseconds. Register accesses, spins, delays and
// host waits advance it; device busy times are measured against it.
#pragma once
#include <atomic>
#include <cstdint>

namespace sim {

class Clock {
  public:
    static uint64_t Now() { return s_ns.load(std::memory_order_relaxed); }
    // Only the host's thread moves the clock (register accesses, spins, waits),
    // so a plain load and store is enough; an atomic add on every register
    // access would cost a third of the simulation's time.
    static void Advance(uint64_t ns) {
        s_ns.store(s_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
    }
    static void Reset() { s_ns.store(0, std::memory_order_relaxed); }

  private:
    static inline std::atomic<uint64_t> s_ns{0};
};

}  // namespace sim
