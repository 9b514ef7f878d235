// Runs nandprog as a user would, through the target's emulator on a cross build.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

#ifndef NANDPROG_EMULATOR
#define NANDPROG_EMULATOR ""
#endif

namespace test {

struct ToolResult {
    int exit_code = -1;
    std::string out;  // standard output and standard error together
};

inline ToolResult RunNandprog(const std::string& args) {
    std::string cmd = std::string(NANDPROG_EMULATOR) + " '" + NANDPROG_PATH + "' " + args + " 2>&1";
    ToolResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace test
