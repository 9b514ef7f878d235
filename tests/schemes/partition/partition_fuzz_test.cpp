// Every scheme of the partition family driven with random settings, in range
// and out of it, and random bad-block sets: each round ends in a clean host
// error or in a placement where no physical page is programmed twice and no
// two logical blocks with data share a physical block. Fixed seeds and
// rounds.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "partition_test_support.h"

namespace {
using namespace parttest;

// The schemes of the family in the registry's order.
const uint32_t kFamily[] = {0x33, 0x41, 0x42, 0x1A, 0x09, 0x5D, 0x74, 0x72, 0x73, 0x78,
                            0x69, 0x81, 0x38, 0x95, 0x2B, 0x88, 0x99, 0x9C, 0x56, 0xB8,
                            0xB7, 0xBE, 0xCB, 0xD5, 0xD7, 0xD9, 0xDB, 0xB6, 0xDD};

// Only the result of the lookup matters; the callback stored in q is dropped. An id that is not
// found is skipped and listed in a note, so it does not fail the test.
bool Registered(uint32_t id) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    return BadBlockMgr::GetBBSchemeCallBack(id, &q);
}

// These two ids get their own geometry, an image as long as the device, and half of their
// bad-block draws from blocks 60 to 99.
bool IsQuillarno2(uint32_t id) { return id == 0x33 || id == 0x41; }

// One generator, seeded in the constructor, supplies the random choices of a round, so adding,
// removing or moving a draw changes what the later ones yield for the same seed. Round must set
// m_wild, m_dev, m_ppb and m_span before it calls Features or BadBlocks, which build their values
// from them.
class Fuzz {
  public:
    Fuzz(uint32_t id, uint32_t seed) : m_id(id), m_rng(seed) {}

    // One round; a description of what went wrong, or empty.
    std::string Round() {
        const Geometry g = GeometryFor();
        SchemeDriver d(g);
        m_wild = Chance(3);
        m_dev = g.dev_blocks;
        m_ppb = g.pages_per_blk;
        // Layouts and most bad blocks are kept within the first 64 or 96 blocks, so that they meet
        // often even on a device of 2048 blocks.
        m_span = m_id == 0x56 ? 64 : std::min<uint32_t>(m_dev, 96);
        d.params().blk_bad_max = 2 + Below(12);
        const uint32_t image_blocks = IsQuillarno2(m_id) ? m_dev : std::min<uint32_t>(m_span, 48);
        d.SetImage(Image(g, image_blocks));
        d.params().image_blocks = image_blocks;
        // One round in ten gets a very small workspace; a host error raised for lack of room
        // counts as a clean end.
        d.host().SetWorkspaceSize(Chance(10) ? 1000 : 200 * g.BlockBytes());
        Features(d, g);
        for (int n = 0; n < 4; ++n) d.SetBadBlocks(n, BadBlocks(d.params().blk_bad_max));
        std::vector<bool> answers;
        // Each answer lets the host go on three times out of four. A false one can stop the power
        // up, which also ends the round without a fault.
        for (int i = 0; i < 8; ++i) answers.push_back(!Chance(4));
        d.host().ScriptMisCompare(answers);
        // Settings may be refused while constructing, powering up or programming, so one handler
        // covers all three. Only a HostException counts as a clean error; another exception type
        // leaves Round. After an error the partial placement is not checked.
        try {
            d.Construct(m_id);
            if (d.PowerUp() != 0) return "";  // the host stopped the power up
            d.Program(0, image_blocks);
        } catch (const sim::HostException&) {
            return "";  // a clean error
        }
        return Check(d, g);
    }

  private:
    // For n = 0 the result is 0 without a division by zero, and the generator does not advance.
    uint32_t Below(uint32_t n) { return n ? uint32_t(m_rng() % n) : 0; }
    bool Chance(uint32_t one_in) { return Below(one_in) == 0; }
    // A value up to typical; in the wild rounds now and then one past the
    // device or anything at all.
    uint32_t Value(uint32_t typical) {
        // In wild rounds three of the twelve cases leave the usual range: all ones, any 32-bit
        // value, or m_dev to m_dev + 2. On a device of 256 blocks the last gives 256 to 258, where
        // a limit that is off by one shows up. The typical value itself is included, hence the +
        // 1.
        if (!m_wild) return Below(typical + 1);
        switch (Below(12)) {
            case 0:
                return 0xFFFFFFFFu;
            case 1:
                return uint32_t(m_rng());
            case 2:
                return m_dev + Below(3);
            default:
                return Below(typical + 1);
        }
    }

