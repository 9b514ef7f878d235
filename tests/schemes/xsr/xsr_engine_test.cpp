// The XSR and GBBM schemes through the real engine on four simulated devices
// of 2048 blocks, each with the worked example's bad blocks in its own mix:
// the control blocks, remap pages and partition page a socket's device
// holds, read from its raw pages by a reader of the page layout.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/engine_fixture.h"
#include "support/engine_ops.h"
#include "xsr_test_support.h"

namespace {

using namespace xsrtest;

constexpr uint32_t kBytes = test::kPageBytes;
constexpr uint32_t kBlockBytes = test::kBlockBytes;

const std::vector<uint32_t> kBad[4] = {{5, 50, 150, 2000, 2047}, {}, {150, 2001, 2046}, {60, 2002}};

// The reserve the scheme must have chosen for a socket: the first good
// blocks from the RBA start and the last good ones of the device.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& bad, uint32_t rba, uint32_t up,
                               uint32_t down) {
    const std::set<uint32_t> b(bad.begin(), bad.end());
    std::vector<uint32_t> out;
    for (uint32_t u = rba; out.size() < up; ++u)
        if (!b.count(u)) out.push_back(u);
    for (uint32_t t = 2047; out.size() < up + down; --t)
        if (!b.count(t)) out.push_back(t);
    return out;
}

// The raw page as the target reads it: the word-order flag is off, so the
// scheme exchanged every byte pair of its own pages.
Bytes Raw(test::EngineRig& rig, int dut, uint32_t block, uint32_t page) {
    return test::SwapBytePairs(test::PageBytes(rig.board->device(dut), block, page));
}

test::EngineRig MakeRig(std::map<std::string, uint32_t> features) {
    test::EngineOptions o;
    o.features = std::move(features);
    o.features["BB: max allowed"] = 48;
    return test::EngineRig(o);
}

