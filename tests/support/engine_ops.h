// Aids for the tests of the engine's operations (erase, blank check, marking,
// program, verify, read, OTP) on the simulated board:
//  - a job image whose blocks keep the bad-block mark positions erased,
//  - the skip placement computed independently from the factory bad blocks,
//  - the host's choice of the read socket,
//  - the steps every scheme family's engine job shares: factory bad blocks
//    on the rig's devices, the DUT masks the rig should then report, and
//    erase, program and verify of the whole image,
//  - a test scheme with knobs for what the engine asks a scheme, swapped in
//    for the job's scheme after Initialize and swapped back before the rig
//    finishes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "hw.h"
#include "hw/address_map.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "sim/seeded_image.h"
#include "stdnand.h"
#include "support/engine_fixture.h"

namespace test {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

// A random image of n blocks, the bad-block mark positions left erased.
inline std::vector<uint8_t> JobImage(uint32_t blocks, uint32_t seed = 1) {
    return sim::SeededImage(blocks, seed);
}

// Logical block -> physical block of one socket: the (L+1)-th block that is
// not factory bad.
inline uint32_t SkipPlace(const std::set<uint32_t>& bad, uint32_t logical) {
    uint32_t seen = 0;
    for (uint32_t b = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen++ == logical) return b;
    }
}

// The page as the device holds it, as image bytes (each word upper byte first).
inline std::vector<uint8_t> PageBytes(sim::nand::Device& d, uint32_t block, uint32_t page) {
    std::vector<uint8_t> out;
    for (uint16_t w : d.RawPage(block, page)) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

inline std::vector<uint8_t> ImagePage(const std::vector<uint8_t>& img, uint32_t block,
                                      uint32_t page) {
    const size_t at = size_t(block) * kBlockBytes + page * kPageBytes;
    return std::vector<uint8_t>(img.begin() + long(at), img.begin() + long(at + kPageBytes));
}

// Each device's factory bad blocks; bad[n] holds DUT index n's blocks (an
// array or vector of four vectors or sets).
template <class BadSets>
inline void MarkFactoryBad(EngineRig& rig, const BadSets& bad) {
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : bad[size_t(n)]) rig.board->device(n).MarkFactoryBad(b);
}

// Block -> the DUT mask of the sockets it is bad on, as rig.BadBlocks()
// reports it.
template <class BadSets>
inline std::map<uint32_t, uint8_t> BadMask(const BadSets& bad) {
    std::map<uint32_t, uint8_t> m;
    for (int n = 0; n < 4; ++n)
        for (uint32_t b : bad[size_t(n)]) m[b] = uint8_t(m[b] | 1u << n);
    return m;
}

// Erase, then program and verify the host's image in one request of
// `request_blocks` blocks from block 0, each step passing.
inline void EraseProgramVerifyImage(EngineRig& rig, uint32_t request_blocks) {
    ImagePageInfo w = rig.host.Window(0, uint32_t(rig.host.Image().size()), 0, request_blocks);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
}

// The same with img handed to the host first; every socket passes.
inline void EraseProgramVerify(EngineRig& rig, const std::vector<uint8_t>& img,
                               uint32_t request_blocks) {
    rig.host.SetImage(img);
    ASSERT_NO_FATAL_FAILURE(EraseProgramVerifyImage(rig, request_blocks));
    EXPECT_TRUE(rig.host.MisCompares().empty());
}

// The job as nandprog's host runs it: SelectJobImage before Initialize (the
// program list holds the image's blocks, the buffer reads as erased past
// them), then after power up erase, and program and verify asked for the
// scheme's whole range (the scheme's own blocks are in the list by then);
// every step passes and no socket fails.
inline void SelectJobImage(EngineRig& rig, const std::vector<uint8_t>& img) {
    rig.host.SetJobImage(img);
}
inline ImagePageInfo JobRequest(EngineRig& rig) {
    return rig.host.RequestWindow(rig.engine->m_bb_mgr_p->NumBlocksProgGet());
}
// The kind of job (program-verify), the image, Initialize and power up.
inline void StartHostJob(EngineRig& rig, const std::vector<uint8_t>& img) {
    rig.host.SetHostOp(HOST_OP_PROGRAM_VERIFY);
    SelectJobImage(rig, img);
    rig.Start();
}
inline void HostEraseProgramVerify(EngineRig& rig) {
    ImagePageInfo w = JobRequest(rig);
    ASSERT_EQ(rig.engine->Erase(), RESULT_OK);
    ASSERT_EQ(rig.engine->Program(w), RESULT_OK);
    ASSERT_EQ(rig.engine->Verify(w), RESULT_OK);
    for (const auto& m : rig.host.MisCompares())
        ADD_FAILURE() << "socket failure: operation " << int(m.op) << ", DUT mask " << int(m.mask)
                      << ", device address 0x" << std::hex << m.address;
}

// A bad block whose factory mark has since worn off: its page 0 erased.
inline void LoseMark(EngineRig& rig, int dut, uint32_t block) {
    rig.board->device(dut).SetRawPage(block, 0, std::vector<uint16_t>(1056, 0xFFFF));
}

