#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "include/byteorder.h"
#include "pocketmory_reader.h"

namespace {
using namespace skiptest;
using namespace pmtest;

const char* const kFile = "..\\BBMgr_SAM_PocketMory";

// The worked layout: 2048 blocks, one bank.
const Layout kExample = {{1, 10, 20, 100, 1000, 1008, 1050},
                         {9, 19, 99, 999, 1007, 1049, 2047},
                         {5, 5, 50, 800, 4, 30, 900}};
// A small layout of 96 blocks for whole program walks.
const Layout kSmall = {
    {1, 4, 8, 16, 40, 48, 56}, {3, 7, 15, 39, 47, 55, 95}, {2, 2, 6, 20, 4, 4, 36}};

// A page of the scheme's for logical block/page, through a one-page window.
std::vector<uint8_t> SchemePage(SchemeDriver& d, int dut, uint32_t block, uint32_t page,
                                uint8_t fill = 0xFF) {
    const uint32_t pb = d.geometry().PageBytes();
    std::vector<uint8_t> window(pb, fill);
    ImagePageInfo info{window.data(), window.data() + pb - 1,
                       uint32_t((uint64_t(block) * d.geometry().pages_per_blk + page) * pb), block,
                       1};
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    d.scheme()->PageDataGet(block, page, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    if (data[dut] == nullptr) return {};
    return std::vector<uint8_t>(data[dut], data[dut] + pb);
}

const std::vector<uint32_t> kExampleBad = {5, 10, 11, 21, 150, 151, 1003, 1012};

TEST(PocketMory, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x6F, "Samsung PocketMory Filesystem", kFile);
}

// The worked example's placement on the socket with the bad blocks; the
// others stay 1:1. The TOC's data blocks after the first skip on (the first
// lands on 12 as before; 11 and 12 no longer share or hit a bad block).
TEST(PocketMory, WorkedExamplePlacesTocPairsReplacementsAndContextBlock) {
    PoweredUp up(kExample, 2048, 0, kExampleBad);
    ASSERT_EQ(up.answer, 0);
    SchemeDriver& d = up.d;
    struct Case {
        const char* what;
        uint32_t logical, phys;
    } cases[] = {
        {"the TOC block takes the first good block", 10, 12},
        {"the TOC's next data blocks skip on", 11, 13},
        {"", 12, 14},
        {"the bad pair is skipped", 20, 22},
        {"", 21, 23},
        {"", 22, 24},
        {"the pair at S3 + L3 is used", 68, 70},
        {"", 69, 71},
        {"a region-4 bad block takes reserve 0", 150, 1008},
        {"the next takes reserve 1", 151, 1009},
        {"the context block stays on the good first pair", 1000, 1000},
        {"region 1 stays 1:1", 5, 5},
        {"region 7 stays 1:1", 1500, 1500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(d, c.logical)[0], c.phys) << c.what << " " << c.logical;
        EXPECT_EQ(Translate(d, c.logical)[1], c.logical) << c.what;
    }
    for (const auto& line : d.host().EventLog())
        EXPECT_EQ(line.find("Not enough"), std::string::npos);

    EXPECT_TRUE(d.host().MisCompares().empty());
}

TEST(PocketMory, WorkedExampleContextFieldsBitmapStatusAndSpare) {
    PoweredUp up(kExample, 2048, 0, kExampleBad);
    ASSERT_EQ(up.answer, 0);
    SchemeDriver& d = up.d;
    const Context c = ReadContextPage(SchemePage(d, 0, 1000, 0), d.geometry());
    EXPECT_EQ(c.bank, 0u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(c.entries[i], 1050 + i);
    for (uint32_t i = 10; i < 65; ++i) EXPECT_EQ(c.entries[i], 0xFFFF);
    EXPECT_EQ(c.current, 3u);
    EXPECT_EQ(c.bad_count, 4u);  // 1012, 150, 151, 1003
    EXPECT_EQ(c.plane_count, 4u);
    std::vector<uint16_t> list(800, 0);
    list[0] = 150, list[1] = 151, list[4] = 0xFFFF;
    EXPECT_EQ(c.list, list);
    std::vector<uint8_t> bitmap(256, 0xFF);
    bitmap[2] = 0xDF;
    EXPECT_EQ(c.bitmap, bitmap);
    EXPECT_EQ(c.status, (std::array<uint8_t, 4>{0, 1, 0, 0}));
    EXPECT_TRUE(c.spare_ok) << "spare codes";
    EXPECT_EQ(c.type, 0x00);

    const Context clean = ReadContextPage(SchemePage(d, 1, 1000, 0), d.geometry());
    EXPECT_EQ(clean.bad_count, 0u);
    EXPECT_EQ(clean.list, std::vector<uint16_t>(800, 0));
    EXPECT_EQ(clean.bitmap, std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(clean.status, (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// Two planes halve the entries at offset 4 and the count at offset 150.
TEST(PocketMory, TwoPlanesHalveTheEntriesAndTheCount) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    SetLayout(d, kExample, 0x00010000);
    d.SetBadBlocks(2, {150, 151, 160, 1012, 1500});
    d.Construct(0x6F);
    ASSERT_EQ(d.PowerUp(), 0);
    const Context c = ReadContextPage(SchemePage(d, 2, 1000, 0), d.geometry());
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(c.entries[i], 525 + i);
    EXPECT_EQ(c.bad_count, 5u);
    EXPECT_EQ(c.plane_count, 3u);
    // A region-7 bad block above half the device is listed and replaced.
    EXPECT_EQ(c.list[3], 1500);
    EXPECT_EQ(c.bitmap[23], 0xEF);
    EXPECT_EQ(Translate(d, 1500)[2], 1008u + 3);
}

// The whole walk on a small layout: no page on a bad block or twice on a
// block, region 7's pad (not its last data block) left out, a bad reserve
// block never handed out, a pair with a bad odd block never taking the
// context, all-FF pages skipped, and the context page on the device.
TEST(PocketMory, ProgramWalkKeepsDataOffBadAndSharedBlocks) {
    SchemeDriver d;
    const uint32_t blocks = 96;
    const uint32_t pb = d.geometry().PageBytes(), pages = d.geometry().pages_per_blk;
    std::vector<uint8_t> image(size_t(blocks) * pages * pb);
    for (size_t i = 0; i < image.size(); ++i) image[i] = SchemeDriver::ImageByte(i);
    auto page_at = [&](uint32_t b, uint32_t p) {
        return image.data() + (size_t(b) * pages + p) * pb;
    };
    std::memset(page_at(30, 5), 0xFF, pb);
    std::memset(page_at(30, 6), 0xFF, pb);
    page_at(30, 6)[pb - 1] = 0xFE;
    d.SetImage(image);
    d.params().image_blocks = blocks;
    SetLayout(d, kSmall);
    d.SetBadBlocks(0, {2, 4, 9, 20, 41, 49, 60, 91});
    d.Construct(0x6F);
    ASSERT_EQ(d.PowerUp(), 0);
    d.Program();
    EXPECT_TRUE(d.flags().clean());
    struct Case {
        const char* what;
        uint32_t logical, phys;
    } cases[] = {
        {"TOC skips bad 4", 4, 5},        {"", 5, 6},
        {"pair (8, 9) skipped", 8, 10},   {"", 13, 15},
        {"reserve 48 for 20", 20, 48},    {"bad reserve 49 passed over", 60, 50},
        {"last data block of 7", 91, 51}, {"context on the good pair", 40, 42},
    };
    for (const Case& c : cases) EXPECT_EQ(Translate(d, c.logical)[0], c.phys) << c.what;
    EXPECT_TRUE(d.Programmed(1, 91, 0)) << "the last data block of region 7";
    EXPECT_FALSE(d.Programmed(1, 92, 0));
    EXPECT_FALSE(d.Programmed(1, 95, 0)) << "region 7's pad";
    EXPECT_TRUE(d.Programmed(1, 0, 0));
    EXPECT_FALSE(d.Programmed(0, 2, 0)) << "bad block 2 of region 1";
    EXPECT_FALSE(d.Programmed(1, 30, 5)) << "an all-FF page";
    EXPECT_TRUE(d.Programmed(1, 30, 6));
    EXPECT_TRUE(d.Programmed(1, 48, 1)) << "reserve 48 is free on DUT 1";

    const Context c = ReadContextPage(d.RawPage(0, 42, 0), d.geometry());
    EXPECT_TRUE(c.spare_ok);
    EXPECT_EQ(c.current, 0u);  // pair 1: (1 + 3) mod 4
    EXPECT_EQ(c.status, (std::array<uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(c.bad_count, 5u);  // 49, 20, 41, 60, 91
    EXPECT_EQ(std::vector<uint16_t>(c.list.begin(), c.list.begin() + 5),
              (std::vector<uint16_t>{20, 0xFFFF, 60, 91, 0}));
    EXPECT_EQ(c.bitmap[0], 0xDE);
    EXPECT_EQ(c.bitmap[1], 0xEF);
    const Context other = ReadContextPage(d.RawPage(1, 40, 0), d.geometry());
    EXPECT_TRUE(other.spare_ok);
    EXPECT_EQ(other.bad_count, 0u);
    EXPECT_TRUE(d.Verify().empty());
}

// The system page (page 126) on a device with 128 pages a block: the four
// status bytes and spare data of type 0.
TEST(PocketMory, SystemPageCarriesTheStatusBytes) {
    SchemeDriver d(Geometry::X8_4K(96));
    d.params().image_blocks = 96;
    SetLayout(d, kSmall);
    d.SetBadBlocks(3, {43});
    d.Construct(0x6F);
    ASSERT_EQ(d.PowerUp(), 0);
    const auto page = SchemePage(d, 3, 0, 126);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 4),
              (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_TRUE(
        std::all_of(page.begin() + 4, page.begin() + 4096, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(SpareOk(page.data(), page.data() + 4096, 4096, 0xFF));
}

// On this device the context page's spare bytes FF 00 form the factory-mark
// word; the engine is told to read the mark from its low-order byte only.
TEST(PocketMory, ReadsTheMarkFromTheLowByteOnASixteenBitBus) {
    SchemeDriver d;
    d.params().image_blocks = 96;
    SetLayout(d, kSmall);
    d.Construct(0x6F);
    ASSERT_TRUE(d.scheme()->HasSpecialBBmark());
    const uint16_t* t = d.scheme()->GetSpecialBBmark();
    EXPECT_EQ(t[0], SBBM_BYTE1_FF);
    EXPECT_EQ(t[1], SBBM_END);
    SchemeDriver x8(Geometry::X8_2K(96));
    x8.params().image_blocks = 96;
    SetLayout(x8, kSmall);
    x8.Construct(0x6F);
    EXPECT_FALSE(x8.scheme()->HasSpecialBBmark());
}

// Two banks: each bank's context carries its index, its context block and
// system block stay selected.
TEST(PocketMory, SecondBankGetsItsOwnContextAndSystemBlock) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    Layout two = kSmall;
    two.end[6] = 1023;
    SetLayout(d, two, 0x01000000);
    d.SetBadBlocks(0, {1024 + 20});
    d.Construct(0x6F);
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 1024));
    EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 1024 + 40));
    EXPECT_FALSE(d.host().Committed(SECTOR_LIST_PROGRAM, 1024 + 3));
    const Context c = ReadContextPage(SchemePage(d, 0, 1024 + 40, 0), d.geometry());
    EXPECT_EQ(c.bank, 1u);
    EXPECT_EQ(c.list[0], 20);
    EXPECT_EQ(Translate(d, 1024 + 20)[0], 1024u + 48);
    EXPECT_EQ(Translate(d, 1024 + 40)[0], 1024u + 40);
}

TEST(PocketMory, BankCountFromTheOptionBits) {
    struct Case {
        uint32_t option;
        uint32_t end7;
        uint32_t second_bank;  // logical start of bank 1, or 0 for one bank
    } cases[] = {{0, 95, 0}, {0x00010000, 95, 0}, {0x01000000, 1023, 1024}, {0x11000000, 511, 512}};
    for (const Case& c : cases) {
        SchemeDriver d;
        d.params().image_blocks = 2048;
        Layout l = kSmall;
        l.end[6] = c.end7;
        SetLayout(d, l, c.option);
        d.Construct(0x6F);
        ASSERT_EQ(d.PowerUp(), 0);
        if (c.second_bank) {
            EXPECT_EQ(ReadContextPage(SchemePage(d, 0, c.second_bank + 40, 0), d.geometry()).bank,
                      1u);
        }
        EXPECT_EQ(DebugHas("m_dwTotBankNum = " +
                           std::to_string(c.option == 0x11000000 ? 4
                                          : c.second_bank        ? 2
                                                                 : 1) +
                           "\n"),
                  true);
    }
}

// Layouts whose loops or tables would run past their bounds are refused
// before any selection is made.
TEST(PocketMory, RefusesLayoutsPastTheirTables) {
    struct Case {
        const char* what;
        int region;  // 1..7
        int field;   // 0 start, 1 end, 2 length
        uint32_t value;
        uint32_t option;
        const char* msg;
    } cases[] = {
        {"end past the device", 7, 1, 2049, 0, "Partition End Address exceeds device size."},
        {"end at the device size", 7, 1, 2048, 0, "Parameter out of range: PocketMory 7 End"},
        {"erased end", 4, 1, 0xFFFFFFFF, 0, "Parameter out of range: PocketMory 4 End"},
        {"region 5 beyond four status bytes", 6, 0, 1009, 0,
         "Parameter out of range: PocketMory 6 Start"},
        {"reserve area beyond the list", 7, 0, 1809, 0,
         "Parameter out of range: PocketMory 7 Start"},
        {"overlapping regions", 4, 0, 60, 0, "Parameter out of range: PocketMory 4 Start"},
        {"length past the end", 3, 2, 81, 0, "Parameter out of range: PocketMory 3 Length"},
        {"banks past the maps", 7, 1, 2047, 0x01000000, "Parameter out of range: PocketMory 6 End"},
    };
    for (const Case& c : cases) {
        SchemeDriver d;
        d.params().image_blocks = 2048;
        Layout l = kExample;
        if (c.what == std::string("reserve area beyond the list"))
            l.end[6] = 2047, l.length[6] = 200;
        uint32_t* f[] = {l.start, l.end, l.length};
        f[c.field][c.region - 1] = c.value;
        if (c.what == std::string("reserve area beyond the list")) l.end[5] = 1808;
        SetLayout(d, l, c.option);
        ExpectError(Raised([&] { d.Construct(0x6F); }), 553, kFile, c.msg);
        EXPECT_TRUE(d.host().Pending(SECTOR_LIST_PROGRAM, 1049)) << c.what;
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, 1049)) << c.what;
    }
}

TEST(PocketMory, MissingFeatureIsNamed) {
    SchemeDriver d;
    d.params().image_blocks = 2048;
    SetLayout(d, kExample);
    d.host().ClearFeature("PocketMory 3 Option");
    ExpectError(Raised([&] { d.Construct(0x6F); }), 553, kFile,
                "Missing parameter: PocketMory 3 Option");
}

// The system block of every bank must be good.
TEST(PocketMory, RefusesABadSystemBlock) {
    for (bool go_on : {true, false}) {
        SchemeDriver d;
        d.params().image_blocks = 2048;
        Layout two = kSmall;
        two.end[6] = 1023;
        SetLayout(d, two, 0x01000000);
        d.SetBadBlocks(1, {1024});
        d.host().SetMisCompareDefault(go_on);
        d.Construct(0x6F);
        EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1);
        EXPECT_TRUE(LogHas(d, "System block is bad, 1024 bad block in socket 3 \n"));
        ASSERT_EQ(d.host().MisCompares().size(), 1u);
        EXPECT_EQ(d.host().MisCompares()[0].mask, 0x2);
    }
}

// Sockets the layout cannot take are refused with their text; the host's
// answer decides whether the power up stops.
TEST(PocketMory, RefusesSocketsItCannotPlace) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        const char* line;
    } cases[] = {
        {"TOC", {4, 5, 6}, "Not enough blocks in TOC on DUT3 \n"},
        {"reserve area",
         {16, 17, 18, 19, 20, 21, 22, 23, 24},
         "Not enough blocks in VFS reserved area on DUT3 \n"},
        {"pairs", {8, 10, 12}, "Not enough block pairs in region 3 on DUT3 \n"},
        {"context", {40, 43, 44, 47}, "No good block pair for the VFL context on DUT3 \n"},
    };
    for (const Case& c : cases)
        for (bool go_on : {true, false}) {
            SchemeDriver d;
            d.params().image_blocks = 96;
            SetLayout(d, kSmall);
            d.SetBadBlocks(1, c.bad);
            d.host().SetMisCompareDefault(go_on);
            d.Construct(0x6F);
            EXPECT_EQ(d.PowerUp(), go_on ? 0 : 1) << c.what;
            EXPECT_TRUE(LogHas(d, c.line)) << c.what;
            ASSERT_FALSE(d.host().MisCompares().empty()) << c.what;
            for (const auto& m : d.host().MisCompares()) EXPECT_EQ(m.mask, 0x2) << c.what;
        }
}

}  // namespace

