// The one-time-programmable area, on a test-only definition of this device
// that describes one (this device's own definition has none): blank check,
// program, verify and read of the selected OTP sectors after the main array.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "lm_alg.h"
#include "support/engine_ops.h"
#include "support/otp_device.h"

namespace {

using test::EngineRig;
using test::kOtpBlock;

// Sector numbers of the OTP area follow on from the 2048 blocks of the main array, so page p of
// kOtpBlock is sector 2048 + p.
constexpr uint32_t kFirstOtpSector = 2048;

// A rig on the OTP definition with the main array deselected, so that each
// operation's main pass has nothing to do and the OTP pass runs alone.
struct OtpRig {
    // The comma expression installs the OTP definition before rig is constructed, since the engine
    // is made from the factory set at that moment.
    explicit OtpRig(std::map<std::string, uint32_t> features = {})
        : rig((LmAlgSetFactory(test::OtpDeviceFactory), Options(features))) {
        rig.Start();
        for (uint32_t b = 0; b < 2048; ++b) rig.host.SectorSelSet(SECTOR_LIST_PROGRAM, b, false);
        rig.host.SectorSelUpdate();
        std::mt19937 rng(3);
        img.resize(test::kOtpSectors * test::kPageBytes);
        for (auto& b : img) b = uint8_t(rng());
        rig.host.SetImage(img);
    }
    static test::EngineOptions Options(const std::map<std::string, uint32_t>& features) {
        test::EngineOptions o;
        for (const auto& [k, v] : features) o.features[k] = v;
        return o;
    }
    // Runs after the test body, so a test that made the host answer "stop" sets the answer back
    // before it returns.
    ~OtpRig() {
        rig.PowerDown();
        rig.Finish();
    }
    ImagePageInfo Window(uint32_t first_sector, uint32_t sectors) {
        // Offset 0 of the image belongs to the first OTP sector: sector 2049 gives (2049 - 2048) *
        // kPageBytes, one page in. A first_sector below 2048 would wrap, the subtraction being
        // unsigned.
        const uint32_t at = (first_sector - kFirstOtpSector) * test::kPageBytes;
        return rig.host.Window(at, sectors * test::kPageBytes, first_sector, sectors);
    }
    // ORs the masks of the recorded miscompares: entries 0x01 and 0x04 give 0x05, an empty record
    // gives 0.
    uint8_t Failed() const {
        uint8_t m = 0;
        for (const auto& c : rig.host.MisCompares()) m |= c.mask;
        return m;
    }
    EngineRig rig;
    std::vector<uint8_t> img;
};

TEST(Otp, SelectedSectorsAreProgrammedVerifiedAndReadBack) {
    OtpRig t;
    ASSERT_NE(t.rig.engine->m_pOtpInfo, nullptr);
    ImagePageInfo w = t.Window(kFirstOtpSector, test::kOtpSectors);
    EXPECT_EQ(t.rig.engine->BlankCheck(), RESULT_OK);
    EXPECT_EQ(t.rig.engine->Program(w), RESULT_OK);
    // Looks into the simulated devices directly, so an error that Program and Verify share would
    // still show.
    for (int n = 0; n < 4; ++n)
        for (uint32_t p = 0; p < test::kOtpSectors; ++p)
            EXPECT_EQ(test::PageBytes(t.rig.board->device(n), kOtpBlock, p),
                      test::ImagePage(t.img, 0, p))
                << "DUT " << n << " page " << p;
    EXPECT_EQ(t.rig.engine->Verify(w), RESULT_OK);
    // Zeroes the image so that a match afterwards can only come from what Read delivers.
    t.rig.host.SetImage(std::vector<uint8_t>(t.img.size(), 0));
    ImagePageInfo r = t.Window(kFirstOtpSector, test::kOtpSectors);
    test::SelectReadDut(2);
    EXPECT_EQ(t.rig.engine->Read(r), RESULT_OK);
    EXPECT_TRUE(t.rig.host.Image() == t.img);
    EXPECT_TRUE(t.rig.host.MisCompares().empty());
}

TEST(Otp, EntryOutsideTheRequestIsLeftOut) {
    OtpRig t;
    // Covers sector 2049 alone, which is page 1 of the block; the pages on both sides of it must
    // stay erased.
    ImagePageInfo w = t.Window(kFirstOtpSector + 1, 1);
    EXPECT_EQ(t.rig.engine->Program(w), RESULT_OK);
    for (uint16_t word : t.rig.board->device(0).RawPage(kOtpBlock, 0)) ASSERT_EQ(word, 0xFFFF);
    EXPECT_EQ(test::PageBytes(t.rig.board->device(0), kOtpBlock, 1), test::ImagePage(t.img, 0, 1));
    for (uint16_t word : t.rig.board->device(0).RawPage(kOtpBlock, 2)) ASSERT_EQ(word, 0xFFFF);
}

TEST(Otp, VerifyMismatchIsReportedAtTheDeviceAddressOfTheWord) {
    OtpRig t;
    ImagePageInfo w = t.Window(kFirstOtpSector, test::kOtpSectors);
    ASSERT_EQ(t.rig.engine->Program(w), RESULT_OK);
    // Set after the program, so the stored page is right and only the read-back of word 9 differs.
    t.rig.board->device(1).FlipBitsOnRead(kOtpBlock, 1, 9, 0x0400);
    t.rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(t.rig.engine->Verify(w), RESULT_VERIFY_FAIL);
    ASSERT_EQ(t.rig.host.MisCompares().size(), 1u);
    const auto& m = t.rig.host.MisCompares()[0];
    EXPECT_EQ(m.op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(m.mask, 0x02);
    // Block number from bit 12 up, page number below it, and the word offset added on top: word 9
    // of page 1.
    EXPECT_EQ(m.address, (kOtpBlock << 12 | 1) + 9);
    t.rig.host.SetMisCompareDefault(true);
}

TEST(Otp, FailedOtpProgramIsAProgramFailure) {
    OtpRig t;
    t.rig.board->device(3).FailProgramAt(kOtpBlock, 2);
    ImagePageInfo w = t.Window(kFirstOtpSector, test::kOtpSectors);
    t.rig.host.SetMisCompareDefault(false);
    EXPECT_EQ(t.rig.engine->Program(w), RESULT_PROGRAM_FAIL);
    ASSERT_EQ(t.rig.host.MisCompares().size(), 1u);
    EXPECT_EQ(t.rig.host.MisCompares()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(t.rig.host.MisCompares()[0].mask, 0x08);
    // The failing page's own address; a program failure carries no word offset.
    EXPECT_EQ(t.rig.host.MisCompares()[0].address, kOtpBlock << 12 | 2);
    t.rig.host.SetMisCompareDefault(true);
}

TEST(Otp, SectorBeyondTheWindowIsAnAddressError) {
    OtpRig t;
    // Three sectors asked for, one page of image in the window.
    ImagePageInfo w = t.rig.host.Window(0, test::kPageBytes, kFirstOtpSector, 3);
    // Sector 2048 fits the window; sector 2049 would start at byte kPageBytes, exactly where the
    // window ends.
    try {
        t.rig.engine->Program(w);
        FAIL() << "no error";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.code, ERR_ADDR_RANGE);
    }
    // The first sector was programmed, the second was not touched.
    EXPECT_EQ(test::PageBytes(t.rig.board->device(0), kOtpBlock, 0), test::ImagePage(t.img, 0, 0));
    for (uint16_t word : t.rig.board->device(0).RawPage(kOtpBlock, 1)) ASSERT_EQ(word, 0xFFFF);
}

struct BlankCase {
    const char* name;
    uint32_t force;
    uint8_t failed;  // sockets failing the blank check of the unselected, written sector
};

class OtpBlankCheck : public ::testing::TestWithParam<BlankCase> {};

TEST_P(OtpBlankCheck, ForceOtpBlankCheckTakesTheUnselectedSectorsToo) {
    OtpRig t({{"Force OTP Blank Check", GetParam().force}});
    // One zero word in an otherwise erased page is enough to fail the sector when it is looked at.
    std::vector<uint16_t> page(1056, 0xFFFF);
    page[77] = 0x0000;
    t.rig.board->device(0).SetRawPage(kOtpBlock, 2, page);
    t.rig.host.SectorSelSet(SECTOR_LIST_PROGRAM, kFirstOtpSector + 2, false);
    t.rig.host.SectorSelUpdate();
    // OK in both cases, because the host's default answer is to go on after a failure; only the
    // miscompare record tells them apart.
    EXPECT_EQ(t.rig.engine->BlankCheck(), RESULT_OK);
    EXPECT_EQ(t.Failed(), GetParam().failed);
    // The record is empty when the sector was left out, so it is indexed only in the failing case.
    if (GetParam().failed) {
        EXPECT_EQ(t.rig.host.MisCompares()[0].op, AlgorithmTypes::BLANK_CHECK);
        EXPECT_EQ(t.rig.host.MisCompares()[0].address, (kOtpBlock << 12 | 2) + 77);
    }
}

INSTANTIATE_TEST_SUITE_P(Force, OtpBlankCheck,
                         ::testing::Values(BlankCase{"Off", 0, 0x00}, BlankCase{"On", 1, 0x01}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
