// Byte order: the bulk page conversions give the bytes the word-by-word
// definition gives, on any host.
#include "byteorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ByteOrder, BulkWordsAreUpperByteFirst) {
    const uint8_t bytes[] = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF};
    uint16_t words[3] = {};
    be16_n(words, bytes, 3);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xABCD);
    EXPECT_EQ(words[2], 0x00FF);
    uint8_t back[6] = {};
    put_be16_n(back, words, 3);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(bytes, bytes + 6));
}

// Lengths around the eight words converted at once and a whole page, at
// byte offsets that leave the buffers unaligned; each word is composed here
// from its two bytes, one at a time.
TEST(ByteOrder, BulkMatchesWordByWordForEveryLengthAndOffset) {
    const size_t lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 1056};
    for (size_t n : lengths) {
        for (size_t off : {0, 1}) {
            std::vector<uint8_t> bytes(2 * n + 2 + off, 0xEE);
            for (size_t i = 0; i < 2 * n; ++i) bytes[off + i] = uint8_t(i * 151 + 7);
            std::vector<uint8_t> store(2 * n + 2 + off, 0xEE);
            std::vector<uint16_t> words(n + 1, 0x5555);
            be16_n(words.data(), bytes.data() + off, n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(words[i], uint16_t(bytes[off + 2 * i] << 8 | bytes[off + 2 * i + 1]))
                    << "n " << n << " offset " << off << " word " << i;
            EXPECT_EQ(words[n], 0x5555) << "past the end, n " << n;
            put_be16_n(store.data() + off, words.data(), n);
            EXPECT_EQ(store, bytes) << "n " << n << " offset " << off;
        }
    }
}

}  // namespace
