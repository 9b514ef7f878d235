#include <gtest/gtest.h>

#include "reserve_test_support.h"

namespace {
using namespace reservetest;

const char* const kFile = "..\\BBMgr_MTK_KVQ";

// The 22-bit code of one 256-byte chunk, bit by bit: bit i of O (E) is the
// parity of the set bits whose address (8 x byte + bit) has bit i set (clear).
std::vector<uint8_t> NaiveCode22(const uint8_t* chunk) {
    uint32_t o = 0, e = 0;
    for (uint32_t a = 0; a < 2048; ++a)
        if (chunk[a / 8] >> (a % 8) & 1)
            for (int i = 0; i < 11; ++i) {
                if (a >> i & 1)
                    o ^= 1u << i;
                else
                    e ^= 1u << i;
            }
    return {uint8_t(o), uint8_t(o >> 8), uint8_t(e), uint8_t(e >> 8)};
}

TEST(KVQCodes, TheNaiveCodeGivesTheKnownAnswers) {
    std::vector<uint8_t> c(256, 0);
    c[0] = 0x01;
    EXPECT_EQ(NaiveCode22(c.data()), (std::vector<uint8_t>{0, 0, 0xFF, 0x07}));
    c[0] = 0;
    c[255] = 0x80;
    EXPECT_EQ(NaiveCode22(c.data()), (std::vector<uint8_t>{0xFF, 0x07, 0, 0}));
}

// A patched page as the scheme built it: on a 16-bit bus the bytes of each
// word exchanged back; whether its codes match its first 2048 main bytes.
std::vector<uint8_t> Built(const std::vector<uint8_t>& page, bool x16) {
    if (!x16) return page;
    std::vector<uint8_t> out(page.size());
    for (size_t k = 0; k < page.size(); ++k) out[k] = page[k ^ 1];
    return out;
}
bool CodesMatch(const std::vector<uint8_t>& built, uint32_t main_bytes) {
    for (uint32_t j = 0; j < 8; ++j)
        if (Bytes(built, main_bytes + 8 + 16 * (j / 2) + 4 * (j % 2), 4) !=
            NaiveCode22(built.data() + 256 * j))
            return false;
    return true;
}

void Features(SchemeDriver& d, uint32_t bbt, uint32_t mask) {
    d.host().SetFeature("Bad Block Table Size", bbt);
    d.host().SetFeature("Bit Mask Table Size", mask);
}

struct KvqCase {
    const char* name;
    Geometry g;
    std::vector<uint32_t> bad;
    uint32_t table0, table1, next_free;
    std::map<uint32_t, uint32_t> repl;
    uint8_t mask0;
    std::vector<uint8_t> list_head;
};

TEST(KVQ, PatchesNextFreeMaskAndListIntoTheTableBlocks) {
    const KvqCase cases[] = {
        {"x8, no bad blocks", Geometry::X8_2K(2048), {}, 2047, 2046, 2006, {}, 0xFF, {0xFF, 0xFF}},
        {"x8, bad data and reserve blocks",
         Geometry::X8_2K(2048),
         {5, 2006, 2047},
         2046,
         2045,
         2008,
         {{5, 2007}},
         0xDF,
         {0x05, 0x00, 0xFF, 0xFF}},
        {"x16, bad data and reserve blocks",
         Geometry::ThisDevice(2048),
         {5, 2006, 2047},
         2046,
         2045,
         2008,
         {{5, 2007}},
         0xDF,
         {0x05, 0x00, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool x16 = c.g.dev_word_bits == 16;
        const uint32_t main = c.g.page_size * c.g.WordBytes();
        SchemeDriver d(c.g);
        LargeImage(d, 2048);
        Features(d, 40, 256);
        d.SetBadBlocks(1, c.bad);
        d.Construct(0x94);
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 2006));
        EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 2045));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 2046));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 2005));
        ASSERT_EQ(d.PowerUp(), 0);
        EXPECT_EQ(Translate(d, 2047)[1], c.table0);
        EXPECT_EQ(Translate(d, 2046)[1], c.table1);
        for (const auto& [b, r] : c.repl) EXPECT_EQ(Translate(d, b)[1], r);
        EXPECT_EQ(Translate(d, 6)[1], 6u);

        for (uint32_t block : {2046u, 2047u}) {
            const auto p0 = Built(SchemePage(d, block, 0)[1], x16);
            EXPECT_EQ(Le16(p0, 12), c.next_free);
            EXPECT_TRUE(CodesMatch(p0, main));
            const auto p3 = Built(SchemePage(d, block, 3)[1], x16);
            EXPECT_EQ(p3[0], c.mask0);
            EXPECT_EQ(Bytes(p3, 1, 255), std::vector<uint8_t>(255, 0xFF));
            EXPECT_TRUE(CodesMatch(p3, main));
            const auto p4 = Built(SchemePage(d, block, 4)[1], x16);
            EXPECT_EQ(Bytes(p4, 0, c.list_head.size()), c.list_head);
            EXPECT_EQ(Bytes(p4, c.list_head.size(), 40 - c.list_head.size()),
                      std::vector<uint8_t>(40 - c.list_head.size(), 0xFF));
            EXPECT_TRUE(CodesMatch(p4, main));
        }
        // The pages between are the image's, common to all sockets.
        const auto p1 = SchemePage(d, 2047, 1);
        EXPECT_EQ(p1[0], p1[1]);
        const auto p5 = SchemePage(d, 2047, 5);
        EXPECT_EQ(p5[0], std::vector<uint8_t>(c.g.PageBytes(), 0xFF));
    }
    // On x16 the next free block reads as one bus word.
    SchemeDriver d(Geometry::ThisDevice(2048));
    LargeImage(d, 2048);
    Features(d, 40, 256);
    d.Construct(0x94);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(Bytes(SchemePage(d, 2047, 0)[0], 12, 2), (std::vector<uint8_t>{0x07, 0xD6}));
}

