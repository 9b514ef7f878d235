/*
 * Turns a plain bus address into a call on the simulated part mapped there, charging simulated
 * time for the access. The free functions at the end decode the address through the single global
 * bus, which counts the access and advances the clock, then pass the region an offset from its
 * base. Repeated accesses and polls are decoded once; the region then charges for each further
 * access through Tick. The parts must be mapped before use, because an address that no entry
 * covers throws BusFault. The bus also holds the CPU state that the register, interrupt and spin
 * hooks read and change.
 */
#include "bus.h"

#include <cstdio>

#include "byteorder.h"
#include "hw.h"
#include "sim/clock.h"

namespace hw {

void Region::Fault(const char* what, uint32_t off) const {
    char text[96];
    std::snprintf(text, sizeof text, "bus fault: %s at 0x%08X", what, m_base + off);
    throw BusFault(text, m_base + off);
}
// Fault never returns, so the reading defaults need no return value.
uint8_t Region::Read8(uint32_t off) { Fault("8-bit read", off); }
void Region::Write8(uint32_t off, uint8_t) { Fault("8-bit write", off); }
uint16_t Region::Read16(uint32_t off) { Fault("16-bit read", off); }
void Region::Write16(uint32_t off, uint16_t) { Fault("16-bit write", off); }
uint32_t Region::Read32(uint32_t off) { Fault("32-bit read", off); }
void Region::Write32(uint32_t off, uint32_t) { Fault("32-bit write", off); }

// Must charge just as Decode does, one count and one access time per access; otherwise a run in
// bulk and the same run made singly would end at different clock values.
void Region::Tick(uint32_t ns, uint64_t n) {
    bus().accesses += n;
    sim::Clock::Advance(uint64_t(ns) * n);
}

void Region::Write16Rep(uint32_t off, const uint16_t* v, uint32_t n, uint32_t ns) {
    for (uint32_t i = 0; i < n; ++i) {
        // The first access was paid for in Decode, so charging starts with the second.
        if (i) Tick(ns);
        Write16(off, v[i]);
    }
}

// Returns the number of reads made, including the one that hit a stop bit. With stop 0 the run
// always goes to n.
uint32_t Region::Read16Rep(uint32_t off, uint16_t* out, uint32_t n, uint16_t stop,
                           uint32_t ns) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i) Tick(ns);
        out[i] = Read16(off);
        if (out[i] & stop) return i + 1;
    }
    return n;
}

// Each pair is two accesses, so three full pairs cost five ticks here plus the one from Decode.
// The answers are ORed into ored without clearing it first; the caller sets its starting value.
uint32_t Region::WriteReadRep16(uint32_t woff, const uint16_t* v, uint32_t roff, uint32_t n,
                                uint16_t stop, uint16_t& ored, uint32_t ns) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i) Tick(ns);
        Write16(woff, v[i]);
        Tick(ns);
        const uint16_t r = Read16(roff);
        ored = uint16_t(ored | r);
        if (r & stop) return i + 1;
    }
    return n;
}

void Region::Write32Block(uint32_t off, const uint32_t* v, uint32_t n, uint32_t ns) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i) Tick(ns);
        Write32(off + 4 * i, v[i]);
    }
}

// A match on the final read and a poll that gives up both return max_reads, so the caller must
// test last to tell them apart. The spin follows each failed read, the final one included.
uint32_t Region::Poll16(uint32_t off, uint16_t mask, uint16_t want, uint32_t max_reads,
                        uint32_t spin, uint16_t& last, uint32_t ns) {
    for (uint32_t i = 0; i < max_reads; ++i) {
        if (i) Tick(ns);
        last = Read16(off);
        if ((last & mask) == want) return i + 1;
        hw::Spin(spin);
    }
    return max_reads;
}

uint32_t Region::Poll32(uint32_t off, uint32_t mask, uint32_t want, uint32_t max_reads,
                        uint32_t& last, uint32_t ns) {
    for (uint32_t i = 0; i < max_reads; ++i) {
        if (i) Tick(ns);
        last = Read32(off);
        if ((last & mask) == want) return i + 1;
    }
    return max_reads;
}

