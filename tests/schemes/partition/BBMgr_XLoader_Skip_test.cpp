/*
 * Runs scheme 0x72 through two shared QMP cases that compare its placement with a model, then
 * checks the id, name and file it registers.
 */
#include <gtest/gtest.h>

#include "qmp_cases.h"

namespace {
using namespace qmptest;

const QmpFamily kXLoader = {0x72, "..\\BBMgr_GenericMPF",
                            "Not enough blocks in partition %d on DUT%d \n"};

TEST(XLoaderSkip, PlacesAsTheGenericScheme) {
    ExpectWorkedExample(kXLoader);
    ExpectRandomPlacementAsTheModel(kXLoader, 72);
}

TEST(XLoaderSkip, IsRegisteredUnderItsIdNameAndFile) {
    ExpectRegistered(0x72, "X-Loader Skip", "..\\BBMgr_XLoader_Skip");
}

}  // namespace
