/*
 * Drives the NAND bus layer, NANDHardwareAPI, through its life: identification and self-tests, pin
 * set-up, command, address, data and compare cycles, and the restore when the object ends. The Bus
 * tests run on the recording FakeFpga, where a test prepares registers directly, calls the layer,
 * then compares registers, logged accesses, NAND cycles and host records. Initialize must come
 * before the other calls, and InitAs follows it by overwriting the version members, so
 * state-machine paths are reached without the self-tests. The OnBoard tests repeat identification
 * and self-tests on the simulated board. Each local api is destroyed before TearDown clears the
 * bus, because its destructor still writes to the hardware.
 */
#include "NANDAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "NANDAPI_fake.h"
#include "hw.h"

namespace nandapi_test {
namespace {

using Bus = BusFixture;

// Bits that differ, counted one by one.
int NaiveBitErrors(uint16_t x, uint16_t y, uint16_t bits) {
    int n = 0;
    // Positions clear in bits are skipped, as the aux mask does for the hardware compare.
    // NaiveBitErrors(0, 0x07, 0xFF) gives 3 and NaiveBitErrors(0, 0xFFFF, 0xFFFF) gives 16.
    for (int b = 0; b < 16; ++b)
        if ((bits >> b & 1) && ((x >> b & 1) != (y >> b & 1))) ++n;
    return n;
}

// Keeps the recorded order and any duplicates, so a comparison with a one-element vector also
// proves that the call was made exactly once.
std::vector<std::string> CallsStartingWith(const sim::SimHost& host, const std::string& p) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test.
    for (const auto& c : host.Calls())
        if (c.rfind(p, 0) == 0) out.push_back(c);
    return out;
}

// ---- set-up ---------------------------------------------------------------

TEST_F(Bus, NullHostReturnsOneAndTouchesNothing) {
    // Taken before the object exists, so the comparison after the inner scope covers the
    // constructor, Initialize and the destructor together.
    const uint64_t before = hw::bus().accesses;
    {
        NANDHardwareAPI api;
        // 12 is what the member holds before any version word has been read; the refused
        // Initialize leaves the port addresses at 0.
        EXPECT_EQ(api.m_FPGAVersion, 12);
        EXPECT_EQ(api.Initialize(nullptr, true), 1);
        EXPECT_TRUE(api.m_bNandLegacyMode);
        EXPECT_EQ(api.m_GANG_DATA_PORT, 0u);
        EXPECT_EQ(api.m_NAND_CTRL_REG, 0u);
    }
    // Not even the destructor's restore runs on registers it never learned.
    EXPECT_EQ(hw::bus().accesses, before);
}

TEST_F(Bus, InitializeAsksTheHostInOrderAndDerivesTheStateMachineBlock) {
    NANDHardwareAPI api;
    ASSERT_EQ(api.Initialize(&host, false), 0);
    std::vector<std::string> want = {"SingleSktBaseAddrGet", "GangSktBaseAddrGet",
                                     "GangCompareAddrGet"};
    // The whole call list is compared, so a changed order, an extra query or a dropped one fails
    // here even if every address still comes out right.
    for (int i : {4, 0, 1, 2, 3, 13, 14, 15, 16, 7, 26, 21, 8, 9, 5, 12})
        want.push_back("HWAddrGet(" + std::to_string(i) + ")");
    EXPECT_EQ(host.Calls(), want);

    EXPECT_EQ(api.m_SINGLE_DATA_PORT, a::kSingleSocket);
    EXPECT_EQ(api.m_GANG_DATA_PORT, a::kGangData);
    EXPECT_EQ(api.m_COMPARE_PORT, a::kGangCompare);
    EXPECT_EQ(api.m_NAND_CTRL_REG, a::kNandCtrl);
    for (int n = 0; n < 4; ++n) {
        // The per-socket registers are 16 bits wide and lie side by side, hence the step of 2
        // bytes: socket 3 is at the base plus 6.
        EXPECT_EQ(api.m_DUT_ADDR_REG[n], a::kDutAddr0 + 2u * n);
        EXPECT_EQ(api.m_DUT_READBACK_REG[n], a::kReadback0 + 2u * n);
    }
    EXPECT_EQ(api.m_DUT_ADDR_EN_REG, a::kDutAddrEn);
    EXPECT_EQ(api.m_BUS_MODE_REG, a::kBusMode);
    EXPECT_EQ(api.m_OSC_FREQ_REG, a::kOscFreq);
    EXPECT_EQ(api.m_PIN_CTRL_REG, a::kPinCtrl);
    EXPECT_EQ(api.m_PIN_CTRL2_REG, a::kPinCtrl2);
    EXPECT_EQ(api.m_SKT_MODE_REG, a::kSktMode);
    // The fake still reports the standard version 0x10 here, so the state-machine addresses must
    // be filled in even when that version has no state machine.
    EXPECT_EQ(api.m_EXT_PIN_REG, a::kSmExtPin);
    EXPECT_EQ(api.m_SM_BRAM, a::kSmBram);
    EXPECT_EQ(api.m_SM_ADDR_RAM, a::kSmAddrRam);
    EXPECT_EQ(api.m_SM_BRAM2, a::kSmBram2);
    EXPECT_EQ(api.m_SM_CTRL_REG, a::kSmCtrl);
    EXPECT_EQ(api.m_SM_CONFIG_REG, a::kSmConfig);
    EXPECT_EQ(api.m_SM_START_ADDR_REG, a::kSmStartAddr);
    EXPECT_EQ(api.m_SM_COMP_Q_REG, a::kSmCompQ);
    EXPECT_EQ(api.m_SM_SWITCH_MASK_REG[0], a::kSmSwitchMask0);
    EXPECT_EQ(api.m_SM_SWITCH_MASK_REG[1], a::kSmSwitchMask1);
    EXPECT_EQ(api.m_SM_SWITCH_MASK_REG[2], a::kSmSwitchMask2);
    EXPECT_EQ(api.m_SM_PIN_REG, a::kSmPin);
    EXPECT_EQ(api.m_SM_BITERR_REG, a::kSmBitErr);
    EXPECT_EQ(api.m_SM_BUSYWAIT_REG, a::kSmBusyWait);
}

TEST_F(Bus, CreateObjPlacesInThePoolAndDeleteObjRestoresAndReleases) {
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    // An object from CreateObj lives in the aligned pool, so it is ended with DeleteObj and not
    // with delete; TearDown also fails if the pool count has not come back.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), pool_live + 1);
    ASSERT_EQ(api->Initialize(&host, false), 0);
    theLM_Phapi.EnsureInitialized();  // the board's wait states are read here
    // 0x0110 is the bus mode that InitPins leaves in legacy mode, set by hand here so the restore
    // has something to clear.
    fpga.SetReg16(a::kBusMode, 0x0110);
    // Puts 7 into bits 4 to 7 of the option register. The check below wants 3, so it cannot pass
    // unless the restore really wrote the field. The change must follow EnsureInitialized, or 7
    // would be learned as the default.
    memctl.orr[3] = (memctl.orr[3] & ~0xF0u) | 0x70;
    host.ClearRecords();
    // The pointer is dead after this call; the checks below look only at the hardware, the pool
    // and the host.
    api->DeleteObj();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), pool_live);
    // Legacy bits cleared, default wait states back, bus timing reset.
    EXPECT_EQ(fpga.Reg16(a::kBusMode), 0);
    EXPECT_EQ(memctl.orr[3] >> 4 & 0xF, 3u);
    EXPECT_EQ(CallsStartingWith(host, "BusTimingSet"), std::vector<std::string>{"BusTimingSet(0)"});
}

