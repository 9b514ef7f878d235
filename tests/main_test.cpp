// The two blocks the module carries for its loader and its host.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "byteorder.h"
#include "host/module.h"
#include "lm_alg.h"

namespace {

// Used for the padding of both blocks, so that stray bytes after a text are noticed.
bool AllZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// "Builddate=Mmm dd yyyy hh:mm:ss"
bool IsBuildDate(const std::string& s) {
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string shape = "Builddate=Mmm 00 0000 00:00:00";
    // With the length settled first, the fixed positions used below are all in range.
    if (s.size() != shape.size() || s.compare(0, 10, shape, 0, 10) != 0) return false;
    const size_t m = months.find(s.substr(10, 3));
    // A month starts at a multiple of 3: "Feb" is found at 3, while "anF" is found at 1 and
    // refused.
    if (m == std::string::npos || m % 3) return false;
    // A '0' in the shape asks for a digit; other characters must match exactly. The month is
    // skipped, having been checked above.
    for (size_t i = 13; i < s.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        if ((shape[i] == '0') != digit) return false;
        if (!digit && s[i] != shape[i]) return false;
    }
    return true;
}

// "Signature=" and 64 upper-case hexadecimal characters.
bool IsSignature(const std::string& s) {
    // The prefix has 10 characters, so the hexadecimal part starts at index 10.
    if (s.size() != 10 + 64 || s.rfind("Signature=", 0) != 0) return false;
    for (size_t i = 10; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'A' || s[i] > 'F'))
            return false;
    return true;
}

TEST(ConfigBlock, LayoutAndExactText) {
    const unsigned char* c = lm_configuration;
    // A header of 0x44 (68) bytes and a text area of 0x1000 (4096) make 4164.
    ASSERT_EQ(sizeof lm_configuration, 4164u);
    EXPECT_EQ(be32(c), 0x2BAD4ADAu);
    EXPECT_EQ(be32(c + 4), 0x1000u);
    EXPECT_EQ(be32(c + 8), 270u);
    EXPECT_TRUE(AllZero(c + 0x0C, 8));
    // The block holds its own address in 32 bits; on a host with wider pointers the low half is
    // compared.
    EXPECT_EQ(be32(c + 0x14), uint32_t(reinterpret_cast<uintptr_t>(lm_configuration)));
    EXPECT_TRUE(AllZero(c + 0x18, 12));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 0x24)), "OSE load module");
    // The name field is 32 bytes, 0x24 to 0x43, of which the name takes 15.
    EXPECT_TRUE(AllZero(c + 0x24 + 15, 32 - 15));
    // Built with an explicit length, so a zero byte inside the text would show up as a difference
    // instead of ending it.
    const std::string text(reinterpret_cast<const char*>(c + 0x44), 270);
    EXPECT_EQ(text,
              "OSE_LM_IDENTITY=9A07E64B\n"
              "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
              "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
              "OSE_LM_POOL_SIZE=0x8000\n"
              "OSE_LM_SUPERVISOR_MODE=YES\n"
              "OSE_LM_MAIN_NAME=9A07E64B\n"
              "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
              "OSE_LM_MAIN_PRIORITY=20\n");
    EXPECT_TRUE(AllZero(c + 0x44 + 270, 4096 - 270));
}

TEST(ConfigBlock, TheLoaderReadsItsKeys) {
    auto keys = sim::ParseConfigBlock(lm_configuration, sizeof lm_configuration);
    // Counted before the lookups, because operator[] adds a key that is absent.
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys["OSE_LM_IDENTITY"], "9A07E64B");
    EXPECT_EQ(keys["OSE_LM_MAIN_STACK_SIZE"], "0x1000");
}

TEST(SignatureBlock, KeysInOrderWithoutAFinalLineFeed) {
    ASSERT_EQ(sizeof algo_signature, 1052u);
    const char* t = reinterpret_cast<const char*>(algo_signature + 40);
    // The text may use 1000 bytes at most, up to offset 1040; the check below wants zeros from its
    // end through the last 12 bytes.
    const std::string text(t, strnlen(t, 1040 - 40));
    EXPECT_TRUE(AllZero(algo_signature + 40 + text.size(), 1052 - 40 - text.size()));
    std::vector<std::string> lines;
    size_t i = 0;
    for (size_t nl; (nl = text.find('\n', i)) != std::string::npos; i = nl + 1)
        lines.push_back(text.substr(i, nl - i));
    // The remainder after the last line feed is pushed even when empty, so a final line feed would
    // give six lines instead of five.
    lines.push_back(text.substr(i));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "OS=OSE 4.3.1");
    EXPECT_EQ(lines[1].rfind("Compiler=", 0), 0u);
    // "Compiler=" alone is nine characters, so the value must not be empty.
    EXPECT_GT(lines[1].size(), 9u);
    EXPECT_TRUE(IsBuildDate(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "Encryption=1");
    EXPECT_TRUE(IsSignature(lines[4])) << lines[4];
}

}  // namespace
