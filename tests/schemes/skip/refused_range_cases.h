// Cases shared by the two schemes that refuse bad blocks in a fixed range.
#pragma once
#include "skip_test_support.h"

namespace skiptest {

// On this device (32 spare words a page) the scheme stops in Initialize
// before it reads any feature of its own.
inline void ExpectRefusesThisDevice(uint32_t id, const char* file, int line,
                                    const char* own_feature = nullptr) {
    SchemeDriver d(Geometry::ThisDevice(64));
    d.host().RecordAllCalls(true);
    ExpectError(Raised([&] { d.Construct(id); }), 553, file,
                "Only Large page devices supportted by this BBM now", line);
    if (own_feature) {
        const std::string call = std::string("SFValueGet(") + own_feature + ")";
        const auto& calls = d.host().Calls();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), call), calls.end());
    }
    d.Destroy();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), d.pool_live_at_start());
}

// A bad block in the refused range [start, start + size) on DUT 1: one debug
// line, a READ failure at the block's address with page field 2048, the block
// unlisted but counted; blocks outside the range are listed.
inline void ExpectRefusal(SchemeDriver& d, const char* who, uint32_t refused, uint32_t first,
                          uint32_t last, uint32_t listed_block) {
    d.SetBadBlocks(1, {refused, listed_block});
    ose::clear_debug();
    ASSERT_EQ(d.PowerUp(), 0);  // the host goes on
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not "
                  "allowed\n",
                  who, refused, first, last);
    EXPECT_EQ(DebugCount(line), 1u);
    ASSERT_EQ(d.host().MisCompares().size(), 1u);
    const auto& m = d.host().MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::READ);
    EXPECT_EQ(m.mask, 0x02);
    EXPECT_EQ(m.address, refused * 4096 + 2048);
    EXPECT_EQ(m.expected, 0);
    BadBlockMgr* s = d.scheme();
    EXPECT_EQ(s->m_bad_blk_listed[1], 1u);
    EXPECT_EQ(s->m_bad_blk_table[1][0].bad_blk, listed_block);
    EXPECT_EQ(s->m_bad_blk_found[1], 2u);
    // The translation steps over the listed block only.
    EXPECT_EQ(Translate(d, refused)[1], refused);
    // The base check of the required-good area never sees the refused block.
    for (const std::string& l : d.host().EventLog())
        EXPECT_EQ(l.find("Required good block area"), std::string::npos) << l;
}

}  // namespace skiptest