// Unmapping first keeps a region to one entry, which matters because it has a single m_base for
// its fault messages. Ranges should not overlap: the last entry hit is tried before the map order.
void Bus::Map(uint32_t base, uint32_t size, Region* region, uint32_t access_ns) {
    Unmap(region);
    region->m_base = base;
    m_map.push_back({base, size, region, access_ns});
    m_hot = Entry{0, 0, nullptr, 0};
}

// A region that is not mapped is ignored. Dropping the hot entry is essential, since it is a copy
// and would keep decoding to the removed region.
void Bus::Unmap(Region* region) {
    for (size_t i = 0; i < m_map.size(); ++i) {
        if (m_map[i].region == region) {
            m_map.erase(m_map.begin() + long(i));
            break;
        }
    }
    m_hot = Entry{0, 0, nullptr, 0};
}

void Bus::Clear() {
    m_map.clear();
    m_hot = Entry{0, 0, nullptr, 0};
}

const Bus::Entry& Bus::DecodeMiss(uint32_t addr, const char* what) {
    for (const Entry& e : m_map) {
        // The unsigned subtraction tests both ends at once. With base 0xFA400000 and size 0x20000,
        // address 0xFA20099C wraps to 0xFFE0099C, which is not below the size.
        if (addr - e.base < e.size) {
            m_hot = e;
            sim::Clock::Advance(e.access_ns);
            return e;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "bus fault: %s at 0x%08X decodes to nothing", what, addr);
    throw BusFault(text, addr);
}

namespace {
// Constant-initialised, so it is there before any static constructor runs
// and the seam below reaches it without a guard.
constinit Bus g_bus;
}  // namespace

Bus& bus() { return g_bus; }

// Alignment is relative to the region's base. In a 16-byte region a 4-byte access at 12 passes, at
// 14 it runs past the end, and at 2 it is unaligned.
void RamRegion::Check(uint32_t off, uint32_t width) const {
    if (off + width > m_mem.size() || off % width) Fault("unaligned or out of range access", off);
}
uint8_t RamRegion::Read8(uint32_t off) {
    Check(off, 1);
    return m_mem[off];
}
void RamRegion::Write8(uint32_t off, uint8_t v) {
    Check(off, 1);
    m_mem[off] = v;
}
uint16_t RamRegion::Read16(uint32_t off) {
    Check(off, 2);
    return be16(&m_mem[off]);
}
void RamRegion::Write16(uint32_t off, uint16_t v) {
    Check(off, 2);
    put_be16(&m_mem[off], v);
}
uint32_t RamRegion::Read32(uint32_t off) {
    Check(off, 4);
    return be32(&m_mem[off]);
}
void RamRegion::Write32(uint32_t off, uint32_t v) {
    Check(off, 4);
    put_be32(&m_mem[off], v);
}

// The seam the module calls.
uint8_t Read8(uint32_t a) {
    auto& e = g_bus.Decode(a, "8-bit read");
    return e.region->Read8(a - e.base);
}
void Write8(uint32_t a, uint8_t v) {
    auto& e = g_bus.Decode(a, "8-bit write");
    e.region->Write8(a - e.base, v);
}
uint16_t Read16(uint32_t a) {
    auto& e = g_bus.Decode(a, "16-bit read");
    return e.region->Read16(a - e.base);
}
void Write16(uint32_t a, uint16_t v) {
    auto& e = g_bus.Decode(a, "16-bit write");
    e.region->Write16(a - e.base, v);
}
uint32_t Read32(uint32_t a) {
    auto& e = g_bus.Decode(a, "32-bit read");
    return e.region->Read32(a - e.base);
}
void Write32(uint32_t a, uint32_t v) {
    auto& e = g_bus.Decode(a, "32-bit write");
    e.region->Write32(a - e.base, v);
}

// The repeated accesses: decoded once, the first access counted and timed
// here, the rest by the region.
void Write16Rep(uint32_t a, const uint16_t* values, uint32_t n) {
    // An empty run must leave before Decode, which would otherwise count and time an access that
    // is never made.
    if (n == 0) return;
    auto& e = g_bus.Decode(a, "16-bit write");
    e.region->Write16Rep(a - e.base, values, n, e.access_ns);
}

uint32_t Read16Rep(uint32_t a, uint16_t* out, uint32_t n, uint16_t stop) {
    if (n == 0) return 0;
    auto& e = g_bus.Decode(a, "16-bit read");
    return e.region->Read16Rep(a - e.base, out, n, stop, e.access_ns);
}

uint32_t WriteReadRep16(uint32_t waddr, const uint16_t* values, uint32_t raddr, uint32_t n,
                        uint16_t stop, uint16_t& ored) {
    ored = 0;
    if (n == 0) return 0;
    // Held by value because the single accesses below decode again and may overwrite the hot entry
    // that a reference would point to.
    const Bus::Entry e = g_bus.Decode(waddr, "16-bit write");
    if (raddr - e.base < e.size)
        return e.region->WriteReadRep16(waddr - e.base, values, raddr - e.base, n, stop, ored,
                                        e.access_ns);
    // Two regions: the single accesses.
    for (uint32_t i = 0; i < n; ++i) {
        // The first write was already decoded and charged above; going through Write16 would
        // charge it twice.
        if (i)
            Write16(waddr, values[i]);
        else
            e.region->Write16(waddr - e.base, values[0]);
        const uint16_t r = Read16(raddr);
        ored = uint16_t(ored | r);
        if (r & stop) return i + 1;
    }
    return n;
}

void Write32Block(uint32_t a, const uint32_t* values, uint32_t n) {
    if (n == 0) return;
    const Bus::Entry e = g_bus.Decode(a, "32-bit write");
    const uint32_t off = a - e.base;
    // Dividing the remaining room avoids overflow in off + 4 * n. With size 0x100 and off 0xF8
    // there is room for two words, so n = 3 takes the single accesses.
    if (off <= e.size && (e.size - off) / 4 >= n) {
        e.region->Write32Block(off, values, n, e.access_ns);
        return;
    }
    // The block runs past the region: the single accesses, each decoded.
    e.region->Write32(off, values[0]);
    for (uint32_t i = 1; i < n; ++i) Write32(a + 4 * i, values[i]);
}

uint32_t Poll16(uint32_t a, uint16_t mask, uint16_t want, uint32_t max_reads, uint32_t spin,
                uint16_t& last) {
    // Gives last a defined value even when no read is allowed.
    last = 0;
    if (max_reads == 0) return 0;
    auto& e = g_bus.Decode(a, "16-bit read");
    return e.region->Poll16(a - e.base, mask, want, max_reads, spin, last, e.access_ns);
}

uint32_t Poll32(uint32_t a, uint32_t mask, uint32_t want, uint32_t max_reads, uint32_t& last) {
    last = 0;
    if (max_reads == 0) return 0;
    auto& e = g_bus.Decode(a, "32-bit read");
    return e.region->Poll32(a - e.base, mask, want, max_reads, last, e.access_ns);
}

uint32_t SprRead(uint32_t spr) {
    if (spr == SPR_IMMR) return g_bus.immr;
    char text[64];
    std::snprintf(text, sizeof text, "bus fault: read of unknown SPR %u", spr);
    // The exception's addr field carries the SPR number here, not a bus address.
    throw BusFault(text, spr);
}
uint32_t PvrRead() { return g_bus.pvr; }
// Returns the whole previous MSR for InterruptsRestore. From 0x9032 the state becomes 0x1032; a
// nested disable then returns 0x1032, so the inner restore leaves interrupts off until the outer
// one.
uint32_t InterruptsDisable() {
    uint32_t old = g_bus.msr;
    g_bus.msr &= ~0x8000u;
    ++g_bus.interrupts_disabled;
    return old;
}
void InterruptsRestore(uint32_t msr) { g_bus.msr = msr; }
// Advances time without counting a bus access; at the default 60 ns, Spin(10) adds 600 ns. The
// product is widened to 64 bits before multiplying.
void Spin(uint32_t n) { sim::Clock::Advance(uint64_t(n) * g_bus.spin_ns); }

}  // namespace hw
