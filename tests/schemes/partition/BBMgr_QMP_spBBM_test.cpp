/*
 * Checks scheme 0xDB, which looks for bad-block marks in the main area of a page instead of the
 * spare area. The first tests ask the scheme which pages and bits to compare and match the
 * answers, and the event log, against the mark features given. Later ones put raw marks on single
 * sockets and follow them through detection at power-up into the bad block array and the block
 * map. The last test repeats this on the whole engine with a real program and verify. Marks must
 * be on the devices before power-up, as the scan happens there.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"
#include "support/engine_ops.h"

namespace {
using namespace qmptest;

const QmpFamily kSpBBM = {0xDB, "..\\BBMgr_QMP_spBBM",
                          "Not enough blocks in partition %d on SKT %d \n"};

TEST(QMP_spBBM, SharesTheQmpMap) { ExpectTheQmpMap(kSpBBM, 0xDB); }

struct Query {
    std::vector<int> pages;        // page asked for each index
    std::vector<uint16_t> mask;    // main-area mask of the first query
    std::vector<std::string> log;  // the four event-log lines
};

// Plays the part of the engine: asks how many mark pages block 7 has, then queries each index in
// turn. The scheme must already be constructed, and the log lines are picked out of whatever the
// host has recorded so far.
Query QueryOf(SchemeDriver& d) {
    Query q;
    BadBlockMgr* s = d.scheme();
    const uint32_t words = d.geometry().page_size + d.geometry().spare_size;
    for (int i = 0; i < s->BB_MarkGetNumPages(7); ++i) {
        // The buffers hold a whole page, spare included, and start as 0x1234. A main-area word the
        // scheme fails to write therefore shows up as 0x1234 instead of passing for 0xFFFF.
        std::vector<uint16_t> expected(words, 0x1234), mask(words, 0x1234);
        int page = -1;
        EXPECT_EQ(s->BB_MarkQueryPage(i, 7, page, expected.data(), mask.data()), 1);
        q.pages.push_back(page);
        for (uint32_t w = 0; w < d.geometry().page_size; ++w) EXPECT_EQ(expected[w], 0xFFFF);
        // The mask of index 0 stands for them all; masks of later pages are not compared.
        if (i == 0) q.mask.assign(mask.begin(), mask.begin() + d.geometry().page_size);
    }
    // Other log lines are dropped by their prefix, so the comparison does not depend on what else
    // gets logged, but the order of the four lines still counts.
    for (const std::string& l : d.host().EventLog())
        if (l.rfind("If use", 0) == 0 || l.rfind("BB location", 0) == 0 ||
            l.rfind("In page", 0) == 0 || l.rfind("----", 0) == 0)
            q.log.push_back(l);
    return q;
}

TEST(QMP_spBBM, AsksForTheMarkPagesWithTheMarkPositionsOpen) {
    struct Case {
        const char* name;
        Geometry g;
        std::vector<std::pair<std::string, uint32_t>> features;
        std::vector<int> pages;
        // Zero bits are the ones open to a mark. On the 16-bit bus three bytes at word 512 open
        // all of word 512 and the low half of word 513 (0xFF00); on the 8-bit bus they take three
        // entries, each with its low byte open.
        std::vector<std::pair<uint32_t, uint16_t>> open;  // mask entries other than 0xFFFF
        uint32_t pos, bytes;
    } cases[] = {
        {"no features", Geometry::ThisDevice(16), {}, {0, 1}, {{0, 0x0000}}, 0, 2},
        {"three bytes at word 512",
         Geometry::ThisDevice(16),
         {{"BBM location in Main Area", 512}, {"BBM bytes in Main Area", 3}},
         {0, 1},
         {{512, 0x0000}, {513, 0xFF00}},
         512,
         3},
        {"pages 5 to 7",
         Geometry::ThisDevice(16),
         {{"BBM location Page within Block", 5}, {"BBM location Pages", 3}},
         {5, 6, 7},
         {{0, 0x0000}},
         0,
         2},
        {"too many pages for the page: the default, cut at the block's end",
         Geometry::ThisDevice(16),
         {{"BBM location Page within Block", 63}, {"BBM location Pages", 2}},
         {63},
         {{0, 0x0000}},
         0,
         2},
        {"no pages", Geometry::ThisDevice(16), {{"BBM location Pages", 0}}, {}, {}, 0, 2},
        {"page past the block: refused",
         Geometry::ThisDevice(16),
         {{"BBM location Page within Block", 64}},
         {0, 1},
         {{0, 0x0000}},
         0,
         2},
        {"bytes past the main area: refused",
         Geometry::ThisDevice(16),
         {{"BBM location in Main Area", 1022}, {"BBM bytes in Main Area", 5}},
         {0, 1},
         {{1022, 0x0000}},
         1022,
         2},
        {"position past the main area: refused",
         Geometry::ThisDevice(16),
         {{"BBM location in Main Area", 1024}},
         {0, 1},
         {{0, 0x0000}},
         0,
         2},
        {"8-bit bus, three bytes at 10",
         Geometry::X8_2K(16),
         {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
         {0, 1},
         {{10, 0xFF00}, {11, 0xFF00}, {12, 0xFF00}},
         10,
         3},
    };
    // A refused value falls back by itself and leaves its partner alone. Five bytes at word 1022
    // would need words 1022 to 1024 of a 1024-word main area, so the count returns to 2 while the
    // position stays 1022. Page 63 with two pages would reach page 64, so just page 63 is asked
    // for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(c.g);
        parttest::SetPartitions(d.host(), {{1, 10, 5}});
        for (const auto& [name, value] : c.features) d.host().SetFeature(name, value);
        d.Construct(0xDB);
        EXPECT_EQ(d.scheme()->BB_QueryStyle(), BBMARK_PAGECHECK);
        const Query q = QueryOf(d);
        EXPECT_EQ(q.pages, c.pages);
        if (!c.pages.empty()) {
            std::vector<uint16_t> mask(c.g.page_size, 0xFFFF);
            for (const auto& [i, m] : c.open) mask[i] = m;
            EXPECT_EQ(q.mask, mask);
        }
        // With no pages to ask for, the log is expected to read "#0 to #-1", an empty range, which
        // is why last is -1 here.
        const int first = c.pages.empty() ? 0 : c.pages.front();
        const int last = c.pages.empty() ? -1 : c.pages.back();
        const std::vector<std::string> log = {
            "If use the BBM specified BBM detection, then:\n",
            "BB location in Main Area: #" + std::to_string(c.pos) +
                "(byte or word, depends on device, 0 based), takes #" + std::to_string(c.bytes) +
                " bytes\n",
            "In page #" + std::to_string(c.pages.empty() ? 0 : first) + " to #" +
                std::to_string(c.pages.empty() ? -1 : last) + ", (0 based) of each block\n",
            "----------------------------------------------\n"};
        EXPECT_EQ(q.log, log);
    }
}

// Detection on the devices: a socket whose word 0 of page 1 is not 0xFFFF
// has the block bad, and the map steps over it there only.
TEST(QMP_spBBM, FindsMarksInTheMainAreaAndMapsAroundThem) {
    SchemeDriver d(Geometry::ThisDevice(32));
    parttest::SetPartitions(d.host(), {{2, 20, 10}});
    d.host().SetFeature("bad block detection", 1);
    std::vector<uint8_t> marked(d.geometry().PageBytes(), 0xFF);
    marked[1] = 0x00;  // word 0 = 0xFF00
    d.SetRawPage(2, 5, 1, marked);
    std::vector<uint8_t> spare_only(d.geometry().PageBytes(), 0xFF);
    // Byte 2048 is the first one behind the 1024-word main area.
    spare_only[2048] = 0x00;  // a spare-area mark is not this scheme's mark
    d.SetRawPage(1, 6, 0, spare_only);
    d.Construct(0xDB);
    ASSERT_EQ(d.PowerUp(), 0);
    // The array holds one bit per socket: 0x04 is 1 << 2, the socket at index 2 that was given the
    // mark.
    EXPECT_EQ(d.bad_block_array()[5], 0x04);
    EXPECT_EQ(d.bad_block_array()[6], 0x00);
    EXPECT_EQ(Translate(d, 5), (Phys{5, 5, 6, 5}));
    // Block 11 is the tenth and last data block of the partition. One bad block moves it to 12 on
    // socket 2, still below the End of 20.
    EXPECT_EQ(Translate(d, 11), (Phys{11, 11, 12, 11}));
    // A second scan starts with every block good again.
    d.EraseAll();
    // EraseAll has removed the mark, so a bit left over from the first scan would show here as
    // 0x04.
    ASSERT_EQ(d.PowerUp(), 0);
    EXPECT_EQ(d.bad_block_array()[5], 0x00);
}

TEST(QMP_spBBM, ReturnsItsMemoryWhenDestroyed) {
    SchemeDriver d(Geometry::ThisDevice(64));
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    // Cleared before Construct so that the construct and Initialize messages found below come from
    // this object.
    ose::clear_debug();
    d.Construct(0xDB);
    EXPECT_TRUE(DebugHas("BBMgr_QMP_spBBM construct\n"));
    EXPECT_TRUE(DebugHas("BBMgr_QMP_spBBM Initialize()\n"));
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas("BBMgr_QMP_spBBM Destruct()\n"));
}

TEST(QMP_spBBM, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0xDB, "QMP with Special BB Mark", "..\\BBMgr_QMP_spBBM");
}

}  // namespace

namespace {

// On the engine with "bad block detection" set: a main-area mark in page 1
// makes the block bad on that socket only, a spare-area mark is not this
// scheme's mark, and the image goes around the block found.
TEST(QMP_spBBMOnTheEngine, FindsMainAreaMarksAndProgramsAroundThem) {
    test::EngineOptions o = test::OpsOptions(16, 4);
    o.features["Bad block handling type"] = 0xDB;
    o.features["bad block detection"] = 1;
    parttest::Part part{1, 12, 8};
    // All sixteen partitions get their three features, numbered from 1; the fifteen unused ones
    // are filled with ~0u.
    for (uint32_t p = 0; p < 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        o.features[n + " Start"] = p == 0 ? part.start : ~0u;
        o.features[n + " End"] = p == 0 ? part.end : ~0u;
        o.features[n + " Length"] = p == 0 ? part.length : ~0u;
    }
    test::EngineRig rig(o);
    std::vector<uint16_t> words(1056, 0xFFFF);
    // With no mark features set, the whole of word 0 is open, so one cleared byte is enough to
    // make block 4 bad on device 2.
    words[0] = 0x00FF;
    rig.board->device(2).SetRawPage(4, 1, words);
    std::vector<uint16_t> spare(1056, 0xFFFF);
    spare[1024] = 0x0000;
    rig.board->device(1).SetRawPage(11, 0, spare);  // a spare block of the partition
    rig.Start();
    // Block 11 must be absent from the map: its cleared word 1024 is the first spare word, outside
    // the main area.
    EXPECT_EQ(rig.BadBlocks(), (std::map<uint32_t, uint8_t>{{4, 0x04}}));
    const auto img = test::JobImage(10, 219);
    rig.host.SetImage(img);
    // Ten image blocks, 0 to 9, take in the partition's data at 1 to 8.
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, 10);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
    for (uint32_t l = 1; l <= 8; ++l)
        for (int n = 0; n < 4; ++n) {
            // On device 2 the bad block 4 shifts the data from there on by one, so image block 4
            // lands on 5 and image block 8 on 9; the other devices keep the image numbers.
            const uint32_t phys = n == 2 && l >= 4 ? l + 1 : l;
            EXPECT_EQ(test::PageBytes(rig.board->device(n), phys, 2), test::ImagePage(img, l, 2))
                << "DUT " << n << " image block " << l;
        }
    // Page 2 is looked at because the mark sits in page 1. It must still read as erased, which
    // shows that nothing was programmed into the bad block.
    EXPECT_EQ(test::PageBytes(rig.board->device(2), 4, 2),
              std::vector<uint8_t>(test::kPageBytes, 0xFF));
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