TEST_F(Bus, GetAdxRegValueCoversTheAddressLinesOnly) {
    EXPECT_EQ(GetAdxRegValue(PIN_A0), 1u);
    // Address line n maps to bit n, and a pin that is no address line gives 0, which callers can
    // use as the sign of an unusable pin.
    EXPECT_EQ(GetAdxRegValue(PIN_A28), 1u << 28);
    EXPECT_EQ(GetAdxRegValue(PIN_A31), 0x80000000u);
    EXPECT_EQ(GetAdxRegValue(PIN_CE), 0u);
    // A28 is pin 188, or 0xBC, in the host calls of the pin tests, so A31 is 0xBF and 0xC0 is the
    // first value past the address lines.
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(0xC0)), 0u);
}

// ---- identification --------------------------------------------------------

struct IdCase {
    const char* name;
    // The low 16 bits are the version and the top byte the revision: 0x05000007 is version 0x7,
    // revision 5. Bits 16 to 23 take no part.
    uint32_t version_word;
    std::vector<std::string> log;
    uint32_t code;  // 0: accepted
    // Null for an accepted version; it is read only when code is not 0.
    const char* msg;
};

TEST_F(Bus, IdentificationWithoutStateMachine) {
    // Versions 7 and 8 sit on either side of the lowest accepted standard version. An unknown
    // version such as 0x5123 passes with just the first line logged.
    const IdCase cases[] = {
        {"oldest refused", 0x00000000,
         {"FPGA version (0x0; revision 0)\n",
          "I expect to see a standard FPGA version 8 or higher, but this is version 0x0\n"},
         ERR_ALG_GENERAL, "wrong FPGA version"},
        {"version 7 refused", 0x05000007,
         {"FPGA version (0x7; revision 5)\n",
          "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"},
         ERR_ALG_GENERAL, "wrong FPGA version"},
        {"version 8 standard", 0x00000008,
         {"FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n"}, 0, nullptr},
        {"version 0x10 standard, bits 16-23 ignored", 0x00AB0010,
         {"FPGA version (0x10; revision 0)\n", "Using standard FPGA (0x10)\n"}, 0, nullptr},
        {"16-bit TSOP", 0x0600F019,
         {"FPGA version (0xF019; revision 6)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"}, 0,
         nullptr},
        {"unknown accepted silently", 0x04005123, {"FPGA version (0x5123; revision 4)\n"}, 0,
         nullptr},
        {"accelerated revision 2 refused", 0x0200F110,
         {"FPGA version (0xF110; revision 2)\n",
          "Using Nand accelerated FPGA (0xF110; revision 2)\n"},
         ERR_ASSERT, "obsolete FPGA revision 0x2"},
        {"0xF111 revision 0 refused", 0x0000F111,
         {"FPGA version (0xF111; revision 0)\n",
          "Using Nand accelerated FPGA (0xF111; revision 0)\n"},
         ERR_ASSERT, "obsolete FPGA revision 0x0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        ose::clear_debug();
        // Must be set before Initialize, which reads the version word once the host has given the
        // addresses.
        fpga.version = c.version_word;
        NANDHardwareAPI api;
        if (c.code) {
            auto e = Raised([&] { api.Initialize(&host, false); });
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.msg, c.msg);
            EXPECT_EQ(e.file, "NANDAPI");
        } else {
            EXPECT_EQ(api.Initialize(&host, false), 0);
        }
        // For a refused accelerated FPGA the log still holds the "Using" line, so that line has to
        // be written before the revision check raises.
        EXPECT_EQ(host.EventLog(), c.log);
        EXPECT_FALSE(api.SpeedUpInstalled());
        // A refusal comes before the self-tests, so an obsolete FPGA is never written with test
        // patterns.
        EXPECT_FALSE(DebugHas("FPGARegisterTest\n"));
        // These hold for the refused cases too: version and revision are stored before the
        // exception leaves Initialize.
        EXPECT_EQ(api.m_FPGAVersion, c.version_word & 0xFFFF);
        EXPECT_EQ(api.m_FPGARevision, c.version_word >> 24);
    }
    // The debug log is cleared at the start of each round, so what remains here belongs to the
    // last case, 0xF111 revision 0.
    EXPECT_TRUE(DebugHas("obsolete FPGA revision 0x0\n"));
}

// Revision 3 has one block RAM, revision 4 two; both self-tests run and
// leave the RAMs cleared and the tested registers as they were.
class SelfTests : public BusFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SelfTests, RunOnTheAcceleratedFpgaAndLeaveTheHardwareAsFound) {
    {
        const uint8_t rev = uint8_t(GetParam());
        host.ClearRecords();
        ose::clear_debug();
        fpga.bram2_accesses = 0;
        // Revision 3 gives the version word 0x0300F110.
        fpga.version = uint32_t(rev) << 24 | 0xF110;
        // Four of the registers under test get different values, so one that is left with a test
        // pattern, or restored from another's saved value, shows up.
        fpga.SetReg16(a::kGangCompare, 0x1111);
        fpga.SetReg16(a::kDutAddr0 + 6, 0x4444);
        fpga.SetReg16(a::kDutAddrEn, 0x0003);
        fpga.SetReg16(a::kPinCtrl2, 0x00C1);
        // Unlike the registers, block RAM contents are not preserved: this word must read 0 after
        // the tests.
        fpga.SetReg32(a::kSmBram + 0x40, 0xDEADBEEF);
        NANDHardwareAPI api;
        ASSERT_EQ(api.Initialize(&host, false), 0);
        EXPECT_TRUE(api.SpeedUpInstalled());
        char using_line[80];
        std::snprintf(using_line, sizeof using_line,
                      "Using Nand accelerated FPGA (0xF110; revision %d)\n", rev);
        EXPECT_EQ(host.EventLog(),
                  (std::vector<std::string>{
                      "FPGA version (0xF110; revision " + std::to_string(rev) + ")\n", using_line}));
        EXPECT_TRUE(DebugHas("FPGARegisterTest\n"));
        EXPECT_TRUE(DebugHas("FPGATest_BRAM\n"));
        EXPECT_EQ(fpga.Reg16(a::kGangCompare), 0x1111);
        EXPECT_EQ(fpga.Reg16(a::kDutAddr0 + 6), 0x4444);
        EXPECT_EQ(fpga.Reg16(a::kDutAddrEn), 0x0003);
        EXPECT_EQ(fpga.Reg16(a::kPinCtrl2), 0x00C1);
        EXPECT_EQ(fpga.Reg32(a::kSmBram + 0x40), 0u);
        EXPECT_EQ(fpga.Reg32(a::kSmAddrRam + 0x3C), 0u);
        // The fake counts 32-bit accesses to the second block RAM as they come over the bus. On
        // revision 3 the count must stay 0, since that RAM is not there to be tested; on revision
        // 4 it must have been reached.
        if (rev == 3)
            EXPECT_EQ(fpga.bram2_accesses, 0u);
        else
            EXPECT_GT(fpga.bram2_accesses, 0u);
        EXPECT_EQ(host.LiveAllocations(), 0u);
        // One 16384-byte buffer serves the whole RAM test on either revision, and the check above
        // shows it was given back.
        EXPECT_EQ(CallsStartingWith(host, "MemAlloc"), std::vector<std::string>{"MemAlloc(16384)"});
    }
}
INSTANTIATE_TEST_SUITE_P(Bus, SelfTests, ::testing::Values(3, 4));

