/*
 * Replaces the global allocation functions so that heap requests can be measured and bounded
 * through counters shared by the whole program. Constructing a probe clears the counts and sets
 * the limit; destroying it sets the limit to 0, which turns the checks off. The array and nothrow
 * forms go through the plain operator new, so the counting happens in one place.
 */
#include "support/alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_PROBE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOC_PROBE_UNDER_ASAN 1
#endif
#endif

namespace {
std::atomic<std::size_t> g_limit{0};  // 0: no probe armed
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_refused{0};
}  // namespace

namespace test {

AllocProbe::AllocProbe(std::size_t limit) {
    g_largest = 0;
    g_refused = 0;
    // Stored last, because a nonzero limit is what starts the counting; a limit of 0 arms nothing.
    g_limit = limit;
}

AllocProbe::~AllocProbe() { g_limit = 0; }

bool AllocProbe::Available() {
#ifdef ALLOC_PROBE_UNDER_ASAN
    return false;
#else
    return true;
#endif
}

std::size_t AllocProbe::Largest() const { return g_largest; }
std::size_t AllocProbe::Refused() const { return g_refused; }

}  // namespace test

#ifndef ALLOC_PROBE_UNDER_ASAN

void* operator new(std::size_t n) {
    if (const std::size_t limit = g_limit.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once another thread has recorded n or
        // more. Refused sizes count too.
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
        if (n > limit) {
            ++g_refused;
            throw std::bad_alloc();
        }
    }
    for (;;) {
        // malloc(0) may return null, which would look like exhaustion.
        if (void* p = std::malloc(n ? n : 1)) return p;
        const std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        // A handler that returns may have freed memory, so malloc is tried again.
        h();
    }
}

void* operator new[](std::size_t n) { return ::operator new(n); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
