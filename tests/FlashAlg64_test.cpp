#include "include/FlashAlg64.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LM_Phapi.h"
#include "host/sim_host.h"
#include "ose/ose_sim.h"

namespace {

struct Slot {
    const char* name;
    std::function<int(FlashAlg64&)> call;
    uint16_t line;
    const char* file;
    int result;
};

ImagePageInfo g_info{};

// Every slot in binding order: the KXAlgorithm chain, then AlgImagePaging.
const Slot kSlots[] = {
    {"PowerUp", [](FlashAlg64& a) { a.PowerUp(); return 0; }, 27, "include\\FlashAlg64", 0},
    {"PowerDown", [](FlashAlg64& a) { a.PowerDown(); return 0; }, 33, "include\\FlashAlg64", 0},
    {"IDCheck", [](FlashAlg64& a) { return int(a.IDCheck()); }, 39, "include\\FlashAlg64", 0},
    {"BlankCheck", [](FlashAlg64& a) { return int(a.BlankCheck()); }, 46, "include\\FlashAlg64",
     RESULT_ERROR},
    {"Erase", [](FlashAlg64& a) { return int(a.Erase()); }, 53, "include\\FlashAlg64",
     RESULT_ERROR},
    {"Program()", [](FlashAlg64& a) { return int(a.Program()); }, 61, "include\\FlashAlg",
     RESULT_ERROR},
    {"Protect", [](FlashAlg64& a) { return int(a.Protect()); }, 67, "include\\FlashAlg64",
     RESULT_ERROR},
    {"Verify()", [](FlashAlg64& a) { return int(a.Verify()); }, 75, "include\\FlashAlg",
     RESULT_ERROR},
    {"Read()", [](FlashAlg64& a) { return int(a.Read()); }, 82, "include\\FlashAlg",
     RESULT_ERROR},
    {"Function1", [](FlashAlg64& a) { return a.Function1(nullptr, 0); }, 133,
     "include\\FlashAlg64", 0},
    {"Function2", [](FlashAlg64& a) { return a.Function2(nullptr, 0); }, 142,
     "include\\FlashAlg64", 0},
    {"Function3", [](FlashAlg64& a) { return a.Function3(nullptr, 0); }, 151,
     "include\\FlashAlg64", 0},
    {"Op1", [](FlashAlg64& a) { return a.Op1(nullptr, 0); }, 160, "include\\FlashAlg64", 0},
    {"Op2", [](FlashAlg64& a) { return a.Op2(nullptr, 0); }, 169, "include\\FlashAlg64", 0},
    {"Op3", [](FlashAlg64& a) { return a.Op3(nullptr, 0); }, 178, "include\\FlashAlg64", 0},
    {"EraseBlock", [](FlashAlg64& a) { return a.EraseBlock(1); }, 108, "include\\FlashAlg64", 0},
    {"ProgramBlock", [](FlashAlg64& a) { return a.ProgramBlock(1); }, 116, "include\\FlashAlg64",
     0},
    {"ProtectBlock", [](FlashAlg64& a) { return a.ProtectBlock(1); }, 124, "include\\FlashAlg64",
     0},
    {"Program(info)", [](FlashAlg64& a) { return int(a.Program(g_info)); }, 60,
     "include\\FlashAlg64", RESULT_ERROR},
    {"Verify(info)", [](FlashAlg64& a) { return int(a.Verify(g_info)); }, 74,
     "include\\FlashAlg64", RESULT_ERROR},
    {"VerifySecProt", [](FlashAlg64& a) { return int(a.VerifySecProt()); }, 90,
     "include\\FlashAlg64", RESULT_ERROR},
    {"Read(info)", [](FlashAlg64& a) { return int(a.Read(g_info)); }, 81, "include\\FlashAlg64",
     RESULT_ERROR},
    {"ReadSecProt", [](FlashAlg64& a) { return int(a.ReadSecProt()); }, 96,
     "include\\FlashAlg64", RESULT_ERROR},
};

DEVPARMS g_parms{};

TEST(FlashAlg64, EveryDefaultReportsNotSupportedWithItsFileAndLine) {
    sim::SimHost host;
    FlashAlg64 alg(&g_parms, nullptr, nullptr);
    // The host calls through the KXAlgorithm part it was handed.
    static_cast<KXAlgorithm&>(alg).ProgApiPtrSet(&host);
    for (const auto& s : kSlots) {
        SCOPED_TRACE(s.name);
        try {
            s.call(alg);
            ADD_FAILURE() << "no report";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.code, ERR_NOT_SUPPORTED);
            EXPECT_EQ(e.line, s.line);
            EXPECT_EQ(e.file, s.file);
            EXPECT_FALSE(e.has_msg);
        }
    }
    LM_Phapi::LMRegisterAPI(nullptr);
}

TEST(FlashAlg64, DefaultsReturnTheirResultWhenTheReportReturns) {
    FlashAlg64 alg(&g_parms, nullptr, nullptr);
    for (const auto& s : kSlots) EXPECT_EQ(s.call(alg), s.result) << s.name;
}

TEST(FlashAlg64, OnlyImagePagingIsSupportedAndOutIsCleared) {
    FlashAlg64 alg(&g_parms, nullptr, nullptr);
    AlgImagePaging& paging = alg;
    int dummy = 0;
    void* out = &dummy;
    EXPECT_TRUE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    out = &dummy;
    EXPECT_FALSE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E(1), &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(paging.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, nullptr));
}

TEST(FlashAlg64, The64BitDescriptionIsEmptyForThisDevice) {
    FlashAlg64 alg(&g_parms, nullptr, nullptr);
    Alg64& d = alg;
    EXPECT_EQ(d.GetDevSectorGroups(), nullptr);
    EXPECT_EQ(d.GetDevParms64(), nullptr);
}

TEST(FlashAlg64, TheHostHoldsTheKXAlgorithmPartNotTheWholeObject) {
    FlashAlg64 alg(&g_parms, nullptr, nullptr);
    auto* whole = reinterpret_cast<unsigned char*>(&alg);
    auto* paging = reinterpret_cast<unsigned char*>(static_cast<AlgImagePaging*>(&alg));
    auto* kx = reinterpret_cast<unsigned char*>(static_cast<KXAlgorithm*>(&alg));
    auto* a64 = reinterpret_cast<unsigned char*>(static_cast<Alg64*>(&alg));
    EXPECT_EQ(paging, whole);
    EXPECT_GT(kx, paging);
    EXPECT_GT(a64, kx);
    EXPECT_EQ(dynamic_cast<FlashAlg64*>(static_cast<KXAlgorithm*>(&alg)), &alg);
}

}  // namespace
