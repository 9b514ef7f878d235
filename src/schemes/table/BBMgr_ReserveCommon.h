// What the reserve-area schemes share: the page buffers they hold in host
// memory, the replacement a socket's list gives a block, and good blocks
// counted up or down from a start on one socket.
#pragma once
#include <cstdint>
#include <cstring>

#include "BadBlockMgr.h"

namespace reserve {

// A buffer of host memory held by the scheme, filled with 0xFF. No memory is
// ERR_NO_MEMORY, or 553 with the scheme's own text where it has one: a scheme
// never writes through a buffer it did not get.
inline uint8_t* HostBuffer(BadBlockMgr& m, uint32_t bytes, uint16_t line, const char* file,
                           const char* msg = nullptr) {
    auto* p = static_cast<uint8_t*>(m.HostMemAlloc(bytes));
    if (p == nullptr) {
        if (msg) m.Throw(ERR_ALG_GENERAL, line, file, msg);
        m.ThrowF(ERR_NO_MEMORY, line, file, "unable to alloc %u bytes", unsigned(bytes));
    }
    std::memset(p, 0xFF, bytes);
    return p;
}

// The image's blocks that fit below a reserve of `reserve` blocks at the
// device's end.
inline uint32_t BlocksBelowReserve(const BadBlockMgr& m, uint32_t reserve) {
    const uint32_t avail = m.m_dev_blocks - reserve;
    return m.m_image_blocks < avail ? m.m_image_blocks : avail;
}

// A socket's own copy of the page the engine is handed in common mode, for
// the scheme to patch: data becomes out (bytes long). A socket whose tables
// do not describe it (ok false) gets no page at all. True when copied.
inline bool SocketPage(uint8_t*& data, uint8_t* out, uint32_t bytes, bool ok) {
    if (!ok) {
        data = nullptr;
        return false;
    }
    std::memcpy(out, data, bytes);
    data = out;
    return true;
}

// The replacement of the first list entry of DUT dut whose bad block is
// block; false when the block is not listed.
inline bool ReplacementOf(const BadBlockMgr& m, int dut, uint32_t block, uint32_t* repl) {
    const BadBlockMgr::BadBlkTable* list = m.m_bad_blk_table[dut];
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < m.m_bad_blk_listed[dut]; ++i)
        if (list[i].bad_blk == block) {
            *repl = list[i].rep_blk;
            return true;
        }
    return false;
}

// The (n + 1)-th block of DUT dut, counting down from top, that is not listed
// bad; m_dev_blocks when there is none.
inline uint32_t GoodBlockDown(const BadBlockMgr& m, int dut, uint32_t top, uint32_t n) {
    for (int64_t b = top; b >= 0; --b) {
        if (m.IsListedBad(dut, uint32_t(b))) continue;
        if (n-- == 0) return uint32_t(b);
    }
    return m.m_dev_blocks;
}

// The (n + 1)-th block of DUT dut, counting up from first, that is not
// listed bad; m_dev_blocks when there is none below the device's end.
inline uint32_t GoodBlockUp(const BadBlockMgr& m, int dut, uint32_t first, uint32_t n) {
    for (uint32_t b = first; b < m.m_dev_blocks; ++b) {
        if (m.IsListedBad(dut, b)) continue;
        if (n-- == 0) return b;
    }
    return m.m_dev_blocks;
}

// The user-data image size in bytes as the host reports it (decimal text).
inline uint64_t ImageBytes(BadBlockMgr& m) {
    const char* text = m.m_flashapi_p->InfoStringGet(INFO_IMAGE_SIZE);
    uint64_t u = 0;
    for (const char* c = text ? text : ""; *c >= '0' && *c <= '9' && u < (uint64_t(1) << 40); ++c)
        u = u * 10 + uint64_t(*c - '0');
    return u;
}

// The engine programs the blocks the host selects, the image's: a table
// block of the layout that the scheme does not select for itself and that
// lies past the image's last block would never be written, and the target
// would find no table. Such an image is refused (41) before anything
// reaches a device.
inline void ImageMustReach(BadBlockMgr& m, uint32_t logical, uint16_t line, const char* file) {
    const uint64_t need = uint64_t(logical) * m.m_pages_per_blk * m.m_page_sz_bytes;
    const uint64_t have = ImageBytes(m);
    if (have <= need)
        m.ThrowF(ERR_IMAGE_SIZE, line, file,
                 "Image of %llu bytes ends before logical block %u, which the scheme's tables "
                 "need",
                 static_cast<unsigned long long>(have), unsigned(logical));
}

}  // namespace reserve
