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
uint8_t Region::Read8(uint32_t off) { Fault("8-bit read", off); }
void Region::Write8(uint32_t off, uint8_t) { Fault("8-bit write", off); }
uint16_t Region::Read16(uint32_t off) { Fault("16-bit read", off); }
void Region::Write16(uint32_t off, uint16_t) { Fault("16-bit write", off); }
uint32_t Region::Read32(uint32_t off) { Fault("32-bit read", off); }
void Region::Write32(uint32_t off, uint32_t) { Fault("32-bit write", off); }

void Bus::Map(uint32_t base, uint32_t size, Region* region, uint32_t access_ns) {
    Unmap(region);
    region->m_base = base;
    m_map.push_back({base, size, region, access_ns});
    m_hot = Entry{0, 0, nullptr, 0};
}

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

uint32_t SprRead(uint32_t spr) {
    if (spr == SPR_IMMR) return g_bus.immr;
    char text[64];
    std::snprintf(text, sizeof text, "bus fault: read of unknown SPR %u", spr);
    throw BusFault(text, spr);
}
uint32_t PvrRead() { return g_bus.pvr; }
uint32_t InterruptsDisable() {
    uint32_t old = g_bus.msr;
    g_bus.msr &= ~0x8000u;
    ++g_bus.interrupts_disabled;
    return old;
}
void InterruptsRestore(uint32_t msr) { g_bus.msr = msr; }
void Spin(uint32_t n) { sim::Clock::Advance(uint64_t(n) * g_bus.spin_ns); }

}  // namespace hw
