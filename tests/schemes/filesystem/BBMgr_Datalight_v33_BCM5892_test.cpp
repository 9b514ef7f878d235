/*
 * Checks scheme 0xD0, which writes a dBBM header page and adds to its spare area a tag, a 3-byte
 * code for each 512-byte unit and a 2-byte code over the first spare bytes. The main test builds
 * the expected spare area from the image and a bit-by-bit parity reference, then compares it with
 * the page read back from the device. Each SchemeDriver gets its image, bad blocks and features
 * before Construct, and PowerUp comes before Program. The other tests cover registration, a
 * refused page size and the release of buffers.
 */
#include <gtest/gtest.h>

#include "ffx_test_support.h"

namespace {
using namespace ffxtest;

constexpr const char* kFile = "..\\BBMgr_Datalight_v33_BCM5892";

// The even/odd parity word of 512 bytes, from the bit-by-bit parities.
uint32_t NaiveSwEcc(const uint8_t* data) {
    // Odd parities fill the low 12 bits and even ones the high 12: cp 1, 3, 5 in bits 0-2, odd lp
    // in 3-11, cp 0, 2, 4 in 12-14 and even lp in 15-23.
    const NaiveParities p = NaiveParitiesOf(data, 512);
    uint32_t e = uint32_t(p.cp[1]) | p.cp[3] << 1 | p.cp[5] << 2 | p.cp[0] << 12 | p.cp[2] << 13 |
                 p.cp[4] << 14;
    for (int k = 0; k < 9; ++k) e |= uint32_t(p.lp[2 * k + 1]) << (3 + k) | p.lp[2 * k] << (15 + k);
    return e;
}

TEST(DatalightV33Bcm5892, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xD0, "FlashFX Pro 3.3 with BCM5892", kFile);
}

TEST(DatalightV33Bcm5892, ReferenceCodeMeetsKnownValues) {
    uint8_t unit[512] = {};
    // Bit 0 of byte 0 belongs to each even group and to no odd one, so it sets just the upper 12
    // bits. All ones give 0 because each group then holds an even number of set bits.
    EXPECT_EQ(NaiveSwEcc(unit), 0u);
    unit[0] = 0x01;
    EXPECT_EQ(NaiveSwEcc(unit), 0xFFF000u);
    std::fill(unit, unit + 512, 0xFF);
    EXPECT_EQ(NaiveSwEcc(unit), 0u);
}

