// Aids shared by the tests of the NFC bad-block-table schemes: partition
// set-ups, the table fields read from a table page, and the frame's refused
// layouts.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../skip/skip_test_support.h"
#include "support/engine_fixture.h"
#include "support/engine_ops.h"
#include "support/partition_model.h"
#include "support/word_bytes.h"

namespace nfcbbt {

using namespace skiptest;
using parttest::kUnused;
using parttest::Part;

// The blocks a 2-bit table (11 good) of table_bytes bytes at `table` marks
// bad, read field by field.
inline std::set<uint32_t> TableBad(const std::vector<uint8_t>& page, uint32_t at,
                                   uint32_t table_bytes) {
    std::set<uint32_t> bad;
    for (uint32_t b = 0; b < 4 * table_bytes; ++b)
        if (((page[at + b / 4] >> (2 * (b % 4))) & 3) != 3) bad.insert(b);
    return bad;
}

inline std::vector<uint8_t> Bytes(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + long(from), v.begin() + long(from + n)};
}

struct RefusedLayout {
    const char* name;
    std::vector<Part> parts;
    const char* msg;  // null = accepted
};

// Layouts the frame refuses on a 64-block device, whichever variant; each
// scheme adds its own.
inline std::vector<RefusedLayout> CommonRefusedLayouts() {
    return {
        {"an End past the device", {{0, 65, 10}}, "Partition End Address exceeds device size."},
        {"a Length longer than its range",
         {{0, 9, 11}, {10, 63, 54}},
         "Parameter out of range: QMP Partition 1 Length"},
    };
}

// Each layout on a 64-block device of this bus: refused at Initialize with
// 553 and its text, or accepted (msg null).
inline void ExpectLayouts(uint32_t id, const char* file, const std::vector<RefusedLayout>& cases) {
    for (const RefusedLayout& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeDriver d(Geometry::ThisDevice(64));
        parttest::SetPartitions(d.host(), c.parts);
        if (c.msg)
            ExpectError(Raised([&] { d.Construct(id); }), ERR_ALG_GENERAL, file, c.msg);
        else
            EXPECT_NO_THROW(d.Construct(id));
    }
}

// The engine job's options: the scheme on a device of `blocks` blocks with
// room for 8 bad blocks, the given partitions, the rest not used.
inline test::EngineOptions EngineJob(uint32_t id, uint32_t blocks, const std::vector<Part>& parts) {
    test::EngineOptions o = test::OpsOptions(blocks, 8);
    o.features["Bad block handling type"] = id;
    parttest::SetPartitions(o.features, parts);
    return o;
}

}  // namespace nfcbbt