struct RegFault {
    const char* name;
    uint32_t addr;
    // The fake flips these bits on every read, so whatever pattern is written reads back
    // different.
    uint32_t bits;
    // The number in the failure message; 0 marks a difference the register test must ignore.
    int code;
};

TEST_F(Bus, RegisterTestNamesTheRegisterThatDoesNotHoldItsValue) {
    const RegFault cases[] = {
        {"compare port", a::kGangCompare, 0x0001, 1},
        {"DUT address 1", a::kDutAddr0, 0x8000, 2},
        {"DUT address 3", a::kDutAddr0 + 4, 0x0100, 4},
        {"DUT address 4", a::kDutAddr0 + 6, 0x0010, 5},
        {"address enable", a::kDutAddrEn, 0x0002, 6},
        {"pin control 2, low byte", a::kPinCtrl2, 0x0080, 7},
        {"pin control 2, high byte only", a::kPinCtrl2, 0x8000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new map drops the previous case's entries, including the extra address-RAM
        // one, so each round has just its own faulty register.
        fpga.flip = {{Off(c.addr), c.bits}};
        fpga.version = 0x0300F110;
        host.ClearRecords();
        ose::clear_debug();
        NANDHardwareAPI api;
        if (c.code == 0) {
            // Not a register-test failure; stop the run in the RAM test.
            fpga.flip[Off(a::kSmAddrRam)] = 1;
            auto e = Raised([&] { api.Initialize(&host, false); });
            // Code 51 comes from the RAM test, which starts only after the register test has
            // passed. It shows that a wrong bit 15 in pin control 2 does not count, as only the
            // low byte of that register is compared.
            EXPECT_EQ(e.msg, "FPGATest_BRAM failed - code 51");
            continue;
        }
        auto e = Raised([&] { api.Initialize(&host, false); });
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.file, "NANDAPI");
        // The line break at the end belongs to the register-test message; the RAM-test messages
        // have none.
        EXPECT_EQ(e.msg, "FPGARegisterTest failed - code " + std::to_string(c.code) + "\n");
        EXPECT_FALSE(DebugHas("FPGATest_BRAM\n"));
    }
}

TEST_F(Bus, RegisterTestReportsTheLastMismatchAndRestoresTheRegisters) {
    // Alone, the first entry gives code 1 and the second code 7. With both present 7 is reported,
    // so the test runs on after a mismatch and a later one replaces the code.
    fpga.flip = {{Off(a::kGangCompare), 0x0004}, {Off(a::kPinCtrl2), 0x0001}};
    fpga.version = 0x0300F110;
    fpga.SetReg16(a::kDutAddrEn, 0x00F0);
    NANDHardwareAPI api;
    auto e = Raised([&] { api.Initialize(&host, false); });
    EXPECT_EQ(e.msg, "FPGARegisterTest failed - code 7\n");
    // The restore happens before the failure is raised, so even a failed test leaves the register
    // with the value it had.
    EXPECT_EQ(fpga.Reg16(a::kDutAddrEn), 0x00F0);
}

TEST_F(Bus, RegisterTestPatternsCarryOverFromRunToRun) {
    uint16_t before[11];
    // The table is static and other tests in the same process have advanced it already, so the
    // check is relative to a copy and not to fixed numbers.
    std::memcpy(before, NANDHardwareAPI::FPGARegTestPattern, sizeof before);
    fpga.version = 0x0300F110;
    fpga.flip = {{Off(a::kSmBram), 1}};  // ends the run right after the register test
    NANDHardwareAPI api;
    // Only the side effect on the table matters here, so the returned exception is dropped.
    Raised([&] { api.Initialize(&host, false); });
    // Each run adds 1000 to all 11 entries modulo 65536, which is why the sum is cut back to 16
    // bits: 65000 becomes 464.
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(NANDHardwareAPI::FPGARegTestPattern[k], uint16_t(before[k] + 1000));
}

struct RamFault {
    const char* name;
    uint32_t addr;
    // flip inverts the bits on every read, so any value shows it; stuck_low makes them read 0,
    // which shows only when a 1 was written there.
    uint32_t flip, stuck_low;
    // 1 and 2 are the address tests of the two block RAMs; 50, 51 and 52 are the data tests of the
    // first block RAM, the address RAM and the second block RAM.
    int code;
};

class BlockRamFault : public BusFixture, public ::testing::WithParamInterface<RamFault> {};

TEST_P(BlockRamFault, NamesTheMemoryThatFails) {
    const RamFault& c = GetParam();
    // Revision 4, because the cases for the second block RAM need an FPGA that has one.
    fpga.version = 0x0400F110;
    if (c.flip) fpga.flip[Off(c.addr)] = c.flip;
    if (c.stuck_low) fpga.stuck_low[Off(c.addr)] = c.stuck_low;
    // Word 9 is not the faulty word in any case, so its value at the end tells only whether the
    // RAM was cleared.
    fpga.SetReg32(a::kSmBram + 4 * 9, 0x5A5A5A5A);
    NANDHardwareAPI api;
    auto e = Raised([&] { api.Initialize(&host, false); });
    EXPECT_EQ(e.code, ERR_ASSERT);
    EXPECT_EQ(e.file, "NANDAPI");
    EXPECT_EQ(e.msg, "FPGATest_BRAM failed - code " + std::to_string(c.code));
    // The buffer went back and the RAMs were cleared before the report.
    EXPECT_EQ(host.LiveAllocations(), 0u);
    // Reg32 reads the stored word directly, past the flip and stuck-bit knobs and the log.
    EXPECT_EQ(fpga.Reg32(a::kSmBram + 4 * 9), 0u);
}

// Word 0 is written 0 in every round of the address test, so a bit stuck low
// there shows only in the data test.
INSTANTIATE_TEST_SUITE_P(
    Bus, BlockRamFault,
    ::testing::Values(RamFault{"BramAddressTest", a::kSmBram + 4 * 7, 0x0100, 0, 1},
                      RamFault{"Bram2AddressTest", a::kSmBram2 + 4 * 2047, 0x0001, 0, 2},
                      RamFault{"BramDataTest", a::kSmBram, 0, 0x10, 50},
                      RamFault{"AddrRamDataTest", a::kSmAddrRam + 4 * 15, 0x80000000, 0, 51},
                      RamFault{"Bram2DataTest", a::kSmBram2, 0, 0x02000000, 52}),
    [](const ::testing::TestParamInfo<RamFault>& i) { return std::string(i.param.name); });

TEST_F(Bus, BlockRamTestWithoutItsBufferIsRefused) {
    fpga.version = 0x0300F110;
    // The failed allocation must end Initialize with an exception; the RAM test is not skipped for
    // want of its buffer.
    host.FailMemAllocFrom(1);
    NANDHardwareAPI api;
    auto e = Raised([&] { api.Initialize(&host, false); });
    EXPECT_EQ(e.code, ERR_NO_MEMORY);
    EXPECT_EQ(e.msg, "FPGATest_BRAM: no memory for the test buffer");
    EXPECT_EQ(fpga.Reg32(a::kSmBram), 0u);
}