    // The geometry depends on the id alone and takes no draw, so the rounds of one scheme differ
    // in settings and bad blocks only.
    Geometry GeometryFor() const {
        if (IsQuillarno2(m_id)) return {2048, 4, 256, 8, 16};
        if (m_id == 0x56) return Geometry::ThisDevice(2048);
        if (m_id == 0x9C || m_id == 0xB8 || m_id == 0xB7) return {256, 8, 1024, 32, 16};
        return {256, 8, 256, 8, 16};
    }

    // The pattern image.
    static std::vector<uint8_t> Image(const Geometry& g, uint32_t blocks) {
        std::vector<uint8_t> img(size_t(blocks) * g.BlockBytes());
        for (size_t i = 0; i < img.size(); ++i) img[i] = SchemeDriver::ImageByte(i);
        return img;
    }

    // The set drops duplicates, so the loop runs until it holds count different blocks, and the
    // result is ascending. One call in eight asks for 1 to 3 blocks more than bad_max. With
    // bad_max at most 13 that is 16 blocks, well below the smallest span of 64, so the loop can
    // always finish.
    std::vector<uint32_t> BadBlocks(uint32_t bad_max) {
        std::set<uint32_t> bad;
        const uint32_t count = Chance(8) ? bad_max + 1 + Below(3) : Below(bad_max + 1);
        while (bad.size() < count) {
            uint32_t b = Chance(5) ? Below(m_dev) : Below(m_span);
            if (IsQuillarno2(m_id)) b = Chance(2) ? 60 + Below(40) : Below(m_dev);
            // Block 0 is kept only once in six draws; otherwise another block is drawn in its
            // place.
            if (b == 0 && !Chance(6)) continue;
            bad.insert(b);
        }
        return {bad.begin(), bad.end()};
    }

    // A layout of up to `count` partitions in [0, span): mostly ascending and
    // consistent, sometimes anything.
    struct Part {
        // Block numbers with end inclusive; length is the number of data blocks and may be smaller
        // than the range.
        uint32_t start, end, length;
    };
    std::vector<Part> Layout(uint32_t count) {
        std::vector<Part> parts;
        // One layout in four is not made consistent: start, end and length are drawn separately,
        // so a start may lie behind its end.
        if (Chance(4)) {
            for (uint32_t i = 0; i < count; ++i)
                parts.push_back({Value(m_span), Value(m_span), Value(m_span)});
            return parts;
        }
        uint32_t at = Chance(2) ? 0 : Below(8);
        for (uint32_t i = 0; i < count && at < m_span; ++i) {
            const uint32_t size = 1 + Below(std::max<uint32_t>(1, (m_span - at) / 2));
            const uint32_t end = std::min(at + size - 1, m_span - 1);
            // For blocks 0 to 9 the length is 0 to 10, from empty to exactly full. Wild rounds
            // sometimes use 11, one more than the range holds.
            const uint32_t len = m_wild && Chance(3) ? end - at + 2 : Below(end - at + 2);
            parts.push_back({at, end, len});
            // The next partition follows directly or after a gap of one or two blocks. The loop
            // can reach the span before count is met, so callers go by the size of the result.
            at = end + 1 + Below(3);
        }
        return parts;
    }

