/*
 * Builds StdNand engines from the device's own records and from altered copies, then checks the
 * members derived from them, the errors kept during construction and the memory given back on
 * release. Engines come from AlgoCreate, StdNand::CreateObj or the test rig. The pool count, the
 * debug lines and the LM_Phapi registration are global state shared by the tests, so a test takes
 * a baseline or clears the lines before it relies on them. The slot test pins the order of virtual
 * operations that the host's binding depends on.
 */
#include "stdnand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "host/sim_host.h"
#include "lm_alg.h"
#include "ose/ose_sim.h"
#include "support/engine_fixture.h"

namespace {

using test::Printed;

TEST(AlgoCreate, TheEngineInThePool) {
    const unsigned base = LM_Phapi::AlignedBufLive();
    ose::clear_debug();
    KXAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), base + 1);
    EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
    EXPECT_EQ(alg->APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(alg->m_algo_type, 5u | 0x80000000u);
    auto* e = dynamic_cast<StdNand*>(alg);
    ASSERT_NE(e, nullptr);
    // The host holds the KXAlgorithm part, which follows the AlgImagePaging part.
    EXPECT_NE(static_cast<void*>(alg), static_cast<void*>(e));
    EXPECT_EQ(static_cast<void*>(static_cast<AlgImagePaging*>(e)), static_cast<void*>(e));
    EXPECT_TRUE(Printed("StdNand CtorInit\n"));
    // A KXAlgorithm pointer is not the address where the object starts, because the paging part
    // comes first. Code holding one must release it through AlgorithmDestruct and reach the engine
    // with dynamic_cast, not a reinterpreting cast.
    KXAlgorithm::AlgorithmDestruct(alg);
    EXPECT_TRUE(Printed("StdNand dtor\n"));
    EXPECT_TRUE(Printed("KXAlg Destruct: manual delete from LM_Phapi buffer\n"));
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), base);
}

// The sector table holds 2048 blocks followed by 30 single pages. A block is 0x10800 words, 64
// pages of 1056, so the blocks end at 2048 * 0x10800 = 0x8400000; the pages add 30 * 1056 = 0x7BC0
// words, giving the device size 0x8407BC0.
TEST(AlgoCreate, DeviceRecordsAndMembers) {
    KXAlgorithm* alg = AlgoCreate();
    auto* e = dynamic_cast<StdNand*>(alg);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetNumSectors(), 2078u);
    const DEVSECTORS* s = e->GetDevSectors();
    EXPECT_EQ(uint32_t(s[0].first_addr), 0u);
    EXPECT_EQ(uint32_t(s[0].last_addr), 0x107FFu);
    EXPECT_EQ(uint32_t(s[2047].last_addr), 0x83FFFFFu);
    EXPECT_EQ(uint32_t(s[2048].first_addr), 0x8400000u);
    EXPECT_EQ(uint32_t(s[2048].last_addr), 0x840041Fu);
    EXPECT_EQ(uint32_t(s[2077].last_addr), 0x8407BBFu);
    EXPECT_EQ(uint32_t(e->GetDevParms()->dev_size_words), 0x08407BC0u);
    const DEVPINS* p = e->GetDevPins();
    EXPECT_EQ(uint32_t(p[15].pin_name), uint32_t(PIN_A29));  // pin 16, the command latch
    EXPECT_EQ(uint32_t(p[16].pin_name), uint32_t(PIN_A28));
    EXPECT_EQ(uint32_t(p[25].pin_name), 96u);
    EXPECT_EQ(uint32_t(p[39].pin_name), 100u);
    EXPECT_EQ(uint32_t(p[11].pin_mode), 10u);

    EXPECT_EQ(e->m_PageWords, 1056u);
    EXPECT_EQ(e->m_PageBytes, 2112u);
    EXPECT_EQ(e->m_DataCompMask, 0);
    EXPECT_EQ(e->m_BadBlkmarkOffset, 0);
    EXPECT_EQ(e->m_DataWidth, 16);
    EXPECT_EQ(e->m_DevBlocks, 2048u);
    EXPECT_EQ(e->m_BlkBadMax, 40u);
    EXPECT_EQ(e->m_AleStyle, 3u);
    EXPECT_EQ(e->m_read_timeout, 30u);
    EXPECT_EQ(e->m_reset_timeout, 500u);
    EXPECT_EQ(e->m_pinCE, PIN_CE);
    EXPECT_EQ(e->m_pinALE, PIN_A28);
    EXPECT_EQ(e->m_pinCLE, PIN_A29);
    EXPECT_EQ(e->m_pinSE, PIN_NONE);
    EXPECT_EQ(e->m_pOtpInfo, nullptr);
    EXPECT_EQ(e->m_bb_mgr_p, nullptr);
    EXPECT_EQ(e->m_pNandApi, nullptr);
    EXPECT_EQ(e->m_ChipECCState, 0xF0);
    EXPECT_EQ(e->m_VerifyLevelDivisor, 1);
    EXPECT_FALSE(e->m_bNandLegacyMode);
    EXPECT_FALSE(e->m_bCEToggleProg);
    EXPECT_EQ(e->m_PrimaryBadBlockInfo_p, nullptr);
    KXAlgorithm::AlgorithmDestruct(alg);
}

