// What the partition schemes share: per-socket block maps and work-space
// slots in host memory, image blocks read into them, and the refusal of a
// setting that does not fit the device.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"

namespace partcommon {

constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

// A setting the layout cannot take: 553 naming the feature.
[[noreturn]] inline void OutOfRange(BadBlockMgr& m, const char* feature, uint16_t line,
                                    const char* file) {
    m.ThrowF(ERR_ALG_GENERAL, line, file, "Parameter out of range: %s", feature);
}

// A block map of entries 32-bit entries in host memory held by the scheme,
// every entry unmapped, so that a translation before the first power up
// names no block. No host memory raises 31.
inline uint32_t* MapAlloc(BadBlockMgr& m, uint32_t entries, uint16_t line, const char* file) {
    auto* map = static_cast<uint32_t*>(m.HostMemAlloc(entries * 4));
    if (map == nullptr)
        m.ThrowF(ERR_NO_MEMORY, line, file, "unable to alloc %u bytes for a block map",
                 unsigned(entries * 4));
    std::memset(map, 0xFF, size_t(entries) * 4);
    return map;
}

// The host's work space, which must hold need bytes: 545 otherwise.
inline uint8_t* WorkspaceTake(BadBlockMgr& m, uint64_t need, uint16_t line, const char* file) {
    void* area = nullptr;
    const uint32_t size = m.m_flashapi_p->WorkspaceGet(&area);
    if (area == nullptr || size < need)
        m.ThrowF(ERR_WORKSPACE, line, file, "Workspace too small: %llu bytes needed, %u available",
                 static_cast<unsigned long long>(need), unsigned(area ? size : 0));
    return static_cast<uint8_t*>(area);
}

// len image bytes from offset into dst; an image that ends before them
// raises 41, so that no stale work-space bytes are programmed.
inline void ImageRead(BadBlockMgr& m, uint64_t offset, uint8_t* dst, uint32_t len, uint16_t line,
                      const char* file) {
    uint8_t* dest = dst;
    const uint32_t got =
        offset > 0xFFFFFFFFu ? 0 : m.m_flashapi_p->ImageBufGet(uint32_t(offset), &dest, len);
    if (got < len)
        m.ThrowF(ERR_IMAGE_SIZE, line, file, "Image too short: %u bytes at offset %llu, %u read",
                 unsigned(len), static_cast<unsigned long long>(offset), unsigned(got));
    // The host may hand back a buffer of its own.
    if (dest != dst && dest != nullptr) std::memmove(dst, dest, len);
}

}  // namespace partcommon
