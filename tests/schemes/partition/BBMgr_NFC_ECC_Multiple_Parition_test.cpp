/*
 * Checks scheme 0x81 for placement shared with the generic scheme, its own mark table on both bus
 * widths, refusal of other widths, and registration.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

// Placement errors are expected under the generic scheme's file name, while the bus width error
// and the registration below use this scheme's own.
const QmpFamily kNfc = {0x81, "..\\BBMgr_GenericMPF",
                        "Not enough blocks in partition %d on DUT%d \n"};

TEST(NfcMPF, PlacesAsTheGenericScheme) { ExpectProgramAndVerify(kNfc); }

TEST(NfcMPF, HandsItsOwnTableOverOnEveryDeviceAndFillsBadBlocks) {
    for (Geometry g : {Geometry::ThisDevice(64), Geometry::X8_2K(64)}) {
        SchemeDriver d(g);
        parttest::SetPartitions(d.host(), {{1, 10, 5}});
        d.Construct(0x81);
        EXPECT_TRUE(d.scheme()->HasSpecialBBmark());
        EXPECT_EQ(d.scheme()->FillBadBlocksWithZeros(), 1);
        const uint16_t* t = d.scheme()->GetSpecialBBmark();
        std::vector<uint16_t> expected(64, 0);
        if (g.dev_word_bits == 16) {
            expected[0] = expected[5] = 2;
            expected[6] = 15;
            // The table comes as a bare pointer, so the comparison stops at the entry holding 15:
            // 7 entries on the 16-bit bus, 55 on the 8-bit one.
            EXPECT_EQ(std::vector<uint16_t>(t, t + 7),
                      std::vector<uint16_t>(expected.begin(), expected.begin() + 7));
        } else {
            expected[0] = expected[53] = 4;
            expected[54] = 15;
            EXPECT_EQ(std::vector<uint16_t>(t, t + 55),
                      std::vector<uint16_t>(expected.begin(), expected.begin() + 55));
        }
    }
}

TEST(NfcMPF, RefusesABusNeither8Nor16BitsWide) {
    SchemeDriver d({64, 64, 512, 16, 32});
    parttest::SetPartitions(d.host(), {{1, 10, 5}});
    // The refusal comes from Construct itself, before any power up.
    ExpectError(Raised([&] { d.Construct(0x81); }), ERR_ALG_GENERAL,
                "..\\BBMgr_NFC_ECC_Multiple_Parition",
                "device data width specified niether 16 nor 8!?");
}

TEST(NfcMPF, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x81, "NFC MPF", "..\\BBMgr_NFC_ECC_Multiple_Parition");
}

}  // namespace
