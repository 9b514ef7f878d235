// Explicit byte-order helpers: every byte that reaches a device, an image or a
// file goes through these, never through a struct laid over a buffer.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// n 16-bit words from their big-endian bytes (be16_n) and back (put_be16_n),
// for whole pages at once: the same bytes as be16 and put_be16 word by word.
// A plain copy on a big-endian host; elsewhere the two bytes of each word are
// swapped, eight words at a time where the compiler has vector types.
namespace byteorder_detail {
static_assert(std::endian::native == std::endian::big ||
              std::endian::native == std::endian::little);
inline void SwapWordBytes(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    const size_t bytes = 2 * n;
    if constexpr (std::endian::native == std::endian::big) {
        std::memcpy(d, s, bytes);
    } else {
        size_t o = 0;
#if defined(__GNUC__)
        typedef uint16_t Words __attribute__((vector_size(16)));
        for (; o + sizeof(Words) <= bytes; o += sizeof(Words)) {
            Words v;
            std::memcpy(&v, s + o, sizeof v);
            v = v << 8 | v >> 8;
            std::memcpy(d + o, &v, sizeof v);
        }
#endif
        for (; o < bytes; o += 2) {
            const uint8_t hi = s[o];
            d[o] = s[o + 1];
            d[o + 1] = hi;
        }
    }
}
}  // namespace byteorder_detail
inline void be16_n(uint16_t* dst, const uint8_t* src, size_t n) {
    byteorder_detail::SwapWordBytes(dst, src, n);
}
inline void put_be16_n(uint8_t* dst, const uint16_t* src, size_t n) {
    byteorder_detail::SwapWordBytes(dst, src, n);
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
