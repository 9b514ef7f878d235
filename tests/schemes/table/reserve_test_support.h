// Aids shared by the tests of the reserve-area and table-block schemes: the
// scheme driver's helpers of the skip tests, table readers' small pieces, and
// the engine job every scheme of the family runs on four devices.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "schemes/skip/skip_test_support.h"
#include "support/engine_fixture.h"
#include "support/engine_ops.h"

namespace reservetest {

using schemetest::Geometry;
using schemetest::SchemeDriver;
using skiptest::ExpectError;
using skiptest::LogHas;
using skiptest::Phys;
using skiptest::Raised;
using skiptest::Translate;

inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}
inline uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b.at(at) << 8 | b.at(at + 1));
}
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}

inline std::vector<uint8_t> Bytes(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + n));
}

// The page the scheme hands the engine for each socket (null: none), asked
// through a window of one erased page at that page's place in the image, so
// that a layout on a large device is seen without an image of its size.
inline std::array<std::vector<uint8_t>, 4> SchemePage(SchemeDriver& d, uint32_t block,
                                                      uint32_t page) {
    const uint32_t bytes = d.geometry().PageBytes();
    std::vector<uint8_t> window(bytes, 0xFF);
    ImagePageInfo info{};
    info.buf_start = window.data();
    info.buf_last = window.data() + bytes - 1;
    info.buf_image_offset = (block * d.geometry().pages_per_blk + page) * bytes;
    info.first_block = block;
    info.num_blocks = 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    d.scheme()->PageDataGet(block, page, mode, data, info);
    std::array<std::vector<uint8_t>, 4> out;
    for (int n = 0; n < 4; ++n) {
        const uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[n];
        if (p) out[size_t(n)].assign(p, p + bytes);
    }
    return out;
}

// A driver on a large device that keeps only the image's first blocks: the
// scheme and the host both see an image of `blocks` blocks.
inline void LargeImage(SchemeDriver& d, uint32_t blocks) {
    d.MakeImage(2);
    d.params().image_blocks = blocks;
    d.host().SetImageSizeText(std::to_string(uint64_t(blocks) * d.geometry().BlockBytes()));
}

// The rig of a scheme's job: a short device of `blocks` blocks, room for
// bad_max bad blocks, the scheme and its own features.
inline test::EngineOptions JobOptions(uint32_t id, uint32_t blocks, uint32_t bad_max,
                                      const std::map<std::string, uint32_t>& features = {}) {
    test::EngineOptions o = test::OpsOptions(blocks, bad_max);
    o.features["Bad block handling type"] = id;
    for (const auto& [name, value] : features) o.features[name] = value;
    return o;
}

// Marks each socket's bad blocks (by default with the device's own factory
// mark), powers up with the image, which must find exactly those, and
// erases, programs and verifies the image with every socket passing.
inline void RunJob(test::EngineRig& rig, const std::vector<std::set<uint32_t>>& bad,
                   const std::vector<uint8_t>& img,
                   const std::function<void(sim::nand::Device&, uint32_t)>& mark = {}) {
    for (int dut = 0; dut < 4; ++dut)
        for (uint32_t b : bad[size_t(dut)]) {
            if (mark)
                mark(rig.board->device(dut), b);
            else
                rig.board->device(dut).MarkFactoryBad(b);
        }
    rig.host.SetImage(img);
    rig.Start();
    ASSERT_EQ(rig.BadBlocks(), test::BadMask(bad));
    const uint32_t blocks = uint32_t(img.size() / test::kBlockBytes);
    ASSERT_NO_FATAL_FAILURE(test::EraseProgramVerifyImage(rig, blocks));
    EXPECT_TRUE(rig.host.MisCompares().empty());
}

// After the job: no page was programmed twice, and a later power up on the
// same devices (with table-driven detection when `detection` is set) finds
// exactly the bad blocks placed and fails no socket; the rig ends clean.
inline void ExpectNextPowerUpFinds(test::EngineRig& rig, const std::vector<std::set<uint32_t>>& bad,
                                   uint32_t detection = 0) {
    for (int dut = 0; dut < 4; ++dut)
        EXPECT_EQ(rig.board->device(dut).programs_without_erase(), 0u) << dut;
    rig.PowerDown();
    if (detection)
        test::PowerUpWithDetection(rig, detection);
    else
        rig.PowerUp();
    EXPECT_EQ(rig.BadBlocks(), test::BadMask(bad));
    EXPECT_TRUE(rig.host.MisCompares().empty());
    EXPECT_TRUE(rig.Finish());
}

// With the engine's default check of the image's mark words, an image page
// whose mark word of this device holds a 0x00 is refused with 553 before it
// reaches a device: that page of block `phys` stays erased on every socket.
inline void ExpectDefaultMarkCheckRefuses(test::EngineRig& rig, const std::vector<uint8_t>& img,
                                          uint32_t block, uint32_t phys) {
    rig.host.SetImage(img);
    rig.Start();
    const uint32_t blocks = uint32_t(img.size() / test::kBlockBytes);
    ImagePageInfo w = rig.host.Window(0, uint32_t(img.size()), 0, blocks);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    try {
        rig.engine->Program(w);
        ADD_FAILURE() << "the image check let the page pass";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, 553u);
    }
    const std::string line =
        "Datafile has invalid bad block mark: blk=" + std::to_string(block) + ", page=0";
    const auto& log = rig.host.EventLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(line, 0) == 0;
    })) << line;
    for (int dut = 0; dut < 4; ++dut)
        EXPECT_EQ(rig.board->device(dut).RawPage(phys, 0), std::vector<uint16_t>(1056, 0xFFFF));
    EXPECT_TRUE(rig.Finish());
}

}  // namespace reservetest