// ---- defaults --------------------------------------------------------------

TEST_F(Bus, SetFPGADefaultsZeroesTheStateMachineRegisters) {
    // Revisions 4 and 5 lie on either side of the point where the external lines appear.
    for (uint8_t rev : {4, 5}) {
        SCOPED_TRACE(int(rev));
        NANDHardwareAPI api;
        InitAs(api, 0xF110, rev);
        // A value other than 0 in each register, so the zeros checked afterwards must have been
        // written by SetFPGADefaults.
        for (uint32_t r : {a::kSmConfig, a::kSmStartAddr, a::kSmSwitchMask0, a::kSmSwitchMask1,
                           a::kSmSwitchMask2, a::kSmPin})
            fpga.SetReg32(r, 0x1234);
        fpga.SetReg16(a::kSktMode, 0x4024);
        // Forgets the control writes made so far, so the list below holds just those of this call.
        fpga.ctrl_writes.clear();
        api.SetFPGADefaults();
        for (uint32_t r : {a::kSmConfig, a::kSmStartAddr, a::kSmSwitchMask0, a::kSmSwitchMask1,
                           a::kSmSwitchMask2, a::kSmPin})
            EXPECT_EQ(fpga.Reg32(r), 0u);
        // 0x10000 is the word the fake treats as a reset; the 0 after it must follow in that
        // order.
        EXPECT_EQ(fpga.ctrl_writes, (std::vector<uint32_t>{0x10000, 0}));
        // The external per-DUT lines exist from revision 5 and are switched off.
        EXPECT_EQ(fpga.Reg16(a::kSktMode), rev >= 5 ? 0x0024 : 0x4024);
    }
}

TEST_F(Bus, SetFPGADefaultsRefusesARegisterThatKeepsABit) {
    for (uint32_t r : {a::kSmConfig, a::kSmSwitchMask2, a::kSmPin}) {
        SCOPED_TRACE(r);
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        // The register is written 0 but reads back 0x40, so the refusal proves that
        // SetFPGADefaults reads its registers back.
        fpga.flip = {{Off(r), 0x40}};
        auto e = Raised([&] { api.SetFPGADefaults(); });
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.msg, "SetFPGADefaults: Register reset fail");
        // Cleared while api still exists, so that the restore in its destructor, at the end of
        // this round, sees registers that read true.
        fpga.flip.clear();
    }
}

// ---- pins --------------------------------------------------------------------

TEST_F(Bus, InitPinsForThisDeviceWithTheStateMachine) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    // All ones beforehand shows that InitPins sets the whole register and does not merely add bits
    // to it.
    fpga.SetReg32(a::kSmPin, 0xFFFFFFFF);
    fpga.SetReg32(a::kNandCtrl, 0x30000000);
    api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    EXPECT_EQ(api.m_AleMask, 0x10000000u);
    EXPECT_EQ(api.m_CleMask, 0x20000000u);
    // The line mask joins the ALE and CLE bits, 0x10000000 and 0x20000000. WE and OE are on their
    // own pins here and add nothing.
    EXPECT_EQ(api.m_SMLineMask, 0x30000000u);
    EXPECT_EQ(api.m_SMStrobeFlags, 3u);
    EXPECT_EQ(fpga.Reg32(a::kSmPin), 0x0E000000u);
    // Both lines were high before the call. InitPins must lower them, or the next data cycle would
    // be taken for a command or an address.
    EXPECT_EQ(fpga.Reg32(a::kNandCtrl), 0u);
    // The order is part of the check: the reset comes first, since a later one could undo the
    // driver settings, then the two address lines, then CE and the strobes.
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{
                                "PinsReset(16)", "PinDriverSet(188,1,0)", "PinDriverSet(189,1,0)",
                                "PinDriverSet(8,1,1)", "PinDriverSet(10,4,1)",
                                "PinDriverSet(9,4,1)"}));
    EXPECT_EQ(api.m_pinCE, PIN_CE);
    EXPECT_EQ(api.m_pinALE, PIN_A28);
}

TEST_F(Bus, InitPinsLineTable) {
    struct Case {
        const char* name;
        bool sm;
        PIN_NAME_E we, oe, ale, cle;
        // Without a state machine sm_pin and line_mask stay 0. In strobes, bit 0 goes with OE and
        // bit 1 with WE; a strobe moved to an address line loses its bit and joins line_mask
        // instead.
        uint32_t ale_mask, cle_mask, sm_pin, line_mask, strobes;
        // The expected oscillator register, or 0 when InitPins must leave it alone.
        uint16_t osc;
    };
    const PIN_NAME_E A17 = PIN_NAME_E(PIN_A0 + 17), A18 = PIN_NAME_E(PIN_A0 + 18);
    const PIN_NAME_E A3 = PIN_NAME_E(PIN_A0 + 3), A4 = PIN_NAME_E(PIN_A0 + 4);
    // With OE on A27 the mask is 0x10000000 + 0x20000000 + 0x08000000 = 0x38000000 and strobes
    // drops from 3 to 2. With WE on A26 the sums are 0x34000000 and 1. These two cases are also
    // the ones that change the oscillator register.
    const Case cases[] = {
        {"A28 without state machine", false, PIN_WE, PIN_OE, PIN_A28, PIN_A29, 1u << 28,
         1u << 29, 0, 0, 3, 0},
        {"any address line without state machine", false, PIN_WE, PIN_OE, A3, A4, 1u << 3,
         1u << 4, 0, 0, 3, 0},
        {"A18 and A17 with state machine", true, PIN_WE, PIN_OE, A18, A17, 0x00040000,
         0x00020000, 0, 0x00060000, 3, 0},
        {"ALE on A30", true, PIN_WE, PIN_OE, PIN_A30, PIN_A29, 0x40000000, 0x20000000,
         0x2C000000, 0x60000000, 3, 0},
        {"strobes on lines 5 and 6", true, PIN_NAME_E(6), PIN_NAME_E(5), PIN_A28, PIN_A29,
         0x10000000, 0x20000000, 0x0E000000, 0x30000000, 3, 0},
        {"OE on A27", true, PIN_WE, PIN_A27, PIN_A28, PIN_A29, 0x10000000, 0x20000000,
         0x0E400000, 0x38000000, 2, 0x5800},
        {"WE on A26", true, PIN_A26, PIN_OE, PIN_A28, PIN_A29, 0x10000000, 0x20000000,
         0x0E000000, 0x34000000, 1, 0x5500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, c.sm ? 0xF110 : 0x0010, c.sm ? 4 : 0);
        // A marker value: reading it back shows that the register was not written in the cases
        // where osc is 0.
        fpga.SetReg16(a::kOscFreq, 0x5678);
        api.InitPins(PIN_CE, c.we, c.oe, c.ale, c.cle);
        EXPECT_EQ(api.m_AleMask, c.ale_mask);
        EXPECT_EQ(api.m_CleMask, c.cle_mask);
        EXPECT_EQ(fpga.Reg32(a::kSmPin), c.sm_pin);
        EXPECT_EQ(api.m_SMLineMask, c.line_mask);
        EXPECT_EQ(api.m_SMStrobeFlags, c.strobes);
        EXPECT_EQ(fpga.Reg16(a::kOscFreq), c.osc ? c.osc : 0x5678);
    }
}