// The header page's spare area in logical order, by geometry and position:
// the image's bytes but for the tag, the complemented unit codes and the
// two-byte code over the first N spare bytes.
TEST(DatalightV33Bcm5892, DecoratesTheHeaderPage) {
    struct Case {
        const char* what;
        Geometry g;
        int64_t feature;
        uint32_t pos, covered;
        Bytes tag;
        uint32_t tag_at;
        std::string warning;
    };
    const Bytes tag2k = {0x0F, 0x42, 0x64, 0xD9, 0x12}, tag512 = {0x42, 0x64, 0xD9, 0x12, 0x0F};
    // Four unit codes and the last code take 4 * 3 + 2 = 14 bytes, so 50 is the last position that
    // fits 64 spare bytes; 51 falls back to 32 with a warning. A feature of -1 leaves the setting
    // untouched.
    const Case cases[] = {
        {"x16 2048, default", Geometry::ThisDevice(), -1, 32, 32, tag2k, 1, ""},
        {"x8 2048, default", Geometry::X8_2K(), -1, 32, 32, tag2k, 1, ""},
        {"x8 512, default", Geometry{2048, 32, 512, 16, 8}, -1, 8, 8, tag512, 0, ""},
        {"largest accepted position", Geometry::X8_2K(), 50, 50, 32, tag2k, 1, ""},
        {"position past the spare", Geometry::ThisDevice(), 51, 32, 32, tag2k, 1,
         "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver d(c.g);
        d.MakeImage(4);
        // A bad block 1 changes socket 3's header table but leaves its header in block 2046, so
        // the unit code is checked over two different main areas.
        d.SetBadBlocks(3, {1});
        if (c.feature >= 0) d.host().SetFeature("ECC store from", uint32_t(c.feature));
        d.Construct(0xD0);
        ASSERT_EQ(d.PowerUp(), 0);
        d.Program();
        EXPECT_TRUE(d.flags().clean());
        EXPECT_TRUE(LogHas(d, "ECC result store from #" + std::to_string(c.pos) +
                                  " byte of spare area, 0 based.\n"));
        if (!c.warning.empty()) {
            EXPECT_TRUE(LogHas(d, c.warning));
        }
        const bool x16 = c.g.dev_word_bits == 16;
        const uint32_t bytes = c.g.PageBytes(), main = c.g.page_size * c.g.WordBytes();
        const uint32_t units = main / 512;
        const uint64_t at = uint64_t(2) * c.g.pages_per_blk * bytes;  // logical 2, page 0
        Bytes image(bytes);
        for (uint32_t i = 0; i < bytes; ++i) image[i] = SchemeDriver::ImageByte(at + i);
        const Bytes logical_image = Logical(image, bytes, x16);
        for (int n : {0, 3}) {
            const Bytes page = Logical(d.RawPage(n, 2046, 0), bytes, x16);
            Bytes want(logical_image.begin() + main, logical_image.end());
            std::copy(c.tag.begin(), c.tag.end(), want.begin() + c.tag_at);
            for (uint32_t u = 0; u < units; ++u) {
                // The code is computed over the main area read from the device, whose header
                // content the CRC check below covers. It is stored complemented, lowest byte
                // first.
                const uint32_t e = NaiveSwEcc(&page[512 * u]);
                for (uint32_t i = 0; i < 3; ++i) want[c.pos + 3 * u + i] = uint8_t(~(e >> 8 * i));
            }
            uint8_t t[512];
            // The second code runs over 512 bytes of 0xFF with only the first covered spare bytes
            // copied in, so the tag must already be in want. In each case the stored codes begin
            // at or after that range and do not feed into it.
            std::fill(t, t + 512, 0xFF);
            std::copy(want.begin(), want.begin() + c.covered, t);
            const uint32_t e2 = NaiveSwEcc(t);
            // Only the low eight bits of each 12-bit half are stored: bits 0-7, then bits 12-19.
            want[c.pos + 3 * units] = uint8_t(~e2);
            want[c.pos + 3 * units + 1] = uint8_t(~(e2 >> 12));
            EXPECT_EQ(Bytes(page.begin() + main, page.end()), want) << n;
            EXPECT_TRUE(ReadDbbm(d.RawPage(n, 2046, 0), x16, 50).crc_ok);
            // The units past the header are blank and code as FF FF FF.
            for (uint32_t u = 1; u < units; ++u)
                EXPECT_EQ(Bytes(page.begin() + main + c.pos + 3 * u,
                                page.begin() + main + c.pos + 3 * u + 3),
                          (Bytes{0xFF, 0xFF, 0xFF}));
            // Every other page is the image's.
            EXPECT_EQ(d.RawPage(n, 2046, 1),
                      Bytes(d.host().Image().begin() + long(at + bytes),
                            d.host().Image().begin() + long(at + 2 * bytes)));
        }
        EXPECT_EQ(d.RawPage(3, 0, 0),
                  Bytes(d.host().Image().begin(), d.host().Image().begin() + bytes));
    }
}

TEST(DatalightV33Bcm5892, RefusesOtherPageSizesBeforeWriting) {
    SchemeDriver d(Geometry::X8_4K());
    d.MakeImage(2);
    d.host().RecordAllCalls(true);
    // The error comes out of Construct itself, so neither power up nor programming is reached.
    ExpectError(Raised([&] { d.Construct(0xD0); }), 553, kFile, "Page size note supported yet!\n");
}

TEST(DatalightV33Bcm5892, ReturnsItsBuffers) {
    SchemeDriver d(Geometry::ThisDevice(256));
    d.MakeImage(2);
    d.Construct(0xD0);
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v33_BCM5892 Initialize()\n"));
    // Clearing the log here ensures that the lines checked next come from Destroy.
    ose::clear_debug();
    d.Destroy();
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v33_BCM5892 Destruct()\n"));
    EXPECT_TRUE(DebugHas("BBMgrDatalight_v33: dtor\n"));
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

}  // namespace