// A device record of one of the other kinds the engine serves.
struct OtherDevice {
    // Copies, so a test can alter a field without changing the global records that other tests
    // read.
    DEVPARMS parms = _parms;
    StdNandParamsPins params = alg_params;
    StdNand* Create(uint8_t marking8 = 0) {
        return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, marking8);
    }
};

TEST(CtorInit, MarkPositionAndDataMask) {
    struct Case {
        const char* name;
        uint8_t width;
        uint32_t bb_mark_cfg;
        uint8_t marking8;
        uint16_t mask;
        uint8_t offset;
        uint32_t page_bytes;
    };
    // Bit 15 of bb_mark_cfg says that a position is given and the low bits carry it, so 0x8003
    // gives 3 and 0x8000 gives 0. Without it the default is 5 for 8-bit width, 2 for 16-bit width
    // with marking8 set, and 0 otherwise. Width 8 also masks the upper byte of a word and halves
    // the page to 1056 bytes.
    const Case cases[] = {
        {"this device: position given as 0", 16, 0x8000, 0, 0, 0, 2112},
        {"8-bit device, position given", 8, 0x8003, 0, 0xFF00, 3, 1056},
        {"8-bit device without a position", 8, 0, 0, 0xFF00, 5, 1056},
        {"16-bit device with an 8-bit mark", 16, 0, 1, 0, 2, 2112},
        {"16-bit device", 16, 0, 0, 0, 0, 2112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherDevice d;
        d.parms.data_width = c.width;
        d.parms.bb_mark_cfg = c.bb_mark_cfg;
        StdNand* e = d.Create(c.marking8);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_DataCompMask, c.mask);
        EXPECT_EQ(e->m_BadBlkmarkOffset, c.offset);
        EXPECT_EQ(e->m_PageBytes, c.page_bytes);
        KXAlgorithm::AlgorithmDestruct(e);
    }
}

TEST(CtorInit, OptionsAndLegacyCodes) {
    OtherDevice d;
    d.parms.nand_options = 0x5;
    d.parms.dev_code = 292;
    StdNand* e = d.Create();
    EXPECT_TRUE(e->m_bCEToggleProg);
    EXPECT_TRUE(e->m_bCEToggleRead);
    EXPECT_TRUE(e->m_bNandLegacyMode);
    KXAlgorithm::AlgorithmDestruct(e);
}