TEST_F(Bus, InitPinsRefusesLinesItCannotDrive) {
    struct Case {
        const char* name;
        bool sm;
        PIN_NAME_E we, oe, ale, cle;
        const char* msg;
    };
    // The state machine narrows the choice: without it A3 and A4 serve as ALE and CLE in the test
    // above, with it A5 is refused. PIN_CE is no address line, so it has no mask bit at all.
    const Case cases[] = {
        {"OE on a data line", false, PIN_WE, PIN_A0, PIN_A28, PIN_A29,
         "unsupported setting for OE pin"},
        {"WE on the OE line", false, PIN_OE, PIN_OE, PIN_A28, PIN_A29,
         "unsupported setting for WE pin"},
        {"ALE on A5 with state machine", true, PIN_WE, PIN_OE, PIN_NAME_E(PIN_A0 + 5), PIN_A29,
         "unsupported setting for ALE pin"},
        {"CLE on A28 with state machine", true, PIN_WE, PIN_OE, PIN_A30, PIN_A28,
         "unsupported setting for CLE pin"},
        {"CLE on no address line", false, PIN_WE, PIN_OE, PIN_A28, PIN_CE,
         "unsupported setting for CLE pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NANDHardwareAPI api;
        InitAs(api, c.sm ? 0xF110 : 0x0010, c.sm ? 4 : 0);
        auto e = Raised([&] { api.InitPins(PIN_CE, c.we, c.oe, c.ale, c.cle); });
        EXPECT_EQ(e.code, ERR_NOT_SUPPORTED);
        EXPECT_EQ(e.msg, c.msg);
        EXPECT_EQ(e.file, "NANDAPI");
        // The pins are checked before any driver is changed, so a refused setting leaves no line
        // half configured.
        EXPECT_TRUE(CallsStartingWith(host, "PinDriverSet").empty());
    }
}

TEST_F(Bus, LegacyModeInitPinsAndChipEnable) {
    // In legacy mode the four control lines are address lines: CLE is 0x10, ALE 0x20, WE 0x40 and
    // OE 0x80, which together give the line mask 0xF0 below.
    const PIN_NAME_E A4 = PIN_NAME_E(PIN_A0 + 4), A5 = PIN_NAME_E(PIN_A0 + 5),
                     A6 = PIN_NAME_E(PIN_A0 + 6), A7 = PIN_NAME_E(PIN_A0 + 7);
    NANDHardwareAPI api;
    fpga.version = 0x0010;
    ASSERT_EQ(api.Initialize(&host, true), 0);
    host.ClearRecords();
    // Starts with just bits 6 and 7 set, the opposite of the 0x3F expected afterwards, so each of
    // the low eight bits has to change.
    fpga.SetReg32(a::kPinCtrl, 0x000000C0);
    fpga.SetReg16(a::kPinCtrl2, 0x00F3);
    api.InitPins(PIN_CE, A6, A7, A5, A4);
    EXPECT_EQ(api.m_CleMask, 0x10u);
    EXPECT_EQ(api.m_AleMask, 0x20u);
    EXPECT_EQ(fpga.Reg32(a::kPinCtrl), 0x3Fu);
    // Only the two lowest bits are cleared; 0x00F3 becomes 0x00F0 and the rest of the register is
    // kept.
    EXPECT_EQ(fpga.Reg16(a::kPinCtrl2), 0x00F0);
    EXPECT_EQ(fpga.Reg16(a::kBusMode), 0x0110);  // legacy in both places
    EXPECT_EQ(api.m_SMLineMask, 0xF0u);
    EXPECT_TRUE(CallsStartingWith(host, "PinDriverSet").empty());

    // CE low reaches only the active sockets; high reaches all four.
    fpga.SetReg16(a::kDutCtrl, 0x5000);
    fpga.SetReg32(a::kNandCtrl, 0x0F);
    api.PinSet(PIN_CE, PIN_LOW);
    EXPECT_EQ(fpga.Reg32(a::kNandCtrl), 0x0Au);
    api.PinSet(PIN_CE, PIN_HIGH);
    EXPECT_EQ(fpga.Reg32(a::kNandCtrl), 0x0Fu);
    // A level that is neither low nor high is refused with a bare code and no message.
    auto e = Raised([&] { api.PinSet(PIN_CE, PIN_LEVEL_E(2)); });
    EXPECT_EQ(e.code, ERR_ALG_GENERAL);
    EXPECT_FALSE(e.has_msg);

    // Other pins still go to the host.
    host.RecordAllCalls(true);
    api.PinSet(PIN_WP, PIN_HIGH);
    EXPECT_EQ(CallsStartingWith(host, "PinLevelSet"), std::vector<std::string>{"PinLevelSet(12,1)"});

    // The data bus can be driven in legacy mode.
    fpga.cycles.clear();
    api.SetDataPins(0xA5A5, true);
    ASSERT_EQ(fpga.cycles.size(), 1u);
    // The address-enable register is 0 here, so every socket takes the shared bus value and
    // looking at socket 0 is enough.
    EXPECT_EQ(fpga.cycles[0].value[0], 0xA5A5);
    // 0x40 is the WE line on A6: after the write its bit is set in the NAND control register and
    // clear in the pin control register.
    EXPECT_EQ(fpga.Reg32(a::kNandCtrl) & 0x40, 0x40u);
    EXPECT_EQ(fpga.Reg32(a::kPinCtrl) & 0x40, 0u);
    api.SetDataPins(0, false);
    // Letting go of the data bus takes one read cycle.
    EXPECT_EQ(fpga.gang_reads, 1u);
}

TEST_F(Bus, LegacyModeRefusesOtherLines) {
    NANDHardwareAPI api;
    ASSERT_EQ(api.Initialize(&host, true), 0);
    // These are the lines used outside legacy mode. Here they raise ERR_ASSERT without a message,
    // not the ERR_NOT_SUPPORTED of the normal pin check.
    auto e = Raised([&] { api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29); });
    EXPECT_EQ(e.code, ERR_ASSERT);
    EXPECT_FALSE(e.has_msg);
}

TEST_F(Bus, OutsideLegacyModeCEGoesToTheHostAndDataPinsDoNothing) {
    NANDHardwareAPI api;
    InitAs(api);
    host.RecordAllCalls(true);
    // Switched on after InitAs, so the log would hold only accesses made by the two calls below.
    fpga.logging = true;
    api.PinSet(PIN_CE, PIN_LOW);
    api.SetDataPins(0xFFFF, true);
    // CE is pin 8 and low is 0. The single entry also shows that SetDataPins asked nothing of the
    // host.
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"PinLevelSet(8,0)"});
    EXPECT_TRUE(fpga.log.empty());
}

// ---- cycles ------------------------------------------------------------------

