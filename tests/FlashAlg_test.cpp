#include "include/FlashAlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LM_Phapi.h"
#include "host/sim_host.h"
#include "ose/ose_sim.h"

namespace {

struct Slot {
    const char* name;
    std::function<int(FlashAlg&)> call;
    uint16_t line;
    int result;  // what the default returns when the report comes back
};

const Slot kSlots[] = {
    {"PowerUp", [](FlashAlg& a) { a.PowerUp(); return 0; }, 28, 0},
    {"PowerDown", [](FlashAlg& a) { a.PowerDown(); return 0; }, 34, 0},
    {"IDCheck", [](FlashAlg& a) { return int(a.IDCheck()); }, 40, 0},
    {"BlankCheck", [](FlashAlg& a) { return int(a.BlankCheck()); }, 47, RESULT_ERROR},
    {"Erase", [](FlashAlg& a) { return int(a.Erase()); }, 54, RESULT_ERROR},
    {"Program", [](FlashAlg& a) { return int(a.Program()); }, 61, RESULT_ERROR},
    {"Protect", [](FlashAlg& a) { return int(a.Protect()); }, 68, RESULT_ERROR},
    {"Verify", [](FlashAlg& a) { return int(a.Verify()); }, 75, RESULT_ERROR},
    {"Read", [](FlashAlg& a) { return int(a.Read()); }, 82, RESULT_ERROR},
    {"Function1", [](FlashAlg& a) { return a.Function1(nullptr, 1); }, 115, 0},
    {"Function2", [](FlashAlg& a) { return a.Function2(nullptr, 1); }, 124, 0},
    {"Function3", [](FlashAlg& a) { return a.Function3(nullptr, 1); }, 133, 0},
    {"Op1", [](FlashAlg& a) { return a.Op1(nullptr, 1); }, 142, 0},
    {"Op2", [](FlashAlg& a) { return a.Op2(nullptr, 1); }, 151, 0},
    {"Op3", [](FlashAlg& a) { return a.Op3(nullptr, 1); }, 160, 0},
    {"EraseBlock", [](FlashAlg& a) { return a.EraseBlock(3); }, 90, 0},
    {"ProgramBlock", [](FlashAlg& a) { return a.ProgramBlock(3); }, 98, 0},
    {"ProtectBlock", [](FlashAlg& a) { return a.ProtectBlock(3); }, 106, 0},
};

DEVPARMS g_parms = [] {
    DEVPARMS p{};
    p.num_sectors = 2078;
    return p;
}();
DEVSECTORS g_sectors[2] = {};

TEST(FlashAlg, EveryDefaultReportsNotSupportedWithItsLine) {
    sim::SimHost host;
    FlashAlg alg(&g_parms, nullptr, g_sectors);
    alg.ProgApiPtrSet(&host);
    for (const auto& s : kSlots) {
        SCOPED_TRACE(s.name);
        try {
            s.call(alg);
            ADD_FAILURE() << "no report";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.code, ERR_NOT_SUPPORTED);
            EXPECT_EQ(e.line, s.line);
            EXPECT_EQ(e.file, "include\\FlashAlg");
            EXPECT_FALSE(e.has_msg);
        }
    }
    EXPECT_EQ(host.Exceptions().size(), std::size(kSlots));
    LM_Phapi::LMRegisterAPI(nullptr);
}

TEST(FlashAlg, DefaultsReturnTheirResultWhenTheReportReturns) {
    // With no host the report goes to the debug output and comes back.
    FlashAlg alg(&g_parms, nullptr, g_sectors);
    for (const auto& s : kSlots) {
        ose::clear_debug();
        EXPECT_EQ(s.call(alg), s.result) << s.name;
        EXPECT_EQ(ose::debug_lines(),
                  std::vector<std::string>{"Error at include\\FlashAlg line " +
                                           std::to_string(s.line) + "\n"})
            << s.name;
    }
}

TEST(FlashAlg, TypesSectorsAndTheHostPointer) {
    sim::SimHost host;
    FlashAlg alg(&g_parms, nullptr, g_sectors);
    EXPECT_EQ(alg.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(alg.GetDevSectors(), g_sectors);
    EXPECT_EQ(alg.GetNumSectors(), 2078u);
    alg.ProgApiPtrSet(&host);
    EXPECT_EQ(alg.m_flash_api, &host);
    EXPECT_EQ(alg.m_prog_api, &host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    LM_Phapi::LMRegisterAPI(nullptr);
}

}  // namespace