#include "fs_engine_job.h"

namespace {
using namespace skiptest;
using namespace pmtest;

// A whole job on the simulated board with different bad blocks per socket:
// each device's context block holds that socket's context (list, counts,
// bitmap, status, spare codes), replaced blocks hold the image's data, and
// no page was programmed twice or into a bad block.
TEST(PocketMoryOnTheEngine, WritesEachSocketsContextAndReplacements) {
    const uint32_t blocks = 96;
    const std::vector<uint32_t> bad[4] = {{9, 20, 41}, {4, 60}, {49, 91}, {}};
    auto rig_p = fstest::JobRig(blocks, 8, 0x6F, LayoutFeatures(kSmall), bad);
    test::EngineRig& rig = *rig_p;
    const auto img = test::JobImage(blocks, 6);
    fstest::ProgramAndVerify(rig, img, blocks);
    if (HasFatalFailure()) return;
    const Geometry g = Geometry::ThisDevice(blocks);
    struct Want {
        uint32_t context_block, bad_count;
        std::vector<uint16_t> list;
        std::array<uint8_t, 4> status;
        std::vector<std::pair<uint32_t, uint32_t>> moved;  // logical -> physical
    } want[4] = {
        {42, 2, {20, 0}, {1, 0, 0, 0}, {{20, 48}, {8, 10}, {40, 42}}},
        {40, 1, {60, 0}, {0, 0, 0, 0}, {{60, 48}, {4, 5}, {5, 6}}},
        {40, 2, {91, 0xFFFF, 0}, {0, 0, 0, 0}, {{91, 48}}},
        {40, 0, {0, 0}, {0, 0, 0, 0}, {{20, 20}}},
    };
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const Context c = ReadContextPage(test::PageBytes(dev, want[n].context_block, 0), g);
        EXPECT_TRUE(c.spare_ok);
        EXPECT_EQ(c.bad_count, want[n].bad_count);
        EXPECT_EQ(std::vector<uint16_t>(c.list.begin(), c.list.begin() + long(want[n].list.size())),
                  want[n].list);
        EXPECT_EQ(c.status, want[n].status);
        for (auto [l, p] : want[n].moved)
            EXPECT_EQ(test::PageBytes(dev, p, 3), test::ImagePage(img, l, 3)) << l;
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    EXPECT_TRUE(rig.Finish());
}

// Factory-bad blocks of the one-to-one regions (1, 5 and 6) keep their marks
// through the erase: the blank check leaves them out on their socket as the
// program does, and still checks every other block, also where the host's
// memory hands out erased pages.
TEST(PocketMoryOnTheEngine, BlankCheckLeavesOutTheBadBlocksOfTheOneToOneRegions) {
    const uint32_t blocks = 96;
    const std::vector<uint32_t> bad[4] = {{2, 42, 50}, {1, 49}, {43, 51}, {}};
    auto rig_p = fstest::JobRig(blocks, 8, 0x6F, LayoutFeatures(kSmall), bad);
    test::EngineRig& rig = *rig_p;
    rig.host.SetImage(test::JobImage(blocks, 6));
    rig.host.FillMemAllocs(0xFF);
    rig.Start();
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);
    EXPECT_TRUE(rig.host.MisCompares().empty());