// The constructor meets the error before it has a host to raise it through. It writes a debug line
// and still yields an object; Initialize then raises the error as a host exception. A non-null
// result from CreateObj therefore does not mean that construction went without error.
TEST(Construction, ErrorsWithoutAHostAreRaisedAtTheFirstInitialize) {
    sim::SimHost host;
    OtherDevice d;
    d.parms.dev_code = 54;  // the adapter needs its spare-enable line on A9
    ose::clear_debug();
    StdNand* e = d.Create();
    ASSERT_NE(e, nullptr);
    bool reported = false;
    for (const auto& l : ose::debug_lines())
        reported |= l.find("m_pinSE must be A9 on adapter Q417") != std::string::npos;
    EXPECT_TRUE(reported);
    e->ProgApiPtrSet(&host);
    try {
        e->Initialize();
        ADD_FAILURE() << "no error";
    } catch (const sim::HostException& x) {
        EXPECT_EQ(x.code, 552u);
        EXPECT_EQ(x.file, "stdnand");
        EXPECT_EQ(x.msg, "m_pinSE must be A9 on adapter Q417");
    }
    KXAlgorithm::AlgorithmDestruct(e);
    // The host is a local object while the registration and the flag are static, so both are reset
    // before it goes out of scope; a later test would otherwise start with a pointer to a dead
    // host.
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

// This parameter set names no pins. With the device's own code the engine is created but keeps an
// error text and has no WE line; with legacy code 55 the fixed lines are filled in and no error is
// kept.
TEST(Construction, ObsoleteConstructor) {
    DEVPARMS parms = _parms;
    StdNandParams old = {2048, 2048, 64, 40, 1024, 32, 3, 30, 500};
    StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &old, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_CtorErrText,
              std::string("Obsolete ctor used; please use Parameterset with Pins"));
    EXPECT_EQ(e->m_pinCE, PIN_CE);
    EXPECT_EQ(e->m_pinWE, PIN_NONE);
    KXAlgorithm::AlgorithmDestruct(e);
    parms.dev_code = 55;  // a legacy code takes the adapter's fixed lines
    e = StdNand::CreateObj(&parms, _pins, _sects, &old, 0);
    EXPECT_EQ(e->m_CtorErrText, nullptr);
    EXPECT_EQ(e->m_pinWE, PIN_NAME_E(0xA6));
    EXPECT_EQ(e->m_pinCLE, PIN_NAME_E(0xA4));
    EXPECT_EQ(e->m_pinSE, PIN_A9);
    KXAlgorithm::AlgorithmDestruct(e);
    // The adapter check of the spare-enable line belongs to the parameter-set
    // forms only.
    parms.dev_code = 54;
    // Drops the lines of the two engines above, so the search below sees only what this
    // construction writes.
    ose::clear_debug();
    e = StdNand::CreateObj(&parms, _pins, _sects, &old, 0);
    ASSERT_NE(e, nullptr);
    for (const auto& l : ose::debug_lines())
        EXPECT_EQ(l.find("adapter Q417"), std::string::npos) << l;
    KXAlgorithm::AlgorithmDestruct(e);
}

// Small buffers fill the pool up to its limit on live buffers, so the count is what leaves no
// room. Creation must then answer null, which callers have to check for.
TEST(Construction, NoPoolRoomGivesNoObject) {
    std::vector<void*> held;
    while (LM_Phapi::AlignedBufLive() < LM_Phapi::kPoolMaxLive)
        held.push_back(LM_Phapi::AlignedBufGet(4));
    EXPECT_EQ(AlgoCreate(), nullptr);
    for (auto it = held.rbegin(); it != held.rend(); ++it) LM_Phapi::AlignedBufFree(*it);
}

TEST(Destruction, ReleasesBusLayerSchemeAndHostBuffers) {
    test::EngineOptions o = test::Blocks(16);
    o.features["Skip Free Pages"] = 1;
    test::EngineRig rig(o);
    rig.Start();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), rig.pool_base() + 3);  // engine, bus layer, scheme
    EXPECT_GT(rig.host.LiveAllocations(), 0u);
    ose::clear_debug();
    EXPECT_TRUE(rig.Finish());  // pool and host memory empty
    EXPECT_TRUE(Printed("BBMgr_Skip: dtor\n"));
}