TEST_F(Bus, CommandAndAddressCycles) {
    NANDHardwareAPI api;
    InitAs(api);
    api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    // A value that is neither 0 nor 0xFFFF, so the log shows that AddrWriteSet saves the register
    // and puts the same value back.
    fpga.SetReg16(a::kDutAddrEn, 0x0005);
    fpga.SetReg32(a::kNandCtrl, 0x00000003);  // other bits of the register stay
    api.SetCLE(true);
    hw::Write16(api.m_GANG_DATA_PORT, 0x80);
    api.SetCLE(false);
    // The command cycle is already over, so the log holds the accesses of AddrWriteSet alone.
    fpga.logging = true;
    const unsigned short addr[4] = {0x11, 0x22, 0x33, 0x44};
    api.AddrWriteSet(addr);
    // The order matters. The socket values must be in place and enabled on all 16 bits before the
    // ALE line rises and the one gang write clocks them in. ALE falls before the enable is
    // restored, and the socket registers are zeroed last so they cannot leak into a later cycle.
    const std::vector<Access> want = {
        {'W', 16, a::kDutAddr0, 0x11},          {'W', 16, a::kDutAddr0 + 2, 0x22},
        {'W', 16, a::kDutAddr0 + 4, 0x33},      {'W', 16, a::kDutAddr0 + 6, 0x44},
        {'R', 16, a::kDutAddrEn, 0x0005},       {'W', 16, a::kDutAddrEn, 0xFFFF},
        {'R', 32, a::kNandCtrl, 0x00000003},    {'W', 32, a::kNandCtrl, 0x10000003},
        {'W', 16, a::kGangData, 0},             {'R', 32, a::kNandCtrl, 0x10000003},
        {'W', 32, a::kNandCtrl, 0x00000003},    {'W', 16, a::kDutAddrEn, 0x0005},
        {'W', 16, a::kDutAddr0, 0},             {'W', 16, a::kDutAddr0 + 2, 0},
        {'W', 16, a::kDutAddr0 + 4, 0},         {'W', 16, a::kDutAddr0 + 6, 0},
    };
    EXPECT_EQ(fpga.log, want);
    ASSERT_EQ(fpga.cycles.size(), 2u);
    EXPECT_EQ(fpga.cycles[0].type, 'C');
    // Enable bits 0 and 2 come from the socket register, which is 0, and 0x80 uses neither of
    // them, so the command arrives unchanged.
    EXPECT_EQ(fpga.cycles[0].value[2], 0x80);
    EXPECT_EQ(fpga.cycles[1].type, 'A');
    // The bus itself carried 0; with the enable at 0xFFFF each socket sees its own register, so
    // one cycle gives four different addresses.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(fpga.cycles[1].value[n], addr[n]);
}

TEST_F(Bus, DataWritesAreTheSameCyclesAtAnyAlignmentAndLength) {
    NANDHardwareAPI api;
    InitAs(api);
    api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    // The forced alignment makes raw + 1 surely unaligned and raw + 4 surely aligned, so both
    // paths of a word-wise copy would be exercised.
    alignas(4) unsigned char raw[64];
    for (int i = 0; i < 64; ++i) raw[i] = uint8_t(0x30 + i);
    auto cycles_of = [&](auto f) {
        // Each run starts from an empty list. Address enable is 0, so the four sockets see the
        // same value and socket 0 stands for them.
        fpga.cycles.clear();
        f();
        std::vector<uint16_t> v;
        for (const auto& c : fpga.cycles) {
            EXPECT_EQ(c.type, 'D');
            v.push_back(c.value[0]);
        }
        return v;
    };
    // 8-bit: each byte zero-extended, in order.
    std::vector<uint16_t> bytes;
    // The expected values are raw[1] to raw[13], that is 0x31 to 0x3D.
    for (int i = 1; i < 1 + 13; ++i) bytes.push_back(raw[i]);
    EXPECT_EQ(cycles_of([&] { api.DataWriteBuff8(raw + 1, 13); }), bytes);
    // raw + 4 is entry 3 of that list, so the eight bytes end before entry 11.
    EXPECT_EQ(cycles_of([&] { api.DataWriteBuff8(raw + 4, 8); }),
              std::vector<uint16_t>(bytes.begin() + 3, bytes.begin() + 11));
    // 16-bit: byte 2k is the high byte of word k, aligned or not.
    std::vector<uint16_t> words;
    // Word 0 is raw[1] and raw[2], 0x3132. Seven words use raw[1] to raw[14].
    for (int k = 0; k < 7; ++k) words.push_back(uint16_t(raw[1 + 2 * k] << 8 | raw[2 + 2 * k]));
    EXPECT_EQ(cycles_of([&] {
                  api.DataWriteBuff16(reinterpret_cast<const unsigned short*>(raw + 1), 7);
              }),
              words);
    EXPECT_EQ(cycles_of([&] {
                  api.DataWriteBuff16(reinterpret_cast<const unsigned short*>(raw), 2);
              }),
              (std::vector<uint16_t>{0x3031, 0x3233}));
}

