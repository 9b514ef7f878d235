// A bound on the heap requests made while a probe is armed: every request of
// operator new (new, new[], std::vector, std::string) is measured, and one
// above the limit is refused with std::bad_alloc instead of being made, so
// that a size taken from an unchecked setting shows in the test instead of
// exhausting the machine.
//
//   test::AllocProbe probe(1 << 20);
//   ... the code under test ...
//   EXPECT_EQ(probe.Refused(), 0u);
//
// Under AddressSanitizer the sanitizer's own operator new stays in place (it
// matches every delete to its new); there the probe measures nothing and
// Available() is false.
#pragma once
#include <cstddef>

namespace test {

class AllocProbe {
  public:
    explicit AllocProbe(std::size_t limit);
    ~AllocProbe();
    AllocProbe(const AllocProbe&) = delete;
    AllocProbe& operator=(const AllocProbe&) = delete;

    static bool Available();
    // The largest request while armed, and the requests above the limit.
    std::size_t Largest() const;
    std::size_t Refused() const;
};

}  // namespace test
