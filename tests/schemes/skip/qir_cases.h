// Cases shared by the two boot-area schemes without map.
#pragma once
#include "skip_test_support.h"

namespace skiptest {

// A naive model of the replacements: the usable part's bad blocks, lowest
// first, take the reserve's good blocks, highest first.
inline std::map<uint32_t, uint32_t> QirModel(uint32_t area, uint32_t reserve,
                                             const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> spares;
    for (uint32_t b = area; b-- > area - reserve;)
        if (std::find(bad.begin(), bad.end(), b) == bad.end()) spares.push_back(b);
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    std::map<uint32_t, uint32_t> map;
    size_t next = 0;
    for (uint32_t b : sorted)
        if (b < area - reserve) map[b] = spares.at(next++);
    return map;
}

// On this device's geometry no row of the table matches: the scheme is not
// constructed and its pool slot is given back.
inline void ExpectNoRowForThisDevice(uint32_t id, const char* file, int line) {
    SchemeDriver d(Geometry::ThisDevice());
    ExpectError(Raised([&] { d.Construct(id); }), 40, file,
                "Device with these parameters is not found in table", line);
    EXPECT_EQ(d.scheme(), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
}

inline void ExpectGeometryRows(uint32_t id) {
    struct Row {
        Geometry geo;
        uint32_t count;
    } rows[] = {
        {{2048, 32, 512, 16, 8}, 992},
        {Geometry::X8_2K(), 480},
        {{2048, 64, 4096, 224, 8}, 240},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.geo.page_size);
        SchemeDriver d(r.geo);
        d.params().image_blocks = 2048;
        d.Construct(id);
        EXPECT_EQ(d.scheme()->NumBlocksProgGet(), r.count);
        EXPECT_EQ(d.scheme()->NumBlocksReadGet(), r.count);
        // The program list loses everything from the reserve on, uncommitted.
        EXPECT_TRUE(d.host().Pending(SECTOR_LIST_PROGRAM, r.count - 1));
        EXPECT_FALSE(d.host().Pending(SECTOR_LIST_PROGRAM, r.count));
        EXPECT_FALSE(d.host().Pending(SECTOR_LIST_PROGRAM, 2047));
        EXPECT_TRUE(d.host().Committed(SECTOR_LIST_PROGRAM, r.count));
    }
}

// Area 512, reserve 32: bad blocks of the usable part are replaced from the
// top of the area on their own socket only.
inline void ExpectReplacements(uint32_t id) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // DUT index 1
        std::vector<std::pair<uint32_t, uint32_t>> map;
    } cases[] = {
        {"four bad blocks", {5, 6, 510, 511}, {{5, 509}, {6, 508}, {4, 4}, {7, 7}, {479, 479}}},
        {"one bad block", {5}, {{5, 511}, {6, 6}}},
        {"bad blocks above the area shift nothing", {5, 1000}, {{5, 511}}},
        {"a bad reserve block is passed over", {0, 3, 480, 511}, {{0, 510}, {3, 509}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::X8_2K());
        d.params().image_blocks = 2048;
        d.SetBadBlocks(1, c.bad);
        d.Construct(id);
        ASSERT_EQ(d.PowerUp(), 0);
        for (auto [logical, phys] : c.map)
            EXPECT_EQ(Translate(d, logical), (Phys{logical, phys, logical, logical})) << logical;
        const auto model = QirModel(512, 32, c.bad);
        for (uint32_t j = 0; j < 480; ++j) {
            const auto it = model.find(j);
            ASSERT_EQ(Translate(d, j)[1], it == model.end() ? j : it->second) << j;
        }
    }
}

}  // namespace skiptest