// The slot of a virtual operation in the table of the object's first part,
// as the host's binding reads it (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the byte offset of its slot).
template <typename F>
long Slot(F f) {
    // The first word holds the slot and the second the adjustment of the object pointer; another
    // size would mean another layout, and the read below would be meaningless.
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    // An odd first word marks a virtual member. With 8-byte pointers, slot 2 has offset 16 and is
    // held as 17, and (17 - 1) / 8 gives 2 again. An even word is a plain function address and
    // yields -1.
    return (raw[0] & 1) ? long((raw[0] - 1) / ptrdiff_t(sizeof(void*))) : -1;
}

TEST(TablesOfOperations, EngineOperationsExtendTheImagePagingChainInOrder) {
    using E = StdNand;
    // Position 1, the destructor, takes slots 0 and 1; each later position n is slot n.
    EXPECT_EQ(Slot(static_cast<ALG_RESULT_E (E::*)(ImagePageInfo&)>(&E::Program)), 2);
    EXPECT_EQ(Slot(static_cast<ALG_RESULT_E (E::*)(ImagePageInfo&)>(&E::Verify)), 3);
    EXPECT_EQ(Slot(&E::VerifySecProt), 4);
    EXPECT_EQ(Slot(static_cast<ALG_RESULT_E (E::*)(ImagePageInfo&)>(&E::Read)), 5);
    EXPECT_EQ(Slot(&E::IsSupported), 6);
    EXPECT_EQ(Slot(&E::ReadSecProt), 7);
    // Listed in the order the table must have. A virtual operation inserted between two of these,
    // or one moved or made non-virtual, breaks the consecutive run checked below.
    const long slots[] = {
        Slot(&E::SetUpPrePowerUp),
        Slot(&E::SetUpPostPowerUp),
        Slot(&E::Program_Std),
        Slot(&E::Verify_Std),
        Slot(&E::BlankCheck_Std),
        Slot(&E::Program_SM),
        Slot(&E::Verify_SM),
        Slot(&E::BlankCheck_SM),
        Slot(&E::ProgStatusCheck),
        Slot(&E::GetProgResult),
        Slot(static_cast<ALG_RESULT_E (E::*)(uint32_t, uint32_t*, uint32_t*)>(&E::EraseBlock)),
        Slot(&E::ProgramBlock_Std),
        Slot(&E::ProgramBlock_SM),
        Slot(&E::VerifyBlock_Std),
        Slot(&E::VerifyBlock_SM),
        Slot(&E::PreProgVeriBlocks),
        Slot(&E::PreProgVeriBlocksFlagRestore),
        Slot(&E::BlankCheckOTP),
        Slot(&E::ProgramOTP),
        Slot(&E::VerifyOTP),
        Slot(&E::ReadOTP),
        Slot(&E::BlockNumTranslate),
        Slot(&E::MisCompare),
        Slot(&E::CheckDieExist),
        Slot(&E::SwitchToDie),
        Slot(&E::GetBBMarkPages),
        Slot(&E::GetRealBBMarkPage),
    };
    // This compiler's table also lists, after ReadSecProt, FlashAlg64's own
    // overriders of the KXAlgorithm chain; the engine's operations follow
    // them, consecutive and in their order.
    EXPECT_GT(slots[0], Slot(&E::ReadSecProt));
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], slots[0] + long(i)) << i;
}

TEST(DieZeroOperations, ProtectAndSecondaryProtectionAnswerOk) {
    test::EngineRig rig(test::Blocks(16));
    rig.Initialize();
    ose::clear_debug();
    EXPECT_EQ(rig.engine->Protect(), RESULT_OK);
    EXPECT_TRUE(Printed("StdNand::Protect()\n"));
    EXPECT_EQ(rig.engine->VerifySecProt(), RESULT_OK);
    EXPECT_EQ(rig.engine->ReadSecProt(), RESULT_OK);
    EXPECT_TRUE(rig.host.Exceptions().empty());
}

}  // namespace
