/*
 * Tests sim::SimHost, the simulated host that the other tests hand to the module: features, sector
 * lists, memory, image windows, supplies, sockets and logs. Calls go in through the host
 * interface, and the results are read back from its records, from the simulated FPGA registers or
 * from an attached hardware object. The fixture maps plain memory at the FPGA's address, which
 * lets the tests see the active socket mask that the host writes there. Several tests depend on
 * the order of calls, as edits, supply levels and scripted answers take effect at a later step.
 */
#include "host/sim_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hw.h"
#include "hw/address_map.h"
#include "hw/bus.h"
#include "sim/clock.h"

namespace {

// SimHost with register memory where the FPGA sits (the active DUT mask).
class SimHostTest : public ::testing::Test {
  protected:
    SimHostTest() : fpga(hw::addr::kFpgaSize) {
        hw::bus().Map(hw::addr::kFpga, hw::addr::kFpgaSize, &fpga, 0);
    }
    // The bus is shared and outlives the fixture. This body runs before the members are destroyed,
    // so the region is unmapped while it still exists.
    ~SimHostTest() override { hw::bus().Unmap(&fpga); }
    // The mask is the top four bits of the register: 0x8ABC gives 0x8.
    uint16_t Mask() { return uint16_t(hw::Read16(hw::addr::kDutCtrl) >> 12); }
    hw::RamRegion fpga;
    sim::SimHost host;
};

TEST_F(SimHostTest, FeaturesByExactNameAndAbsentLeavesTheValue) {
    host.SetFeature("BB: max allowed", 40);
    uint32_t v = 7;
    EXPECT_TRUE(host.SFValueGet("BB: max allowed", &v));
    EXPECT_EQ(v, 40u);
    // Reset to a known value, so that the two failed lookups can be seen to leave it alone. They
    // differ from the stored name by a trailing space and by case.
    v = 7;
    EXPECT_FALSE(host.SFValueGet("BB: max allowed ", &v));
    EXPECT_FALSE(host.SFValueGet("bb: max allowed", &v));
    EXPECT_EQ(v, 7u);
    host.ClearFeature("BB: max allowed");
    EXPECT_FALSE(host.SFValueGet("BB: max allowed", &v));

    host.SetStringFeature("Name", std::string(400, 'n'));
    // Eight bytes longer than the limit and filled with 'x', so a write past SF_STRING_MAX would
    // be seen. The 400 characters are cut to leave room for the terminator.
    char dest[FlashProgAPI::SF_STRING_MAX + 8];
    std::memset(dest, 'x', sizeof dest);
    EXPECT_TRUE(host.SFStringGet("Name", dest));
    EXPECT_EQ(std::strlen(dest), FlashProgAPI::SF_STRING_MAX - 1);  // bounded
    EXPECT_EQ(dest[FlashProgAPI::SF_STRING_MAX], 'x');
    EXPECT_FALSE(host.SFStringGet("Other", dest));
}

TEST_F(SimHostTest, SectorEditsBecomeVisibleAtUpdate) {
    host.SetSectorCount(4);
    // This edit is pending until SectorSelUpdate; SectorSelGet keeps answering from the committed
    // list.
    host.SectorSelSet(SECTOR_LIST_PROGRAM, 2, false);
    host.SectorSelSet(SECTOR_LIST_ERASE, 9, false);  // past the list: ignored
    EXPECT_TRUE(host.SectorSelGet(SECTOR_LIST_PROGRAM, 2));
    EXPECT_FALSE(host.Pending(SECTOR_LIST_PROGRAM, 2));
    EXPECT_TRUE(host.Committed(SECTOR_LIST_PROGRAM, 2));
    host.SectorSelUpdate();
    EXPECT_FALSE(host.SectorSelGet(SECTOR_LIST_PROGRAM, 2));
    EXPECT_TRUE(host.SectorSelGet(SECTOR_LIST_ERASE, 2));  // the other list is its own
    // With four sectors the last index is 3, so 4 reads as unselected, and so does a list number
    // that does not exist.
    EXPECT_FALSE(host.SectorSelGet(SECTOR_LIST_PROGRAM, 4));
    EXPECT_FALSE(host.SectorSelGet(SECTOR_LIST_E(2), 0));
    // The false makes the new list start unselected, where the call above without it started
    // selected.
    host.SetSectorCount(3, false);
    EXPECT_EQ(host.SectorCount(), 3u);
    EXPECT_FALSE(host.SectorSelGet(SECTOR_LIST_ERASE, 0));
}

TEST_F(SimHostTest, MemAllocIsTrackedAndCanBeMadeToFail) {
    // Counts allocations from 1: the first two succeed, the third and later ones return null.
    host.FailMemAllocFrom(3);
    void* a = host.MemAlloc(100);
    // A request for zero bytes still gets a pointer of its own and counts as live, though it adds
    // nothing to LiveBytes.
    void* b = host.MemAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host.MemAlloc(8), nullptr);
    EXPECT_EQ(host.MemAlloc(8), nullptr);
    EXPECT_EQ(host.LiveAllocations(), 2u);
    EXPECT_EQ(host.LiveBytes(), 100u);
    host.MemFree(a);
    host.MemFree(nullptr);
    // A pointer the host did not hand out raises an error, while null is accepted.
    int stranger = 0;
    EXPECT_THROW(host.MemFree(&stranger), std::logic_error);
    host.MemFree(b);
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

TEST_F(SimHostTest, MemAllocCanHandOutMemoryOfOneByte) {
    // A nonzero fill exposes code that takes fresh memory to be zeroed.
    host.FillMemAllocs(0xFF);
    auto* p = static_cast<uint8_t*>(host.MemAlloc(64));
    EXPECT_TRUE(std::all_of(p, p + 64, [](uint8_t b) { return b == 0xFF; }));
    host.MemFree(p);
}

TEST_F(SimHostTest, MisCompareRecordsAndTakesTheSocketsOutOfTheMask) {
    host.EnableAllSockets();
    // Answers come from the script first and then from the default, so the three calls return
    // false, true, false.
    host.ScriptMisCompare({false, true});
    host.SetMisCompareDefault(false);
    EXPECT_FALSE(host.MisCompare(AlgorithmTypes::PROGRAM, 0x2, 0x12345, 0xABCD));
    EXPECT_TRUE(host.MisCompare(AlgorithmTypes::READ, 0x8, 0x10, 0));
    EXPECT_FALSE(host.MisCompare(AlgorithmTypes::READ, 0x2, 0x20, 0));  // inactive already
    // From 0xF the failures of 0x2 and 0x8 leave 0x5. The repeated 0x2 is recorded again but does
    // not change the mask.
    EXPECT_EQ(Mask(), 0x5);
    EXPECT_EQ(host.FailedMask(), 0xA);
    ASSERT_EQ(host.MisCompares().size(), 3u);
    EXPECT_EQ(host.MisCompares()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(host.MisCompares()[0].address, 0x12345u);
    EXPECT_EQ(host.MisCompares()[0].expected, 0xABCD);
    // The first recorded call is the miscompare, so enabling the sockets beforehand left no entry.
    EXPECT_EQ(host.Calls()[0], "MisCompare(3,0x02,0x12345,0xABCD)");
}

TEST_F(SimHostTest, DutStatesNumberSocketsFromTheTop) {
    // The low twelve bits belong to other settings and must survive the changes to the mask.
    hw::Write16(hw::addr::kDutCtrl, 0x0ABC);
    host.DutStateSet(DUT_ENABLED, 1);  // socket 1 is DUT index 3
    EXPECT_EQ(hw::Read16(hw::addr::kDutCtrl), 0x8ABC);
    host.DutStateSet(DUT_ENABLED, 4);
    // Socket s is mask bit 4 - s, so sockets 1 and 4 give 0x8 | 0x1 = 0x9.
    EXPECT_EQ(Mask(), 0x9);
    EXPECT_EQ(host.DutStateGet(1), DUT_ENABLED);
    EXPECT_EQ(host.DutStateGet(2), DUT_DISABLED);
    host.DutStateSet(DUT_DISABLED, 1);
    host.DutStateSet(DUT_ENABLED, 5);  // no such socket
    EXPECT_EQ(Mask(), 0x1);
    // Sockets count from 1; 0 reads as disabled.
    EXPECT_EQ(host.DutStateGet(0), DUT_DISABLED);
}

TEST_F(SimHostTest, ExceptionThrowRecordsAndRaises) {
    try {
        host.ExceptionThrow(553, 395, "..\\BadBlockMgr", "Missing parameter: x");
        ADD_FAILURE();
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 395);
        EXPECT_EQ(e.file, "..\\BadBlockMgr");
        EXPECT_EQ(e.msg, "Missing parameter: x");
        EXPECT_TRUE(e.has_msg);
    }
    // A null message is recorded as absent, which has_msg keeps apart from an empty one.
    EXPECT_THROW(host.ExceptionThrow(40, 978, "f", nullptr), sim::HostException);
    // Both entries exist although both calls threw, so the record is made before the exception
    // leaves.
    ASSERT_EQ(host.Exceptions().size(), 2u);
    EXPECT_FALSE(host.Exceptions()[1].has_msg);
    host.ClearRecords();
    EXPECT_TRUE(host.Exceptions().empty());
}

TEST_F(SimHostTest, ImageAccessIsShortAtTheEnd) {
    std::vector<uint8_t> image(100);
    // Each byte equals its offset, so the data read shows where it came from.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
    host.SetImage(image);
    EXPECT_STREQ(host.InfoStringGet(INFO_IMAGE_SIZE), "100");
    uint8_t buf[16] = {};
    uint8_t* dest = buf;
    // Ten bytes are left from offset 90, and buf[10] must stay as it was.
    EXPECT_EQ(host.ImageBufGet(90, &dest, 16), 10u);
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(buf[9], 99);
    EXPECT_EQ(buf[10], 0);
    EXPECT_EQ(host.ImageBufGet(100, &dest, 4), 0u);
    // Here offset plus length would wrap to 3 in 32 bits; the read must still count as past the
    // end.
    EXPECT_EQ(host.ImageBufGet(0xFFFFFFFF, &dest, 4), 0u);
    EXPECT_EQ(host.ImageBufGet(0, nullptr, 4), 0u);

    // Unclamped, 100 bytes from 40 would end at 139.
    ImagePageInfo w = host.Window(40, 100, 3, 2);
    EXPECT_EQ(w.buf_start, host.Image().data() + 40);
    EXPECT_EQ(w.buf_last, host.Image().data() + 99);  // inclusive, clamped
    EXPECT_EQ(w.buf_image_offset, 40u);
    EXPECT_EQ(w.first_block, 3u);
    EXPECT_EQ(w.num_blocks, 2u);
}

// A job's request: the program list holds the image's blocks, the scheme
// adds its own, and the window reaches the last block the list holds below
// the scheme's range, reading as erased past the image.
TEST_F(SimHostTest, TheRequestWindowReachesEveryBlockTheProgramListHolds) {
    constexpr uint32_t kBlock = sim::nand::kPagesPerBlock * sim::nand::kPageBytes;
    std::vector<uint8_t> image(2 * kBlock, 0x5A);
    host.SetImage(image);
    host.SelectFirstBlocks(SECTOR_LIST_PROGRAM, 2);
    EXPECT_TRUE(host.Committed(SECTOR_LIST_PROGRAM, 1));
    EXPECT_FALSE(host.Committed(SECTOR_LIST_PROGRAM, 2));
    EXPECT_TRUE(host.Committed(SECTOR_LIST_ERASE, 2));  // the other list as it was
    EXPECT_TRUE(host.Calls().empty());                  // the host's own doing, no call

    // The scheme's edits at power up: image block 1 off, its table block 6 on,
    // block 9 on but past its range of 8.
    host.SectorSelSet(SECTOR_LIST_PROGRAM, 1, false);
    host.SectorSelSet(SECTOR_LIST_PROGRAM, 6, true);
    host.SectorSelSet(SECTOR_LIST_PROGRAM, 9, true);
    host.SectorSelUpdate();
    // Of blocks 0 to 3 just block 0 is still selected: 2 and 3 never were, and 1 was switched off.
    EXPECT_EQ(host.Unselected(SECTOR_LIST_PROGRAM, 4), (std::vector<uint32_t>{1, 2, 3}));

    const ImagePageInfo w = host.RequestWindow(8);
    EXPECT_EQ(w.first_block, 0u);
    EXPECT_EQ(w.num_blocks, 8u);
    EXPECT_EQ(w.buf_image_offset, 0u);
    // The last selected block below 8 is 6, so the buffer spans blocks 0 to 6: two of image and
    // five reading as 0xFF. num_blocks is still the 8 asked for.
    ASSERT_EQ(uint64_t(w.buf_last - w.buf_start) + 1, 7ull * kBlock);
    EXPECT_EQ(w.buf_start[2 * kBlock - 1], 0x5A);
    EXPECT_EQ(w.buf_start[2 * kBlock], 0xFF);
    EXPECT_EQ(w.buf_last[0], 0xFF);
    // Growing the buffer does not change the image size reported to the module.
    EXPECT_STREQ(host.InfoStringGet(INFO_IMAGE_SIZE), std::to_string(2 * kBlock).c_str());

    // A window never shrinks the image: the list's last block is within it.
    const ImagePageInfo v = host.RequestWindow(2);
    // Below 2 the list holds block 0 alone, yet the seven blocks of the earlier request remain.
    EXPECT_EQ(uint64_t(v.buf_last - v.buf_start) + 1, 7ull * kBlock);
    EXPECT_EQ(v.num_blocks, 2u);
}

TEST_F(SimHostTest, TheBufferReadsAsErasedPastTheImage) {
    host.SetImage(std::vector<uint8_t>(100, 0x11));
    host.SetBufferBytes(130);
    uint8_t buf[40];
    std::memset(buf, 0, sizeof buf);
    uint8_t* dest = buf;
    // Ten image bytes are followed by thirty erased ones, and the count returned covers both.
    EXPECT_EQ(host.ImageBufGet(90, &dest, 40), 40u);
    EXPECT_EQ(buf[9], 0x11);
    EXPECT_EQ(buf[10], 0xFF);
    EXPECT_EQ(buf[39], 0xFF);
    EXPECT_EQ(host.ImageBufGet(120, &dest, 40), 10u);  // the buffer's end
    EXPECT_EQ(host.ImageBufGet(130, &dest, 4), 0u);
    EXPECT_STREQ(host.InfoStringGet(INFO_IMAGE_SIZE), "100");
}

TEST_F(SimHostTest, AbortCheckAnswersFromItsScriptedCall) {
    EXPECT_EQ(host.SysEvtChk(), 0);
    // The count includes the check already made above, so the next call is the second and the one
    // after it the third, where the abort begins and then stays.
    host.AbortFromCall(3);
    EXPECT_EQ(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);
    EXPECT_NE(host.SysEvtChk(), 0);
    EXPECT_EQ(host.SysEvtChkCalls(), 4u);
}

TEST_F(SimHostTest, HardwareAddressesAreThoseOfTheMap) {
    using namespace hw::addr;
    const struct {
        HW_ADDR_E index;
        uint32_t addr;
    } regs[] = {
        {HW_DUT_ADDR1, kDutAddr0},
        {HW_DUT_ADDR4, kDutAddr0 + 6},
        {HW_NAND_CTRL, kNandCtrl},
        {HW_SKT_MODE, kSktMode},
        {HW_DUT_CTRL, kDutCtrl},
        {HW_DUT_ADDR_EN, kDutAddrEn},
        {HW_PIN_CTRL, kPinCtrl},
        {HW_PIN_CTRL2, kPinCtrl2},
        {HW_FPGA_VERSION, kFpgaVersion},
        {HW_DUT_READBACK1, kReadback0},
        {HW_DUT_READBACK4, kReadback0 + 6},
        {HW_OSC_FREQ, kOscFreq},
        {HW_BUS_MODE, kBusMode},
    };
    for (const auto& r : regs) EXPECT_EQ(host.HWAddrGet(r.index), r.addr) << r.index;
    // An index without a register gives 0.
    EXPECT_EQ(host.HWAddrGet(HW_ADDR_E(10)), 0u);
    // The layout the module derives addresses from.
    EXPECT_EQ((host.HWAddrGet(HW_DUT_CTRL) & 0xFFFF0000u) | 0x000C, kScopePin);
    EXPECT_EQ(host.HWAddrGet(HW_NAND_CTRL) & 0xFFFF0000u, kFpga);
    EXPECT_EQ(host.SktBaseAddrGet(), kSocketPort);
    EXPECT_EQ(host.GangSktBaseAddrGet(), kGangData);
    EXPECT_EQ(host.GangCompareAddrGet(), kGangCompare);
    EXPECT_EQ(host.AuxBaseAddrGet(), kAuxMask);
    EXPECT_EQ(host.SingleSktBaseAddrGet(), kSingleSocket);
    // These must share the FPGA's upper 16 bits, since addresses are formed by replacing the low
    // half of a known one.
    for (uint32_t a : {kDutCtrl, kGangData, kSingleSocket, kSocketPort})
        EXPECT_EQ(a >> 16, kFpga >> 16);
}

// Writes each notification as text into one log, so a single comparison covers values and order
// across supplies, drivers and pins.
class RecordingHardware : public sim::HostHardware {
  public:
    void SupplyApplied(int s, uint16_t level) override {
        log.push_back("supply" + std::to_string(s) + "=" + std::to_string(level));
    }
    void DriversEnabled(bool on) override { log.push_back(on ? "drivers on" : "drivers off"); }
    void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) override {
        log.push_back("pin" + std::to_string(pin) + "=" + std::to_string(level));
    }
    std::vector<std::string> log;
};

