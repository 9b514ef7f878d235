// What the list-page schemes share: the bound of a socket's bad-block list
// against the page that carries it, and that page's buffers per socket.
#pragma once
#include <cstdint>

#include "BBMgr_JvhHeader.h"
#include "BadBlockMgr.h"

namespace listpage {

// The feature that sets the longest list a socket can have.
constexpr const char* kMaxFeature = "BB: max allowed";

// A list of up to m_blk_bad_max entries of `entry` bytes behind `head` bytes
// must fit `room` bytes, and its count must fit `count_max`; a larger maximum
// is refused before anything is built.
inline void BoundMax(BadBlockMgr& m, uint64_t head, uint64_t entry, uint64_t room,
                     uint64_t count_max, uint16_t line, const char* file) {
    const uint64_t max = m.m_blk_bad_max;
    if (head + entry * max > room || max > count_max)
        m.ThrowF(ERR_ALG_GENERAL, line, file, "%s of %u does not fit the list page", kMaxFeature,
                 unsigned(max));
}

// Per-socket page buffers in host memory, given back by PagesGiveBack (and,
// at the latest, with the scheme object).
inline void PagesTake(BadBlockMgr& m, uint8_t* (&pages)[4], uint32_t bytes, uint16_t line,
                      const char* file) {
    jvh::PageBuffersTake(m, pages, bytes, line, file, "NO enough memory for the list page");
}
inline void PagesGiveBack(BadBlockMgr& m, uint8_t* (&pages)[4]) {
    jvh::PageBuffersGiveBack(m, pages);
}

}  // namespace listpage