    // The features of the whole family are set in each round, whichever scheme runs.
    void Features(SchemeDriver& d, const Geometry& g) {
        auto& h = d.host();
        const auto set = [&](const std::string& name, uint32_t v) { h.SetFeature(name, v); };
        // Partitions in blocks, numbered from 1 (QMP, IMP) or from 0 (v2.1).
        const auto parts = Layout(1 + Below(5));
        // The layout starts at number 0 or 1 whatever the scheme expects. With first at 0, a
        // scheme that counts from 1 misses the first partition; with first at 1, one that counts
        // from 0 finds an unused entry in front.
        const uint32_t first = Below(2);
        for (const char* prefix : {"QMP Partition", "IMP Partition"}) {
            for (uint32_t i = 0; i <= 16; ++i) {
                const std::string n = std::string(prefix) + " " + std::to_string(i);
                const bool used = i >= first && i - first < parts.size();
                const Part p =
                    used ? parts[i - first] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
                set(n + " Start", p.start);
                set(n + " End", p.end);
                set(n + " Length", p.length);
                set(n + " Style", Below(5));
                set(n + " Attribute", Below(4) | (Chance(3) ? Below(8) << 16 : 0));
                set(n + " maxBB", Below(8));
                set(n + " validpagecnt", Value(g.pages_per_blk * 8));
            }
        }
        set("QMP Max Partitions",
            Chance(6) ? Value(40) : uint32_t(std::max<size_t>(1, parts.size())));
        set("QMP Data Offset",
            Chance(3) ? Value(1u << 20) : Below(3) * g.BlockBytes() / g.WordBytes());
        set("BB Mark position", Value(70));
        // Partitions in pages.
        const auto smp = Layout(1 + Below(4));
        set("SMP Partition Number", Chance(8) ? Value(32) : uint32_t(smp.size()));
        // Entries behind the layout hold random values instead of the unused mark, so a partition
        // number larger than the layout leads into them. Blocks become pages here: with 8 pages
        // per block, blocks 3 to 5 are pages 24 to 47. Some starts and lengths are moved off the
        // block boundary.
        for (size_t i = 0; i < 30; ++i) {
            const std::string n = "SMP Partition " + std::to_string(i + 1);
            const Part p =
                i < smp.size() ? smp[i] : Part{Value(m_span), Value(m_span), Value(m_span)};
            set(n + " Start", p.start * m_ppb + (Chance(4) ? Below(m_ppb) : 0));
            set(n + " End", p.end * m_ppb + m_ppb - 1);
            set(n + " Length", p.length * m_ppb - (Chance(3) && p.length ? Below(m_ppb) : 0));
        }
        // The range normally has an even number of blocks: start 10 with a draw of 3 ends at 17,
        // which is 8 blocks. Some wild rounds end it at 16, which makes 7.
        const uint32_t rs = Below(m_span);
        set("SWP: Special Range Start Block", rs);
        set("SWP: Special Range End Block", rs + 2 * Below(20) + (m_wild && Chance(3) ? 0 : 1));
        // Mark table.
        set("Special BB Mark Valid", Below(2));
        set("Bad Block Marker Offset", m_wild ? Value(70) : Below(40));
        set("Bad Block Mark Masks", Below(4));
        // EFS: code, image and device file-system starts in order.
        const uint32_t c = Value(m_span / 3), i = c + Value(8), dfs = i + Value(8);
        set("EFS: Boot/Code Partition Size", c);
        set("EFS: Image Start block", i);
        set("EFS: Device Start block", dfs);
        // Tessel: the boot room within the boot code, the OS after the tokens.
        const uint32_t t = Value(m_span / 3), boot = Value(std::min<uint32_t>(t, 6));
        // The extra 1 keeps the tokens room below the distance between the starts outside wild
        // rounds: t = 10 and tok = 3 give an OS start of at least 14, and 14 - 10 = 4.
        const uint32_t tok = Value(6), os = t + tok + 1 + Value(20);
        set("XKJ: BootCode Parition MaxBB", boot);
        set("XKJ: Tokens Parition MaxBB", tok);
        set("XKJ: Tokens Parition Physical Block starts", t);
        set("XKJ: OS Image Parition Physical Block starts", os);
        // Fenlowe.
        if (!Chance(3)) set("Fenlowe FileSystem Partition Length", Value(m_dev));
        // Byte-sized partitions, one after the other on the device.
        const uint32_t block_bytes = g.page_size * g.WordBytes() * g.pages_per_blk;
        // Counted in blocks and turned into bytes only when the feature is set.
        uint32_t phys = Below(4);
        for (uint32_t i = 0; i < 32; ++i) {
            const std::string n = "Partition " + std::to_string(i);
            // About half of the numbers stay unset, so the schemes also meet gaps in the
            // numbering.
            if (Chance(2)) continue;
            const uint32_t blocks = Below(8);
            set(n + " Physical Start",
                m_wild && Chance(4) ? Value(m_dev) * block_bytes : phys * block_bytes);
            set(n + " Data Size", blocks * block_bytes + (Chance(3) ? Below(block_bytes) : 0));
            // Only whole blocks are added, not the odd bytes of the data size. A partition at
            // block 4 with 2 blocks and some bytes reaches into block 6, and with a gap of 0 the
            // next one starts there.
            phys += blocks + Below(4);
        }
        // Table patching.
        set("SPWT:Table Partition Start Block", Value(m_span));
        set("SPWT:Table Partition Block Number", Value(m_span));
        set("SPWT:Data Partition Start Block", Value(m_span));
        set("SPWT:Free Block Numer", Value(m_span));
        // Region schemes.
        set("Quillarno2 - language cnt", Chance(5) ? Value(6) : 4 + Below(2));
    }