TEST_F(Bus, PlainCompareOrsTheFlagsOfEveryCycle) {
    NANDHardwareAPI api;
    InitAs(api);
    const unsigned char data[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The index is the number of gang reads made so far, not a position passed by the layer, so it
    // matches data only when the counter starts at 0.
    fpga.dut_value = [&](uint32_t i, int n) -> uint16_t {
        if (n == 1 && i == 2) return 0x23;
        if (n == 3 && i == 5) return 0x55 | 0x8000;  // above the byte: masked by aux below
        return data[i];
    };
    fpga.logging = true;
    // A length of 0 must cost no access at all, which also leaves the read counter at 0 for the
    // run below.
    EXPECT_EQ(api.DataCompareBuff8(data, 0), 0);
    EXPECT_TRUE(fpga.log.empty());
    fpga.SetReg16(a::kAuxMask, 0xFF00);
    // Socket 1 returned 0x23 for 0x22, giving flag 0x2. The extra 0x8000 from socket 3 lies under
    // the aux mask and is ignored.
    EXPECT_EQ(api.DataCompareBuff8(data, 6), 0x2);
    fpga.SetReg16(a::kAuxMask, 0);
    // Without this the second run would begin at read 6 and index past the end of data.
    fpga.gang_reads = 0;
    // With the aux mask at 0 the high bit of socket 3 counts as well: 0x2 + 0x8 = 0xA.
    EXPECT_EQ(api.DataCompareBuff8(data, 6), 0xA);
    // Every cycle: expected value to the compare port, then one read.
    EXPECT_EQ(fpga.log[0], (Access{'W', 16, a::kGangCompare, 0x00}));
    EXPECT_EQ(fpga.log[1].addr, a::kGangData);
    EXPECT_EQ(fpga.gang_reads, 6u);

    const unsigned char words[4] = {0xAB, 0xCD, 0x12, 0x34};
    fpga.gang_reads = 0;
    fpga.dut_value = [](uint32_t i, int n) -> uint16_t {
        return i == 0 ? 0xABCD : n == 0 ? 0x1235 : 0x1234;
    };
    // The bytes 0x12, 0x34 form the expected word 0x1234, high byte first. Only socket 0 differs,
    // with 0x1235, so the result is 0x1.
    EXPECT_EQ(api.DataCompareBuff16(reinterpret_cast<const unsigned short*>(words), 2), 0x1);
}

TEST_F(Bus, CountingCompareStopsCountingADutOnceItFails) {
    NANDHardwareAPI api;
    InitAs(api);
    std::vector<unsigned char> data(16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x5A ^ i);
    // DUT 0: 1 wrong bit in byte 5, 2 in byte 9, more later (not counted).
    // DUT 1: exactly the allowance. DUT 2: its read-back differs only under the
    // aux mask, so its flag never rises. DUT 3: over at once.
    const uint16_t err[4][16] = {
        {0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x81, 0, 0, 0xFF, 0, 0, 0},
        {0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0},
        {0xFF00, 0xFF00, 0xFF00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF00},
        {0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
    };
    fpga.dut_value = [&](uint32_t i, int n) { return uint16_t(data[i] ^ err[n][i]); };
    fpga.SetReg16(a::kAuxMask, 0xFF00);
    // A marker no real result gives here, so an entry that still holds it was not written.
    uint32_t first_fail[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    const uint16_t mask = api.DataCompareBuff8(data.data(), uint32_t(data.size()), 2, first_fail);
    // Sockets 0 and 3 exceed the allowance of 2. Socket 1 has 1 + 1 = 2 wrong bits, which is
    // exactly the allowance and still passes.
    EXPECT_EQ(mask, 0x9);
    // The entry holds the position in the low bits and the count from bit 24 up. Byte 5 adds 1 and
    // byte 9, with 0x81, adds 2, which makes 3 at byte 9: 0x03000009. The eight wrong bits in byte
    // 12 come too late to change it.
    EXPECT_EQ(first_fail[0], 9u | 3u << 24);
    EXPECT_EQ(first_fail[1], 0xEEEEEEEEu);
    EXPECT_EQ(first_fail[2], 0xEEEEEEEEu);
    EXPECT_EQ(first_fail[3], 2u | uint32_t(NaiveBitErrors(0, 0x07, 0xFF)) << 24);
    // No first-fail array: the same verdict.
    fpga.gang_reads = 0;
    EXPECT_EQ(api.DataCompareBuff8(data.data(), uint32_t(data.size()), 2, nullptr), 0x9);
}

TEST_F(Bus, CountingCompareSixteenBitsCountsWholeWordsByWordIndex) {
    NANDHardwareAPI api;
    InitAs(api);
    const uint16_t expected[8] = {0x0000, 0xFFFF, 0x1234, 0x8001, 0xA5A5, 0x5A5A, 0xF00F, 0x0FF0};
    unsigned char bytes[16];
    // DataCompareBuff16 takes the high byte first whatever the byte order of the machine, so the
    // buffer is built byte by byte and not copied from the array.
    for (int k = 0; k < 8; ++k) put_be16(bytes + 2 * k, expected[k]);
    const uint16_t err[4][8] = {
        {0, 0x8000, 0, 0x0101, 0, 0, 0, 0},  // 1 + 2 = 3 at word 3
        {0, 0, 0, 0, 0, 0, 0, 0xFFFF},       // 16 at word 7
        {0, 0, 0, 0, 0x0001, 0, 0, 0},       // 1: within
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    fpga.dut_value = [&](uint32_t i, int n) { return uint16_t(expected[i] ^ err[n][i]); };
    uint32_t first_fail[4] = {};
    const uint16_t mask = api.DataCompareBuff16(reinterpret_cast<const unsigned short*>(bytes), 8,
                                                2, first_fail);
    EXPECT_EQ(mask, 0x3);
    EXPECT_EQ(first_fail[0], 3u | 3u << 24);
    // The position counts words, not bytes, and all 16 wrong bits of the last word are counted:
    // 0x10000007.
    EXPECT_EQ(first_fail[1], 7u | uint32_t(NaiveBitErrors(0, 0xFFFF, 0xFFFF)) << 24);
    // Socket 2 has one wrong bit, within the allowance, so its entry keeps the 0 it started with.
    EXPECT_EQ(first_fail[2], 0u);
}

TEST_F(Bus, InactiveSocketsTakeNoPartInACompare) {
    NANDHardwareAPI api;
    InitAs(api);
    fpga.SetReg16(a::kDutCtrl, 0x3000);  // DUTs 0 and 1
    // All four sockets would return a wrong value, so the clear bits 2 and 3 in the result come
    // from the active mask alone.
    fpga.dut_value = [](uint32_t, int) { return uint16_t(0x0000); };
    const unsigned char data[2] = {0xFF, 0xFF};
    uint32_t ff[4] = {};
    EXPECT_EQ(api.DataCompareBuff8(data, 2, 0, ff), 0x3);
}

// ---- restore and external lines -------------------------------------------------

TEST_F(Bus, RestoreWithTheStateMachineReleasesTheLines) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 4);
    api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    // Writes the line mask found by InitPins, 0x30000000 for A28 and A29, which hands these lines
    // to the state machine until the restore zeroes the switch masks.
    api.SM_SetSwitchMask();
    EXPECT_EQ(fpga.Reg32(a::kSmSwitchMask1), 0x30000000u);
    fpga.ctrl_writes.clear();
    api.RestoreHWDefaults();
    for (uint32_t r : {a::kSmSwitchMask0, a::kSmSwitchMask1, a::kSmSwitchMask2})
        EXPECT_EQ(fpga.Reg32(r), 0u);
    EXPECT_EQ(fpga.ctrl_writes, (std::vector<uint32_t>{0x10000, 0}));
}

TEST_F(Bus, DestructorSwallowsAFailingRestore) {
    {
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        // The fake loads this value when it sees the reset word, so the reset done by the restore
        // does not end the busy state either.
        fpga.status_after_reset = 0x01;  // the state machine never leaves busy
        fpga.sm_status = 0x01;
    }
    // The failure is raised through the host, which records it, but it must not leave the
    // destructor: an exception escaping from there ends the program.
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].msg, "Clear: SM busy fail");
}

TEST_F(Bus, DestructorOnAnUnknownBoardStillReleasesTheLines) {
    // Board type 0 in place of the type 1 that SetUp chose; InitAs still succeeds with it, so the
    // error appears first in the destructor.
    memctl.Reset(0);
    {
        NANDHardwareAPI api;
        InitAs(api, 0xF110, 4);
        api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
        api.SM_SetSwitchMask();
    }
    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, ERR_BOARD_TYPE);
    // The board error must not cut the restore short before the switch masks are zeroed, or the
    // state machine would keep hold of the control lines.
    for (uint32_t r : {a::kSmSwitchMask0, a::kSmSwitchMask1, a::kSmSwitchMask2})
        EXPECT_EQ(fpga.Reg32(r), 0u);
}

TEST_F(Bus, ExternalLinesNeedRevisionFive) {
    NANDHardwareAPI old;
    InitAs(old, 0xF110, 4);
    EXPECT_FALSE(old.IsDUTSpecificCESupported());
    // Both calls check for support before anything else, so they fail with the same assertion
    // text.
    for (auto f : {std::function<void()>([&] { old.ExtPinEnable(true); }),
                   std::function<void()>([&] { old.ExtPinSet(PIN_CE, PIN_LOW, 1); })}) {
        auto e = Raised(f);
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.msg, "assert failed: IsDUTSpecificCESupported()==true");
    }
    NANDHardwareAPI standard;
    // Revision 7 is high enough, but the version is a standard one; support needs both an
    // accelerated FPGA and revision 5 or later.
    InitAs(standard, 0x0010, 7);
    EXPECT_FALSE(standard.IsDUTSpecificCESupported());
}

