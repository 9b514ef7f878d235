// Aids shared by the tests of the list-page schemes (Mode4, Mode5, Tessel,
// HCC EFFS), on top of the skip-scheme aids.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"

namespace listpagetest {

using namespace skiptest;

// A short device of `blocks` blocks of `pages` pages with this device's
// 1024 + 32-word page, so that a whole-device image stays small.
inline Geometry ShortBlocks(uint32_t blocks, uint32_t pages) {
    return {blocks, pages, 1024, 32, 16};
}

// Little-endian fields of a page.
inline uint32_t Le16At(const std::vector<uint8_t>& p, uint32_t at) {
    return p[at] | p[at + 1] << 8;
}
inline uint32_t Le32At(const std::vector<uint8_t>& p, uint32_t at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

// The per-socket page the scheme hands over for (block, page) of DUT n.
inline std::vector<uint8_t> SchemePage(SchemeDriver& d, uint32_t block, uint32_t page, int n) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    d.scheme()->PageDataGet(block, page, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    if (data[n] == nullptr) return {};
    return std::vector<uint8_t>(data[n], data[n] + d.geometry().PageBytes());
}

// Bytes [from, from + want.size()) of page equal want, and every byte from
// `ff_from` up to `ff_to` (0: the end of the page) is 0xFF.
inline void ExpectBytes(const std::vector<uint8_t>& page, uint32_t from,
                        const std::vector<uint8_t>& want, uint32_t ff_from, uint32_t ff_to = 0) {
    ASSERT_GE(page.size(), from + want.size());
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + from, page.begin() + from + long(want.size())),
              want);
    const size_t to = ff_to ? ff_to : page.size();
    for (size_t i = ff_from; i < to; ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

// Calls to the host's program/erase list edits, in order.
inline std::vector<std::string> SelectionCalls(SchemeDriver& d) {
    std::vector<std::string> out;
    for (const std::string& c : d.host().Calls())
        if (c.rfind("SectorSel", 0) == 0) out.push_back(c);
    return out;
}

// The largest "BB: max allowed" whose list fits the page is taken on this
// device; one more is refused with the feature's name, nothing left held.
inline void ExpectMaxBound(uint32_t id, const char* file, uint32_t largest) {
    for (uint32_t max : {largest, largest + 1}) {
        SCOPED_TRACE(max);
        SchemeDriver d;
        d.params().blk_bad_max = max;
        d.params().image_blocks = 4;
        if (max == largest) {
            EXPECT_NO_THROW(d.Construct(id));
            continue;
        }
        ExpectError(
            Raised([&] { d.Construct(id); }), 553, file,
            ("BB: max allowed of " + std::to_string(max) + " does not fit the list page").c_str());
        d.Destroy();
        EXPECT_EQ(d.host().LiveAllocations(), 0u);
    }
}

// Set up on a 64-block device with 4 bad blocks allowed, the scheme holds
// `live` host allocations and gives them all back when destroyed, with its
// destructor's debug line.
inline void ExpectHeldAndGivenBack(Geometry g, uint32_t id, size_t live, const char* dtor_line) {
    SchemeDriver d(g);
    d.params().blk_bad_max = 4;
    d.params().image_blocks = 24;
    d.Construct(id);
    EXPECT_EQ(d.host().LiveAllocations(), live);
    ose::clear_debug();
    d.Destroy();
    EXPECT_EQ(d.host().LiveAllocations(), 0u);
    EXPECT_TRUE(DebugHas(dtor_line));
}

}  // namespace listpagetest