    // No page twice, nothing past the device, no bad block programmed, and
    // no physical block holding the data of two logical blocks.
    std::string Check(SchemeDriver& d, const Geometry& g) {
        // The driver has collected these flags while programming; the first kind of fault found is
        // the one reported.
        const auto& f = d.flags();
        if (!f.past_device.empty()) return "a page past the device";
        if (!f.bad_block_programmed.empty()) return "a bad block programmed";
        if (!f.programmed_twice.empty()) {
            const auto& h = f.programmed_twice[0];
            return "page programmed twice: DUT " + std::to_string(h.dut) + " block " +
                   std::to_string(h.block) + " page " + std::to_string(h.page) + " logical " +
                   std::to_string(h.logical);
        }
        const auto& image = d.host().Image();
        std::map<std::pair<int, uint32_t>, std::set<uint32_t>> holders;  // (dut, phys) -> logical
        for (const auto& [key, srcs] : d.placement().pages) {
            for (int n = 0; n < 4; ++n) {
                const auto& s = srcs[n];
                if (s.kind == schemetest::PageSource::NONE) continue;
                const uint32_t bytes = s.words * g.WordBytes();
                // Only a page with a byte other than 0xFF counts as data, because 0xFF is the
                // erased state of flash. Two logical blocks may thus share a physical block as
                // long as no more than one of them has data there.
                bool data = false;
                if (s.kind == schemetest::PageSource::IMAGE) {
                    // Offsets behind the end of the image count as blank and are not read.
                    for (uint32_t i = 0; i < bytes && !data; ++i)
                        data =
                            s.image_offset + i < image.size() && image[s.image_offset + i] != 0xFF;
                } else {
                    for (uint8_t b : s.bytes) data = data || b != 0xFF;
                }
                if (data) holders[{n, s.phys_block}].insert(key.first);
            }
        }
        // The set is sorted, so the message names the lowest and the highest logical block even
        // when more than two share the block.
        for (const auto& [where, logical] : holders)
            if (logical.size() > 1)
                return "DUT " + std::to_string(where.first) + " block " +
                       std::to_string(where.second) + " holds logical " +
                       std::to_string(*logical.begin()) + " and " +
                       std::to_string(*logical.rbegin());
        return "";
    }

    const uint32_t m_id;
    std::mt19937 m_rng;
    uint32_t m_dev = 0, m_ppb = 0, m_span = 0;
    bool m_wild = false;
};

TEST(PartitionFuzz, EveryRoundEndsCleanly) {
    std::vector<std::string> skipped;
    for (uint32_t id : kFamily) {
        if (!Registered(id)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", unsigned(id));
            skipped.push_back(hex);
            continue;
        }
        const int rounds = IsQuillarno2(id) ? 4 : id == 0x56 ? 8 : 24;
        for (int r = 0; r < rounds; ++r) {
            // Each round has its own generator, so a failing one can be repeated alone from the id
            // and round in the message. Rounds stay below 1000, so no two pairs share a seed: id
            // 0x33 is 51, and its round 2 uses 51002.
            Fuzz fuzz(id, 1000u * id + uint32_t(r));
            const std::string fault = fuzz.Round();
            EXPECT_EQ(fault, "") << "scheme 0x" << std::hex << id << std::dec << " round " << r;
        }
    }
    if (!skipped.empty()) {
        std::string ids;
        for (const auto& s : skipped) ids += " " + s;
        std::cout << "[ note ] not registered, not driven:" << ids << "\n";
    }
}

}  // namespace
