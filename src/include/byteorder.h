// Explicit byte-order helpers: every byte that reaches a device, an image or a
// file goes through these, never through a struct laid over a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void put_be16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A big-endian field of a record the host reads as bytes. The record is its
// bytes (alignment 1, no padding); the value is composed explicitly on access.
struct be16_t {
    uint8_t b[2];
    constexpr be16_t() : b{0, 0} {}
    constexpr be16_t(uint16_t v) : b{uint8_t(v >> 8), uint8_t(v)} {}
    constexpr operator uint16_t() const { return uint16_t(b[0] << 8 | b[1]); }
};
struct be32_t {
    uint8_t b[4];
    constexpr be32_t() : b{0, 0, 0, 0} {}
    constexpr be32_t(uint32_t v)
        : b{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)} {}
    constexpr operator uint32_t() const {
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
};
static_assert(sizeof(be16_t) == 2 && alignof(be16_t) == 1);
static_assert(sizeof(be32_t) == 4 && alignof(be32_t) == 1);
