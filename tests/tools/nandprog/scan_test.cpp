// nandprog scan, run as a user runs it, in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/nandprog_run.h"

namespace {

namespace fs = std::filesystem;

test::ToolResult Nandprog(const std::string& args) { return test::RunNandprog(args); }

struct Scan : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
        char tmpl[] = "/tmp/nandprog_scan_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        auto r = Nandprog("devices create " + D() + " --blocks 16 --bad 1:3,7 --bad 3:0x5");
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string D() { return dir.string() + "/devs"; }
    std::string Features(const std::string& text) {
        const std::string p = dir.string() + "/features.txt";
        std::ofstream(p) << text;
        return p;
    }
};

TEST_F(Scan, EverySocketPassesAndShowsItsBadBlocks) {
    auto r = Nandprog("scan --devices " + D() + " --blocks 16");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("socket 1: ID pass, PASS; bad blocks (2): 3, 7\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 2: ID pass, PASS; bad blocks (0)\n"), std::string::npos);
    EXPECT_NE(r.out.find("socket 3: ID pass, PASS; bad blocks (1): 5\n"), std::string::npos);
    EXPECT_NE(r.out.find("StdNand::IDCheckLoop: count = 256"), std::string::npos);
    EXPECT_NE(r.out.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos);
}

TEST_F(Scan, AcceleratedFpga) {
    auto r = Nandprog("scan --devices " + D() + " --blocks 16 --fpga 0xF110:5");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("socket 3: ID pass, PASS; bad blocks (1): 5\n"), std::string::npos)
        << r.out;
}

TEST_F(Scan, ASocketOverTheSchemesLimitFails) {
    const std::string f = Features("# one bad block allowed\nBB: max allowed = 1\n");
    auto r = Nandprog("scan --devices " + D() + " --blocks 16 --features " + f);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("socket 1: ID pass, FAIL READ"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("socket 3: ID pass, PASS"), std::string::npos) << r.out;
}

TEST_F(Scan, BadInput) {
    struct Case {
        const char* name;
        std::string args;
        const char* message;
    };
    const std::string bad_line = Features("Verify Level 25\n");
    const Case cases[] = {
        {"no devices directory", "scan", "--devices DIR is required"},
        {"missing directory", "scan --devices " + dir.string() + "/none", "does not exist"},
        {"unknown FPGA", "scan --devices " + D() + " --fpga 0x1234", "--fpga must be"},
        {"revision on a standard FPGA", "scan --devices " + D() + " --fpga 0x0010:3",
         "a revision goes with 0xF110 only"},
        {"unknown option", "scan --devices " + D() + " --fast", "unknown option '--fast'"},
        {"features line without '='",
         "scan --blocks 16 --devices " + D() + " --features " + bad_line,
         "line 1: no '=' in the line"},
        {"device files of another size", "scan --devices " + D(), "socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Nandprog(c.args);
        EXPECT_EQ(r.exit_code, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST_F(Scan, RefusedFeatureValueIsBadInputWithTheModulesText) {
    const std::string f = Features("Verify Level = 30\n");
    auto r = Nandprog("scan --devices " + D() + " --blocks 16 --features " + f);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("error 553 at stdnand line 1612: Unexpected setting for Verify Level"),
              std::string::npos)
        << r.out;
}

TEST_F(Scan, OldFpgaRevisionIsRefused) {
    auto r = Nandprog("scan --devices " + D() + " --blocks 16 --fpga 0xF110:2");
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("obsolete FPGA revision"), std::string::npos) << r.out;
}

}  // namespace