// The next power up on the same devices with "bad block detection" set
// (1: a scheme that reads its tables back finds the bad blocks from them
// alone).
inline void PowerUpWithDetection(EngineRig& rig, uint32_t detection = 1) {
    rig.host.SetFeature("bad block detection", detection);
    rig.Initialize();
    rig.PowerUp();
}

// What the programmer firmware does before a single-socket read: the read
// DUT in HW_DUT_CTRL bits 8-9.
inline void SelectReadDut(int dut) {
    const uint16_t v = hw::Read16(hw::addr::kDutCtrl);
    hw::Write16(hw::addr::kDutCtrl, uint16_t((v & ~0x0300) | (dut & 3) << 8));
}

// A skip scheme whose answers to the engine can be set per test.
class OpsScheme : public BBMgr_Skip {
  public:
    OpsScheme(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {}
    using BBMgr_Skip::BlockNumTranslate;

    // Per-socket pages: the sockets (DUT mask) that get no data for a page,
    // or -1 for the default common page; no function = common pages only.
    std::function<int(uint32_t block, uint32_t page)> null_sockets;
    // Per-socket pages the scheme builds in a buffer of its own, outside the
    // host's image window: the sockets (DUT mask) that get own_page for a
    // page; no function = none.
    std::function<int(uint32_t block, uint32_t page)> own_sockets;
    std::vector<uint8_t> own_page;
    int fill_zeros = 0;
    int erase_before_fill = 0;
    bool on_chip_ecc = false;
    bool disturb_blank_check = false;
    std::vector<uint32_t> preprog;  // logical blocks to pre-program
    int mark_result = 2;            // GetBlocksToMarkBad's answer
    std::vector<uint32_t> mark_blocks[4];
    int mark_pages = 0;
    int new_image_notifies = 0;
    uint32_t read_blocks = 0;  // NumBlocksReadGet's answer; 0 = Skip's

    uint32_t NumBlocksReadGet() override {
        return read_blocks ? read_blocks : BBMgr_Skip::NumBlocksReadGet();
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const int own = own_sockets ? own_sockets(block, page) : 0;
        if (own > 0) {
            mode = DATA_MODE_PER_SOCKET;
            for (int n = 0; n < 4; ++n)
                if (own >> n & 1) data[n] = own_page.data();
        }
        if (!null_sockets) return;
        const int none = null_sockets(block, page);
        if (none < 0) return;
        mode = DATA_MODE_PER_SOCKET;
        for (int n = 0; n < 4; ++n)
            if (none >> n & 1) data[n] = nullptr;
    }
    int FillBadBlocksWithZeros() override { return fill_zeros; }
    int EraseBadBlockBeforeFillWithZeros() override { return erase_before_fill; }
    bool QueryExpOnChipECCState(int) override { return on_chip_ecc; }
    bool BBMDisturbBlankCheck() override { return disturb_blank_check; }
    int GetNumBlocksPreProg() override { return int(preprog.size()); }
    int GetPreProgBlock(uint32_t index, uint32_t* phys) override {
        const uint32_t b = preprog.at(index);
        BlockNumTranslate(b, phys);
        return int(b);
    }
    // The mark page it hands back carries 0x0000 at spare word 0.
    int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* page, int* pages) override {
        if (mark_result == 2) return 2;
        page[2048] = page[2049] = 0x00;
        for (int n = 0; n < 4; ++n) {
            counts[n] = int(mark_blocks[n].size());
            lists[n] = mark_blocks[n].empty() ? nullptr : mark_blocks[n].data();
        }
        *pages = mark_pages;
        return mark_result;
    }
    void NewImageDataNotify() override { ++new_image_notifies; }
};

// Puts an OpsScheme in place of the job's scheme (after the rig's
// Initialize) and the job's scheme back when it goes out of scope.
class SchemeSwap {
  public:
    explicit SchemeSwap(EngineRig& rig) : m_rig(rig), m_orig(rig.engine->m_bb_mgr_p) {
        StdNand& e = *rig.engine;
        BB_SCHEME_PARAMS p = SchemeParamsOf(rig);
        scheme = static_cast<OpsScheme*>(BadBlockMgr::ConstructScheme<OpsScheme>(&p, 0));
        scheme->Initialize();
        e.m_bb_mgr_p = scheme;
    }
    ~SchemeSwap() {
        if (m_rig.engine) m_rig.engine->m_bb_mgr_p = m_orig;
        BadBlockMgr::DeleteObj(scheme);
    }
    SchemeSwap(const SchemeSwap&) = delete;
    SchemeSwap& operator=(const SchemeSwap&) = delete;

    OpsScheme* scheme;

  private:
    EngineRig& m_rig;
    BadBlockMgr* m_orig;
};

// The rig of these tests: a short device, Skip with room for a few bad
// blocks, every socket's factory bad blocks set before power up.
inline EngineOptions OpsOptions(uint32_t blocks, uint32_t bad_max, uint16_t fpga = 0x0010,
                                uint8_t revision = 0) {
    EngineOptions o = Blocks(blocks);
    o.fpga_version = fpga;
    o.fpga_revision = revision;
    o.features["BB: max allowed"] = bad_max;
    return o;
}

}  // namespace test
