// nandprog schemes, run as a user runs it, in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// One line a scheme in registration order: the ID in two hex digits, the
// name, the file; schemes that share a name each with its class.
TEST(NandprogSchemes, ListsTheRegistryOneSchemeALine) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
    int code = -1;
    const std::string out = RunSchemes("", &code);
    EXPECT_EQ(code, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), size_t(BadBlockMgr::iNumBBQEntries));
    ASSERT_EQ(lines.size(), 92u);
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* id = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_ID, &id));
        char want[8];
        std::snprintf(want, sizeof want, "0x%02X  ", unsigned(uintptr_t(id)));
        EXPECT_EQ(lines[size_t(i)].rfind(want, 0), 0u) << lines[size_t(i)];
    }
    EXPECT_EQ(lines[0].rfind("0x00  None ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("0x01  Skip Bad Blocks ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find("(class"), std::string::npos) << lines[1];
    // The three of one name, told apart by their classes.
    const std::vector<std::string> shared = {
        "Skip with Partition style            ..\\BBMgr_SkipMPF  (class BBMgr_SkipMPF)",
        "Skip with Partition style            ..\\BBMgr_SkipMPF_OMAP  (class BBMgr_SkipMPF_OMAP)",
        "Skip with Partition style            ..\\BBMgr_SkipMPF_No_OMAP  (class "
        "BBMgr_SkipMPF_No_OMAP)",
        "Quillarno2                           ..\\BBMgr_Quillarno2_1_27  (class "
        "BBMgr_Quillarno2_1)",
    };
    for (const auto& l : shared)
        EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
    RunSchemes(" extra", &code);
    EXPECT_EQ(code, 2);
}

}  // namespace
