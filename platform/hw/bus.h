// The address decoder behind the hw:: seam. Each simulated part maps a region;
// an access nothing decodes is a BusFault, so a test sees it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace hw {

struct BusFault : std::runtime_error {
    BusFault(const std::string& what, uint32_t a) : std::runtime_error(what), addr(a) {}
    uint32_t addr;
};

// A decoded region. Offsets are relative to the region's base. The defaults
// fault, so a region answers only the widths it really has.
class Region {
  public:
    virtual ~Region() = default;
    virtual uint8_t Read8(uint32_t off);
    virtual void Write8(uint32_t off, uint8_t v);
    virtual uint16_t Read16(uint32_t off);
    virtual void Write16(uint32_t off, uint16_t v);
    virtual uint32_t Read32(uint32_t off);
    virtual void Write32(uint32_t off, uint32_t v);

    // The repeated accesses of the seam (hw.h), at offsets in this region.
    // The bus has counted and timed the first access of each call already;
    // the region counts and times the rest (Tick), so every access costs what
    // a single one does. These defaults make the single accesses in order; a
    // region overrides them where it can do the same work in bulk.
    virtual void Write16Rep(uint32_t off, const uint16_t* v, uint32_t n, uint32_t ns);
    virtual uint32_t Read16Rep(uint32_t off, uint16_t* out, uint32_t n, uint16_t stop,
                               uint32_t ns);
    virtual uint32_t WriteReadRep16(uint32_t woff, const uint16_t* v, uint32_t roff, uint32_t n,
                                    uint16_t stop, uint16_t& ored, uint32_t ns);
    virtual void Write32Block(uint32_t off, const uint32_t* v, uint32_t n, uint32_t ns);
    virtual uint32_t Poll16(uint32_t off, uint16_t mask, uint16_t want, uint32_t max_reads,
                            uint32_t spin, uint16_t& last, uint32_t ns);
    virtual uint32_t Poll32(uint32_t off, uint32_t mask, uint32_t want, uint32_t max_reads,
                            uint32_t& last, uint32_t ns);

  protected:
    [[noreturn]] void Fault(const char* what, uint32_t off) const;
    // n more accesses of ns each: counted on the bus and added to the clock.
    static void Tick(uint32_t ns, uint64_t n = 1);
    uint32_t m_base = 0;
    friend class Bus;
};

class Bus {
  public:
    // Maps [base, base + size) to the region; each access costs access_ns of
    // simulated time.
    void Map(uint32_t base, uint32_t size, Region* region, uint32_t access_ns);
    void Unmap(Region* region);
    void Clear();

    struct Entry {
        uint32_t base, size;
        Region* region;
        uint32_t access_ns;
    };
    // Every register access goes through here: the region the last access
    // hit is tried first, inline.
    const Entry& Decode(uint32_t addr, const char* what) {
        ++accesses;
        if (addr - m_hot.base < m_hot.size) {
            sim::Clock::Advance(m_hot.access_ns);
            return m_hot;
        }
        return DecodeMiss(addr, what);
    }

    // CPU state behind the hooks.
    uint32_t immr = 0xFA200000;
    uint32_t pvr = 0x00500000;  // an MPC860-class core
    uint32_t msr = 0x00009032;  // EE set
    uint32_t spin_ns = 60;
    uint64_t accesses = 0;
    uint32_t interrupts_disabled = 0;  // how often EE was cleared

  private:
    const Entry& DecodeMiss(uint32_t addr, const char* what);
    std::vector<Entry> m_map;
    // A copy of the entry the last access hit (size 0: none); cleared
    // whenever m_map changes.
    Entry m_hot{0, 0, nullptr, 0};
};

Bus& bus();

// Plain register memory, big-endian like the target bus: a 32-bit register at
// offset o read 16 bits wide at o gives its upper half.
class RamRegion : public Region {
  public:
    explicit RamRegion(uint32_t size) : m_mem(size, 0) {}
    uint8_t Read8(uint32_t off) override;
    void Write8(uint32_t off, uint8_t v) override;
    uint16_t Read16(uint32_t off) override;
    void Write16(uint32_t off, uint16_t v) override;
    uint32_t Read32(uint32_t off) override;
    void Write32(uint32_t off, uint32_t v) override;
    std::vector<uint8_t>& mem() { return m_mem; }

  private:
    void Check(uint32_t off, uint32_t width) const;
    std::vector<uint8_t> m_mem;
};

}  // namespace hw