    // A word left in good block 41 (region 5, one to one) of DUT 3.
    std::vector<uint16_t> page(1056, 0xFFFF);
    page[7] = 0x1234;
    rig.board->device(3).SetRawPage(41, 2, page);
    EXPECT_EQ(rig.engine->BlankCheck(), RESULT_OK);  // the host lets the others go on
    ASSERT_EQ(rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(rig.host.MisCompares()[0].op, AlgorithmTypes::BLANK_CHECK);
    EXPECT_EQ(rig.host.MisCompares()[0].mask, 0x08);
    EXPECT_EQ(rig.host.MisCompares()[0].address, (41u << 12 | 2) + 7);
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {
using namespace skiptest;
using namespace pmtest;

// The host's job with an image of 10 blocks on the real device and the
// worked layout: program and verify over the scheme's whole range reach the
// context block the scheme selects for itself (logical 1000, far past the
// image), so every socket's first good pair of region 5 holds that socket's
// context. The image's own blocks: block 0 and region 1 (1 to 5) land where
// they are good; 6 to 9 are the pad before region 2 and stay erased. (No
// blank check: erase, program and verify are the job.)
TEST(PocketMoryOnTheEngine, AShortImagesJobWritesEachSocketsContextBlock) {
    test::EngineOptions o;
    o.features = LayoutFeatures(kExample);
    o.features["Bad block handling type"] = 0x6F;
    test::EngineRig rig(o);
    const std::vector<uint32_t> bad[4] = {kExampleBad, {}, {4, 1500}, {700, 1001, 1020}};
    test::MarkFactoryBad(rig, bad);
    const auto img = test::JobImage(10, 12);
    test::StartHostJob(rig, img);
    ASSERT_NO_FATAL_FAILURE(test::HostEraseProgramVerify(rig));

    struct Want {
        uint32_t context_block, current, bad_count;
        std::map<uint32_t, uint16_t> list;   // entry -> value, all others 0
        std::map<uint32_t, uint8_t> bitmap;  // byte -> value, all others 0xFF
        std::array<uint8_t, 4> status;
    } want[4] = {
        // 150 and 151 take reserve 0 and 1; reserve 1012 (entry 4) is bad;
        // 1003 makes the second pair bad.
        {1000, 3, 4, {{0, 150}, {1, 151}, {4, 0xFFFF}}, {{2, 0xDF}}, {0, 1, 0, 0}},
        {1000, 3, 0, {}, {}, {0, 0, 0, 0}},
        // 4 lies in region 1 and is only skipped; 1500 of region 7 is listed.
        {1000, 3, 1, {{0, 1500}}, {{23, 0xEF}}, {0, 0, 0, 0}},
        // 1001 spoils the first pair: the context moves to the second.
        {1002, 0, 3, {{0, 700}, {12, 0xFFFF}}, {{10, 0xFE}}, {1, 0, 0, 0}},
    };
    const Geometry g = Geometry::ThisDevice();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        sim::nand::Device& dev = rig.board->device(n);
        const Want& w = want[n];
        const Context c = ReadContextPage(test::PageBytes(dev, w.context_block, 0), g);
        EXPECT_TRUE(c.spare_ok);
        EXPECT_EQ(c.type, 0x00);
        EXPECT_EQ(c.bank, 0u);
        for (uint32_t i = 0; i < 65; ++i) EXPECT_EQ(c.entries[i], i < 10 ? 1050 + i : 0xFFFF) << i;
        EXPECT_EQ(c.current, w.current);
        EXPECT_EQ(c.bad_count, w.bad_count);
        EXPECT_EQ(c.plane_count, w.bad_count);
        std::vector<uint16_t> list(800, 0);
        for (auto [i, v] : w.list) list[i] = v;
        EXPECT_EQ(c.list, list);
        std::vector<uint8_t> bitmap(256, 0xFF);
        for (auto [i, v] : w.bitmap) bitmap[i] = v;
        EXPECT_EQ(c.bitmap, bitmap);
        EXPECT_EQ(c.status, w.status);
        // The rest of the context block is the image's erased tail.
        EXPECT_EQ(test::PageBytes(dev, w.context_block, 1), std::vector<uint8_t>(2112, 0xFF));

        const std::set<uint32_t> b(bad[n].begin(), bad[n].end());
        for (uint32_t l = 0; l < 10; ++l) {
            const auto want_page = l <= 5 && !b.count(l) ? test::ImagePage(img, l, 2)
                                                         : std::vector<uint8_t>(2112, 0xFF);
            EXPECT_EQ(test::PageBytes(dev, l, 2), want_page) << "block " << l;
        }
        EXPECT_EQ(dev.programs_without_erase(), 0u);
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
