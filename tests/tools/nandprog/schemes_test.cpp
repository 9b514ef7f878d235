// nandprog schemes, run as a user runs it, in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "BadBlockMgr.h"

namespace {

std::string RunSchemes(const std::string& args, int* code) {
    const std::string cmd = std::string(NANDPROG_PATH) + " schemes" + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TEST(NandprogSchemes, ListsTheRegistryOneSchemeALine) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
    std::string expected;
    char line[512];
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        BadBlockMgr::BBSchemeListLine(i, line, sizeof line);
        expected += line;
    }
    int code = -1;
    const std::string out = RunSchemes("", &code);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 92);
    EXPECT_EQ(expected.rfind("    None                          \tID=0x 0  FileName=", 0), 0u);
    RunSchemes(" extra", &code);
    EXPECT_EQ(code, 2);
}

}  // namespace