TEST(XsrEngine, Gbbm2UpcbJobWritesEachSocketsControlBlocksAndReadsThemBack) {
    test::EngineRig rig = MakeRig({{"Bad block handling type", 0x1C},
                                   {"RBA area: Start block", 2000},
                                   {"RBA area: Number of blocks", 48},
                                   {"UBA area: Start block", 8},
                                   {"Unlocked area: Start block", 100},
                                   {"OS: Start block", 0},
                                   {"OS: Number of blocks", 0},
                                   {"LPCB location in image file", 1}});
    for (int d = 0; d < 4; ++d)
        for (uint32_t b : kBad[d]) rig.board->device(d).MarkFactoryBad(b);
    rig.Start();
    ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksProgGet(), 1995u);

    // Image blocks 1990 to 2047: the last user blocks, the control blocks'
    // first pages and, at 2047, the LPCB's.
    Bytes img = test::JobImage(58, 3);
    ImagePageInfo w = WindowOver(img, 1990, 5, kBlockBytes);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    auto image_page = [&](uint32_t block, uint32_t page) {
        return Slice(img, (size_t(block - 1990) * 64 + page) * kBytes, kBytes);
    };

    for (int d = 0; d < 4; ++d) {
        const auto ctl = Expected(kBad[d], 2000, 2, 1);
        EXPECT_EQ(test::PageBytes(rig.board->device(d), 1999, 7), image_page(1991, 7)) << d;
        const Bytes u0 = Raw(rig, d, ctl[0], 0);
        const Header u = ReadHeader(u0.data());
        EXPECT_EQ(u.sig, "ULOCKPCH") << d;
        EXPECT_EQ(u.block, ctl[1]) << d;
        EXPECT_EQ(Slice(u0, 512, 20), Slice(u0, 0, 20)) << d;
        const Bytes img0 = test::PageBytes(rig.board->device(d), ctl[0], 0);
        EXPECT_EQ(Slice(img0, 1024, 1024), Slice(image_page(1992, 0), 1024, 1024)) << d;
        // The unlocked remap names this socket's replacements, relative to the RBA.
        bool ok = false;
        const auto map = ReadRemap(Raw(rig, d, ctl[0], 1).data(), &ok);
        EXPECT_TRUE(ok) << d;
        std::vector<std::pair<uint16_t, uint16_t>> want;
        uint32_t next = ctl[1] + 1;
        for (uint32_t b : kBad[d])
            if (b >= 100 && b < 2000) {
                while (std::count(kBad[d].begin(), kBad[d].end(), next)) ++next;
                want.emplace_back(uint16_t(b), uint16_t(next++ - 2000));
            }
        EXPECT_EQ(map, want) << d;
        // The second UPCB names the first.
        EXPECT_EQ(ReadHeader(Raw(rig, d, ctl[1], 0).data()).block, ctl[0]) << d;
        // The LPCB names itself and carries image block 2047 in sectors 2-3.
        const Bytes l0 = Raw(rig, d, ctl[2], 0);
        EXPECT_EQ(ReadHeader(l0.data()).sig, "LOCKPCHD") << d;
        EXPECT_EQ(ReadHeader(l0.data()).block, ctl[2]) << d;
        EXPECT_EQ(Slice(test::PageBytes(rig.board->device(d), ctl[2], 0), 1024, 1024),
                  Slice(image_page(2047, 0), 1024, 1024))
            << d;
        EXPECT_EQ(Raw(rig, d, ctl[2], 2), FF(kBytes)) << d;
        EXPECT_EQ(rig.board->device(d).programs_without_erase(), 0u) << d;
    }

    // A read job: control block 2 of the socket goes to image block 2047.
    for (int d : {0, 2}) {
        const auto ctl = Expected(kBad[d], 2000, 2, 1);
        Bytes back(img.size(), 0);
        ImagePageInfo r = WindowOver(back, 1990, 5, kBlockBytes);
        test::SelectReadDut(d);
        ASSERT_EQ(rig.engine->Read(r), RESULT_OK) << d;
        for (uint32_t page : {0u, 1u, 63u}) {
            EXPECT_EQ(Slice(back, (size_t(57) * 64 + page) * kBytes, kBytes),
                      test::PageBytes(rig.board->device(d), ctl[2], page))
                << d << " page " << page;
            EXPECT_EQ(Slice(back, (size_t(2) * 64 + page) * kBytes, kBytes),
                      test::PageBytes(rig.board->device(d), ctl[0], page))
                << d << " page " << page;
        }
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

TEST(XsrEngine, AdiJobWritesEachSocketsControlBlocksAndPartitionPage) {
    test::EngineRig rig = MakeRig({{"Bad block handling type", 0xAC},
                                   {"RBA area: Start block", 2000},
                                   {"RBA area: Number of blocks", 48},
                                   {"Unlocked area: Start block", 100},
                                   {"BootCode SizeBlock", 3},
                                   {"Partition Table Format start size", 0},
                                   {"Partition 1 ID", 0x10},
                                   {"Partition 1 Attribute", 0},
                                   {"Partition 1 Start", 8},
                                   {"Partition 1 Length", 92},
                                   {"Partition 2 ID", 0x20},
                                   {"Partition 2 Attribute", 1},
                                   {"Partition 2 Start", 100},
                                   {"Partition 2 Length", 1900}});
    const std::vector<uint32_t> bad[4] = {{1, 5, 50, 150, 2000, 2047}, {}, {2, 2001}, {60, 2046}};
    test::MarkFactoryBad(rig, bad);
    rig.Start();
    Bytes none(kBlockBytes, 0xFF);
    ImagePageInfo w = WindowOver(none, 2000, 6, kBlockBytes);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    for (int d = 0; d < 4; ++d) {
        const auto ctl = Expected(bad[d], 2000, 4, 2);
        EXPECT_EQ(ReadHeader(Raw(rig, d, ctl[2], 0).data()).block, ctl[3]) << d;
        const Bytes l0 = Raw(rig, d, ctl[4], 0);
        EXPECT_EQ(ReadHeader(l0.data()).sig, "LOCKPCHD") << d;
        EXPECT_EQ(ReadHeader(l0.data()).block, ctl[5]) << d;
        const PartPage pp = ReadPartPage(l0.data() + 1024);
        EXPECT_EQ(pp.version, 0x00010000u) << d;
        EXPECT_EQ(pp.entries,
                  (std::vector<std::array<uint32_t, 4>>{{0x10, 0, 8, 92}, {0x20, 1, 100, 1900}}))
            << d;
        // The partition sector's slot code, from the bit-by-bit model.
        const Parities p = NaiveParities(l0.data() + 1024);
        uint32_t v = 0;
        for (int n :
             {13, 12, 11, 10, 9, 8, 7, 6, 21, 20, 19, 18, 17, 16, 15, 14, 5, 4, 3, 2, 1, 0, 23, 22})
            v = v << 1 | ((n >= 18 ? p.cp[n - 18] : p.lp[n]) ^ 1u);
        EXPECT_EQ(Slice(l0, 2048 + 32 + 8, 3),
                  Bytes({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}))
            << d;
        // Remap pages of the socket: 50 from the top, 150 from the bottom.
        const auto locked = ReadRemap(Raw(rig, d, ctl[4], 1).data());
        const auto unlocked = ReadRemap(Raw(rig, d, ctl[2], 1).data());
        if (d == 0) {
            EXPECT_EQ(locked, (std::vector<std::pair<uint16_t, uint16_t>>{{50, 44}}));
            EXPECT_EQ(unlocked, (std::vector<std::pair<uint16_t, uint16_t>>{{150, 5}}));
        } else if (d == 3) {
            EXPECT_EQ(locked, (std::vector<std::pair<uint16_t, uint16_t>>{{60, 44}}));
        } else {
            EXPECT_TRUE(locked.empty()) << d;
        }
        for (uint32_t c : {0u, 1u, 3u, 5u})
            EXPECT_EQ(Raw(rig, d, ctl[c], 0), FF(kBytes)) << d << " control block " << c;
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

}  // namespace

namespace {

using Remap = std::vector<std::pair<uint16_t, uint16_t>>;

// A socket's GBBM2 reserve as the target's driver expects it, from the
// allocation rules alone: the LPCB on the highest good block, the two UPCBs
// on the first good blocks from the RBA start, then each bad block of the
// locked area (below the unlocked start) replaced from the top down and each
// of the unlocked area from the bottom up; the RBA's own bad blocks stay.
struct Gbbm2Reserve {
    uint32_t upcb1 = 0, upcb2 = 0, lpcb = 0;
    Remap locked, unlocked;  // bad block -> replacement - RBA start
    std::map<uint32_t, uint32_t> repl;
};

Gbbm2Reserve ModelGbbm2(const std::set<uint32_t>& bad, uint32_t rba, uint32_t unlocked) {
    Gbbm2Reserve r;
    uint32_t t = 2047, u = rba;
    while (bad.count(t)) --t;
    r.lpcb = t--;
    while (bad.count(u)) ++u;
    r.upcb1 = u++;
    while (bad.count(u)) ++u;
    r.upcb2 = u++;
    for (uint32_t b : bad) {
        if (b >= rba) continue;
        uint32_t rep;
        if (b < unlocked) {
            while (bad.count(t)) --t;
            rep = t--;
            r.locked.emplace_back(uint16_t(b), uint16_t(rep - rba));
        } else {
            while (bad.count(u)) ++u;
            rep = u++;
            r.unlocked.emplace_back(uint16_t(b), uint16_t(rep - rba));
        }
        r.repl[b] = rep;
    }
    return r;
}

// The host's job with an image of 60 blocks: program and verify over the
// scheme's whole range reach the three control blocks the scheme selects for
// itself (logical 1992 to 1994), so every socket's reserve carries its
// control pages and remap pages, and the image lands around its bad blocks.
TEST(XsrEngine, Gbbm2ShortImagesJobWritesEachSocketsControlBlocks) {
    test::EngineRig rig = MakeRig({{"Bad block handling type", 0x21},
                                   {"RBA area: Start block", 2000},
                                   {"RBA area: Number of blocks", 48},
                                   {"UBA area: Start block", 8},
                                   {"Unlocked area: Start block", 100},
                                   {"OS: Start block", 0},
                                   {"OS: Number of blocks", 0}});
    test::MarkFactoryBad(rig, kBad);
    const Bytes img = test::JobImage(60, 9);
    test::StartHostJob(rig, img);
    ASSERT_EQ(rig.engine->m_bb_mgr_p->NumBlocksProgGet(), 1995u);
    ASSERT_NO_FATAL_FAILURE(test::HostEraseProgramVerify(rig));

    const Bytes large_slot = Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}, FF(8)});
    const Bytes bare_map = Cat({{0xFE, 0xFC, 0x01, 0x00}, FF(508)});
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::set<uint32_t> bad(kBad[d].begin(), kBad[d].end());
        const Gbbm2Reserve m = ModelGbbm2(bad, 2000, 100);

        // UPCB: header in sectors and slots 0-1, naming the second UPCB.
        const Bytes u0 = Raw(rig, d, m.upcb1, 0);
        const Header u = ReadHeader(u0.data());
        EXPECT_EQ(u.sig, "ULOCKPCH");
        EXPECT_EQ(u.version, 1u);
        EXPECT_EQ(u.block, m.upcb2);
        EXPECT_TRUE(u.zeros);
        EXPECT_EQ(Slice(u0, 512, 512), Slice(u0, 0, 512));
        EXPECT_EQ(Slice(u0, 20, 492), FF(492));
        EXPECT_EQ(Slice(u0, 1024, 1024), FF(1024));
        EXPECT_EQ(Slice(u0, 2048, 64), Cat({large_slot, large_slot, FF(32)}));
        // Its page 1: the unlocked remap in sectors 0-1, bare headers after.
        bool ok = false;
        const Bytes u1 = Raw(rig, d, m.upcb1, 1);
        EXPECT_EQ(ReadRemap(u1.data(), &ok), m.unlocked);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Slice(u1, 512, 512), Slice(u1, 0, 512));
        EXPECT_EQ(Slice(u1, 1024, 1024), Cat({bare_map, bare_map}));

        // LPCB: header naming itself; sectors 2-3 of its page 0 are the
        // image's block 1994, erased past a short image.
        const Bytes l0 = Raw(rig, d, m.lpcb, 0);
        const Header l = ReadHeader(l0.data());
        EXPECT_EQ(l.sig, "LOCKPCHD");
        EXPECT_EQ(l.block, m.lpcb);
        EXPECT_TRUE(l.zeros);
        EXPECT_EQ(Slice(l0, 512, 512), Slice(l0, 0, 512));
        EXPECT_EQ(Slice(l0, 1024, 1024), FF(1024));
        EXPECT_EQ(ReadRemap(Raw(rig, d, m.lpcb, 1).data(), &ok), m.locked);
        EXPECT_TRUE(ok);

        // The second UPCB and the control blocks' later pages stay erased.
        for (uint32_t page : {0u, 1u, 63u}) EXPECT_EQ(Raw(rig, d, m.upcb2, page), FF(kBytes));
        EXPECT_EQ(Raw(rig, d, m.upcb1, 2), FF(kBytes));
        EXPECT_EQ(Raw(rig, d, m.lpcb, 63), FF(kBytes));

        // Every image block on the user area from block 8, a bad one on
        // its replacement.
        for (uint32_t b = 0; b < 60; ++b) {
            const uint32_t p = b + 8, at = m.repl.count(p) ? m.repl.at(p) : p;
            EXPECT_EQ(test::PageBytes(rig.board->device(d), at, 0), test::ImagePage(img, b, 0))
                << "image block " << b;
        }
        EXPECT_EQ(rig.board->device(d).programs_without_erase(), 0u);
    }
    rig.PowerDown();
    EXPECT_TRUE(rig.Finish());
}

}  // namespace