TEST_F(Bus, ExternalLinesEnableSetAndClear) {
    NANDHardwareAPI api;
    InitAs(api, 0xF110, 5);
    EXPECT_TRUE(api.IsDUTSpecificCESupported());
    // The bits add up to 0x8224. Enabling adds 0x4000 and gives 0xC224, and disabling must return
    // to exactly 0x8224.
    fpga.SetReg16(a::kSktMode, 0x8000 | 0x20 | 0x04 | 0x0200);
    api.ExtPinEnable(true);
    // The start value 0xFF0F00 holds one group of four bits per line, one bit for each socket;
    // three of the groups start high and three low.
    EXPECT_EQ(fpga.Reg32(a::kSmExtPin), 0xF00000u | 0xF00u | 0xF0000u);
    EXPECT_EQ(fpga.Reg16(a::kSktMode), 0xC224);
    api.ExtPinSet(PIN_NAME_E(0xE3), PIN_LOW, 0x5);
    // Pin 0xE3 owns bits 8 to 11. Low for sockets 0 and 2 clears two of them, so 0xF becomes 0xA.
    EXPECT_EQ(fpga.Reg32(a::kSmExtPin), 0xFF0A00u);
    api.ExtPinSet(PIN_NAME_E(0xE1), PIN_HIGH, 0x9);
    api.ExtPinSet(PIN_NAME_E(0xE2), PIN_HIGH, 0x2);
    api.ExtPinSet(PIN_NAME_E(0xE4), PIN_HIGH, 0x4);
    api.ExtPinSet(PIN_NAME_E(4), PIN_LOW, 0x1);
    api.ExtPinSet(PIN_CE, PIN_LOW, 0x2);
    api.ExtPinSet(PIN_NAME_E(26), PIN_LOW, 0x8);
    // From the lowest group up: 0xE1 gives 9, 0xE2 gives 2, A is left from above and 0xE4 gives 4.
    // Pins 4 and CE share the next group, where 0xF loses bits 0 and 1 and leaves C. Pin 26 clears
    // bit 3 of the top group and leaves 7.
    EXPECT_EQ(fpga.Reg32(a::kSmExtPin), 0x7C4A29u);
    // A pin without an external line and a level that is neither low nor high are refused alike,
    // with a code and no message.
    for (auto f : {std::function<void()>([&] { api.ExtPinSet(PIN_WE, PIN_LOW, 1); }),
                   std::function<void()>([&] { api.ExtPinSet(PIN_CE, PIN_LEVEL_E(3), 1); })}) {
        auto e = Raised(f);
        EXPECT_EQ(e.code, ERR_ARG_RANGE);
        EXPECT_FALSE(e.has_msg);
    }
    api.ExtPinEnable(false);
    EXPECT_EQ(fpga.Reg16(a::kSktMode), 0x8224);
}

// ---- on the simulated board -----------------------------------------------------

using OnBoard = BoardFixture;

struct VariantCase {
    uint16_t version;
    uint8_t revision;
    std::vector<std::string> log;
    uint32_t code;
    const char* msg;
    // Whether the state machine counts as installed afterwards; false for a refused accelerated
    // FPGA too.
    bool sm;
};

class Variant : public BoardFixture, public ::testing::WithParamInterface<VariantCase> {};

// Each variant its own test: the accelerated ones run the full self-tests.
TEST_P(Variant, InitialisationGivesItsLinesOrRefusal) {
    const VariantCase& c = GetParam();
    MakeBoard(c.version, c.revision);
    host.ClearRecords();
    NANDHardwareAPI api;
    if (c.code) {
        auto e = Raised([&] { api.Initialize(&host, false); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.msg, c.msg);
    } else {
        ASSERT_EQ(api.Initialize(&host, false), 0);
        // What the engine does next at initialisation.
        if (api.SpeedUpInstalled()) {
            api.SetFPGADefaults();
            NAND_API_PARMS p{1056, 5, 16, 0, true, 0};
            api.SM_InitNandParameters(&p);
        }
        api.InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_A28, PIN_A29);
    }
    // Compared after the further set-up steps, so none of them may add a line to the event log.
    EXPECT_EQ(host.EventLog(), c.log);
    EXPECT_EQ(api.SpeedUpInstalled(), c.sm);
    EXPECT_EQ(api.IsDUTSpecificCESupported(), c.sm && c.revision >= 5);
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

// The common start of the accelerated lines; each case appends its revision and the closing
// bracket with a line break.
const std::string kAcc = "Using Nand accelerated FPGA (0xF110; revision ";
INSTANTIATE_TEST_SUITE_P(
    OnBoard, Variant,
    ::testing::Values(
        VariantCase{0x0010, 0, {"FPGA version (0x10; revision 0)\n", "Using standard FPGA (0x10)\n"},
                    0, nullptr, false},
        VariantCase{0xF019,
                    0,
                    {"FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n"},
                    0,
                    nullptr,
                    false},
        VariantCase{0xF110, 2, {"FPGA version (0xF110; revision 2)\n", kAcc + "2)\n"}, ERR_ASSERT,
                    "obsolete FPGA revision 0x2", false},
        VariantCase{0xF110, 3, {"FPGA version (0xF110; revision 3)\n", kAcc + "3)\n"}, 0, nullptr,
                    true},
        VariantCase{0xF110, 4, {"FPGA version (0xF110; revision 4)\n", kAcc + "4)\n"}, 0, nullptr,
                    true},
        VariantCase{0xF110, 5, {"FPGA version (0xF110; revision 5)\n", kAcc + "5)\n"}, 0, nullptr,
                    true},
        VariantCase{0xF110, 6, {"FPGA version (0xF110; revision 6)\n", kAcc + "6)\n"}, 0, nullptr,
                    true}),
    [](const ::testing::TestParamInfo<VariantCase>& i) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique: version 0xF110 revision 3 becomes VF110_rev3.
        char name[32];
        std::snprintf(name, sizeof name, "V%04X_rev%d", unsigned(i.param.version),
                      int(i.param.revision));
        return std::string(name);
    });

TEST_F(OnBoard, SelfTestsFailOnAStuckRegisterBitOrBlockRamWord) {
    struct Case {
        const char* name;
        // Bits that stay 1 and bits that stay 0, in the order StickBits takes them. Unlike the
        // fake's flips, a stuck bit shows only when the opposite level is written, so finding it
        // depends on the patterns used.
        uint32_t addr, high, low;
        const char* msg;
    };
    // Block RAM addresses count bytes: word 100 is at offset 400. The second RAM case needs
    // revision 4, which is why all cases use it.
    const Case cases[] = {
        {"compare port bit 0 low", a::kGangCompare, 0, 0x0001, "FPGARegisterTest failed - code 1\n"},
        {"address enable bit 15 high", a::kDutAddrEn, 0x8000, 0, "FPGARegisterTest failed - code 6\n"},
        {"block RAM word 100", a::kSmBram + 400, 0x00010000, 0, "FPGATest_BRAM failed - code 1"},
        {"second RAM word 3", a::kSmBram2 + 12, 0, 0x4, "FPGATest_BRAM failed - code 2"},
        {"address RAM word 2", a::kSmAddrRam + 8, 0x1, 0, "FPGATest_BRAM failed - code 51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for every case, so the stuck bits of the previous one are gone. The api of
        // the previous round has been destroyed by then and no longer touches the old board.
        MakeBoard(0xF110, 4);
        // The bits must stick before Initialize, because the self-tests run inside it.
        board->fpga().StickBits(c.addr, c.high, c.low);
        host.ClearRecords();
        NANDHardwareAPI api;
        auto e = Raised([&] { api.Initialize(&host, false); });
        EXPECT_EQ(e.code, ERR_ASSERT);
        EXPECT_EQ(e.file, "NANDAPI");
        EXPECT_EQ(e.msg, c.msg);
        EXPECT_EQ(host.LiveAllocations(), 0u);
    }
}

}  // namespace
}  // namespace nandapi_test