TEST(KVQ, SmallPagesKeepTheImagesSpare) {
    SchemeDriver d(Geometry{2048, 64, 512, 16, 8});
    LargeImage(d, 2048);
    Features(d, 40, 256);
    d.Construct(0x94);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto p0 = SchemePage(d, 2047, 0)[0];
    EXPECT_EQ(Bytes(p0, 12, 2), (std::vector<uint8_t>{0xD6, 0x07}));
    EXPECT_EQ(Bytes(p0, 512, 16), std::vector<uint8_t>(16, 0xFF));
}

TEST(KVQ, MoreBadDataBlocksThanTheListHoldsFailTheSocket) {
    // A list of 4 bytes holds two blocks; the reserve would take three.
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    Features(d, 4, 8);
    d.SetBadBlocks(0, {1, 2, 3});
    d.SetBadBlocks(2, {1, 2, 63});
    d.Construct(0x94);
    EXPECT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(LogHas(d, "Bad block Table overflow : 3 bad blocks on DUT1 \n"));
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    EXPECT_EQ(d.host().MisCompares()[0].mask, 0x01);
    const auto p4 = SchemePage(d, 63, 4);
    EXPECT_TRUE(p4[0].empty());
    EXPECT_EQ(Le16(Built(p4[2], true), 0), 1u);
    EXPECT_EQ(Le16(Built(p4[2], true), 2), 2u);
}

