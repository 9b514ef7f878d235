#include <gtest/gtest.h>

#include "efs_cases.h"

namespace {
using namespace efstest;

const char* const kFile = "..\\BBMgr_Qualcomm6280EFS";

TEST(Qualcomm6280EFS, Defaults) { ExpectDefaults(0x38, false); }

TEST(Qualcomm6280EFS, SmallLayoutProgrammed) { ExpectSmallLayoutProgrammed(0x38); }

TEST(Qualcomm6280EFS, ParameterErrorsUseTheBaseFile) {
    ExpectParameterErrors(0x38, "..\\BBMgr_QualcommEFS", 129);
}

TEST(Qualcomm6280EFS, SocketChecks) {
    // Padding of 2 blocks (code 4, file system at 6): the whole list must fit
    // the padding, wherever its blocks lie. The check of the blocks at or
    // below the file-system start can then never fail on its own.
    ExpectCheck(0x38, {1, 20, 21}, "Reserved block array too small, need:3 blocks on DUT4 \n");
    ExpectCheck(0x38, {1, 6}, nullptr);
    ExpectCheck(0x38, {20, 21}, nullptr);
    // Padding of 4 (code 4, file system at 8).
    ExpectCheck(0x38, {1, 2, 3, 8}, nullptr, 32, 4, 6, 8);
    ExpectCheck(0x38, {1, 2, 3, 5, 8}, "Reserved block array too small, need:5 blocks on DUT4 \n",
                32, 4, 6, 8);
}

TEST(Qualcomm6280EFS, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x38, "Qualcomm MSM6280 EFS style", kFile);
}

}  // namespace