TEST_F(SimHostTest, SuppliesDriversAndPinsReachTheHardware) {
    RecordingHardware hwm;
    host.SetHardware(&hwm);
    host.Supply1Set(330, false);  // latched only
    EXPECT_EQ(host.SupplyLevel(1), 0);
    EXPECT_TRUE(hwm.log.empty());
    // Applying reports the three supplies in order, including supply 3, which was never set and
    // goes out as 0.
    host.Supply2Set(800, true);  // applies every latched level
    host.DriversEnable(true);
    host.PinLevelSet(PIN_WP, PIN_HIGH, 0, 0);
    EXPECT_EQ(host.SupplyLevel(1), 330);
    EXPECT_EQ(host.SupplyLevel(2), 800);
    EXPECT_TRUE(host.DriversOn());
    EXPECT_EQ(host.PinLevelOf(PIN_WP), PIN_HIGH);
    EXPECT_EQ(host.PinLevelOf(PIN_CE), PIN_LOW);
    EXPECT_EQ(hwm.log, (std::vector<std::string>{"supply1=330", "supply2=800", "supply3=0",
                                                 "drivers on", "pin12=1"}));
    // The host is a fixture member and outlives the local hwm, so it must let go of the pointer
    // first.
    host.SetHardware(nullptr);
}

