// The boot header of the JVH-style boot blocks: 32-bit fields, least
// significant byte first, in the data bytes of a page made of sectors of 512
// data bytes each followed by spare bytes (16 for 528-byte sectors, 26 for
// 538-byte sectors). Header offset x lies at page offset x below 512 and at
// x + spare bytes above.
//
//   0   signature B1 B1 0D 40
//   52  start block
//   68  bad-block count
//   72 + 48n, n = 0..15: record n; its tag at + 28 (255 = left alone), its
//   block at + 32
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"
#include "include/byteorder.h"

namespace jvh {

constexpr uint32_t kSpare528 = 16;
constexpr uint32_t kSpare538 = 26;

constexpr uint32_t kSignature = 0;
constexpr uint32_t kStartBlock = 52;
constexpr uint32_t kBadBlockCount = 68;
constexpr uint32_t kRecords = 16;
constexpr uint32_t RecordTag(uint32_t n) { return 72 + 48 * n + 28; }
constexpr uint32_t RecordBlock(uint32_t n) { return 72 + 48 * n + 32; }
constexpr uint8_t kSignatureBytes[4] = {0xB1, 0xB1, 0x0D, 0x40};

// The header's fields over a page (or a copy of its first sectors).
class Header {
  public:
    Header(uint8_t* page, uint32_t spare) : m_page(page), m_spare(spare) {}
    uint32_t At(uint32_t offset) const { return offset < 512 ? offset : offset + m_spare; }
    uint32_t Get(uint32_t offset) const { return le32(m_page + At(offset)); }
    void Set(uint32_t offset, uint32_t v) { put_le32(m_page + At(offset), v); }

  private:
    uint8_t* m_page;
    uint32_t m_spare;
};

// The per-socket page buffers of the boot-block schemes, in host memory: each
// missing one taken (no memory: 553 with the scheme's text), all given back.
inline void PageBuffersTake(BadBlockMgr& m, uint8_t* (&bufs)[4], uint32_t bytes, uint16_t line,
                            const char* file, const char* no_memory) {
    for (uint8_t*& buf : bufs) {
        if (buf) continue;
        buf = static_cast<uint8_t*>(m.HostMemAlloc(bytes));
        if (buf == nullptr) m.Throw(ERR_ALG_GENERAL, line, file, no_memory);
    }
}
inline void PageBuffersGiveBack(BadBlockMgr& m, uint8_t* (&bufs)[4]) {
    for (uint8_t*& buf : bufs) {
        m.HostMemFree(buf);
        buf = nullptr;
    }
}

}  // namespace jvh