TEST(KVQ, RefusesSettingsAndImagesItsLayoutCannotHold) {
    struct Case {
        const char* name;
        uint32_t bbt, mask, image;
        uint32_t code;
        const char* msg;
    } cases[] = {
        {"a reserve larger than the device", 63, 8, 64, 553,
         "'Bad Block Table Size' = 63: the reserve exceeds the device"},
        {"a mask short of the data blocks", 4, 7, 64, 553,
         "'Bit Mask Table Size' = 7: the bit mask needs 8 to 2048 bytes"},
        {"a mask larger than its page", 4, 2049, 64, 553,
         "'Bit Mask Table Size' = 2049: the bit mask needs 8 to 2048 bytes"},
        {"an image short of the device", 4, 8, 63, 41,
         "Image of 63 blocks must cover the 64 of the device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        d.MakeImage(c.image);
        Features(d, c.bbt, c.mask);
        ExpectError(Raised([&] { d.Construct(0x94); }), c.code, kFile, c.msg);
    }
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    d.host().SetFeature("Bit Mask Table Size", 8);
    ExpectError(Raised([&] { d.Construct(0x94); }), 553, kFile,
                "Missing parameter: Bad Block Table Size");
}

TEST(KVQ, IsRegisteredUnderItsIdNameAndFile) {
    skiptest::ExpectRegistered(0x94, "KVQ NAND Training", kFile);
}

TEST(KVQ, ReturnsItsBuffersWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.MakeImage(64);
    Features(d, 4, 8);
    d.Construct(0x94);
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
}

TEST(KVQOnTheEngine, EachSocketsTableBlocksCarryItsOwnTables) {
    test::EngineRig rig(
        JobOptions(0x94, 16, 4, {{"Bad Block Table Size", 4}, {"Bit Mask Table Size", 2}}));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 15}, {}, {2, 7, 11}};
    const auto img = test::JobImage(16, 17);
    RunJob(rig, bad, img);
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        const auto& b = bad[size_t(dut)];
        std::vector<uint32_t> tables;
        for (uint32_t t = 15; tables.size() < 2; --t)
            if (!b.count(t)) tables.push_back(t);
        // The target's view: list entries as bus words, the mask bits.
        const auto list = Built(test::PageBytes(dev, tables[0], 4), true);
        const auto mask = Built(test::PageBytes(dev, tables[0], 3), true);
        std::vector<uint32_t> data_bad;
        for (size_t at = 0; at < 4 && Le16(list, at) != 0xFFFF; at += 2)
            data_bad.push_back(Le16(list, at));
        std::vector<uint32_t> want;
        for (uint32_t x : b)
            if (x < 10) want.push_back(x);
        EXPECT_EQ(data_bad, want);
        for (uint32_t x = 0; x < 10; ++x)
            EXPECT_EQ((mask[x / 8] >> (x % 8) & 1) == 0, b.count(x) == 1) << x;
        EXPECT_TRUE(CodesMatch(list, 2048));
        // Data blocks: replacements upwards from block 10, in list order.
        uint32_t next = 10;
        for (uint32_t x = 0; x < 10; ++x) {
            uint32_t phys = x;
            if (b.count(x)) {
                while (b.count(next)) ++next;
                phys = next++;
            }
            EXPECT_EQ(test::PageBytes(dev, phys, 8), test::ImagePage(img, x, 8)) << x;
        }
        EXPECT_EQ(Le16(Built(test::PageBytes(dev, tables[1], 0), true), 12), next);
        EXPECT_EQ(test::PageBytes(dev, tables[1], 1), test::ImagePage(img, 14, 1));
    }
    ExpectNextPowerUpFinds(rig, bad);
}

// A read of each socket over the whole NumBlocksReadGet() range: the data
// blocks give the image (from their replacements where bad), the reserve's
// own blocks give no page (the read-back keeps what it held there), and the
// last two logical blocks give the socket's table blocks as programmed.
TEST(KVQOnTheEngine, ReadsTheWholeDeviceBackAroundItsReserve) {
    test::EngineRig rig(
        JobOptions(0x94, 16, 4, {{"Bad Block Table Size", 4}, {"Bit Mask Table Size", 2}}));
    const std::vector<std::set<uint32_t>> bad = {{3}, {5, 15}, {}, {2, 7, 11}};
    const auto img = test::JobImage(16, 19);
    RunJob(rig, bad, img);
    ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksReadGet(), 16u);
    const auto block_of = [](const std::vector<uint8_t>& v, uint32_t b) {
        const auto first = v.begin() + long(b * test::kBlockBytes);
        return std::vector<uint8_t>(first, first + long(test::kBlockBytes));
    };
    for (int dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        auto& dev = rig.board->device(dut);
        const auto& b = bad[size_t(dut)];
        rig.host.SetImage(std::vector<uint8_t>(img.size(), 0x00));
        ImagePageInfo r = rig.host.Window(0, uint32_t(img.size()), 0, 16);
        test::SelectReadDut(dut);
        ASSERT_EQ(rig.engine->Read(r), RESULT_OK);
        const auto& got = rig.host.Image();
        for (uint32_t x = 0; x < 10; ++x) EXPECT_TRUE(block_of(got, x) == block_of(img, x)) << x;
        for (uint32_t x = 10; x < 14; ++x)
            EXPECT_TRUE(block_of(got, x) == std::vector<uint8_t>(test::kBlockBytes, 0x00)) << x;
        std::vector<uint32_t> tables;
        for (uint32_t t = 15; tables.size() < 2; --t)
            if (!b.count(t)) tables.push_back(t);
        for (uint32_t p = 0; p < test::kPages; ++p) {
            const size_t at15 = 15 * test::kBlockBytes + p * test::kPageBytes;
            const size_t at14 = 14 * test::kBlockBytes + p * test::kPageBytes;
            EXPECT_TRUE(std::equal(got.begin() + long(at15),
                                   got.begin() + long(at15 + test::kPageBytes),
                                   test::PageBytes(dev, tables[0], p).begin()))
                << "main table block, page " << p;
            EXPECT_TRUE(std::equal(got.begin() + long(at14),
                                   got.begin() + long(at14 + test::kPageBytes),
                                   test::PageBytes(dev, tables[1], p).begin()))
                << "second table block, page " << p;
        }
    }
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