// The largest layout a scheme builds in the work space: 20 + 30 x 5 slots of
// one whole image block (64 pages of 2112 bytes) each.
TEST_F(SimHostTest, DefaultWorkspaceHoldsTheLargestSchemeLayout) {
    void* area = nullptr;
    const uint32_t bytes = host.WorkspaceGet(&area);
    // 170 slots of 135168 bytes come to 22978560.
    EXPECT_EQ(bytes, (20u + 30u * 5u) * 64u * 2112u);
    ASSERT_NE(area, nullptr);
    auto* p = static_cast<uint8_t*>(area);
    EXPECT_EQ(p[0], 0);
    // Touching the last byte shows that the size returned is really backed by memory.
    EXPECT_EQ(p[bytes - 1], 0);
    p[bytes - 1] = 0xA5;  // the whole area is the host's to hand out
    EXPECT_EQ(p[bytes - 1], 0xA5);
}

TEST_F(SimHostTest, JobItemsFlagsWorkspaceAndWaits) {
    EXPECT_EQ(host.OpInfoGet()[0], uint32_t(HOST_OP_PROGRAM));
    host.SetHostOp(HOST_OP_READ_VERIFY);
    // The operation is the first item of the information returned, and it is program until set
    // otherwise.
    EXPECT_EQ(host.OpInfoGet()[0], uint32_t(HOST_OP_READ_VERIFY));
    EXPECT_FALSE(host.HostFlagGet(HOST_FLAG_WORD_ORDER));
    host.SetHostFlag(HOST_FLAG_WORD_ORDER, true);
    EXPECT_TRUE(host.HostFlagGet(HOST_FLAG_WORD_ORDER));
    host.SetWorkspaceSize(4096);
    void* area = nullptr;
    EXPECT_EQ(host.WorkspaceGet(&area), 4096u);
    EXPECT_NE(area, nullptr);
    // The waits move the simulated clock by exactly their length: 5 us and 2 ms are 5000 + 2000000
    // ns.
    const uint64_t t0 = sim::Clock::Now();
    host.WaitUs(5);
    host.WaitMs(2);
    EXPECT_EQ(sim::Clock::Now() - t0, 2005000u);

    std::vector<std::string> echoed;
    host.SetEvtLogEcho([&](const std::string& s) { echoed.push_back(s); });
    host.EvtLogPost("one");
    host.EvtLogPost("two");
    EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"one", "two"}));
    // The echo receives the same texts in the same order as the log keeps them.
    EXPECT_EQ(echoed, host.EventLog());
}

}  // namespace
