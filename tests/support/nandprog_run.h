// Runs nandprog as a user would (on a cross build NANDPROG_PATH is a wrapper
// that runs it under the target's emulator).
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct ToolResult {
    int exit_code = -1;
    std::string out;  // standard output and standard error together
};

inline ToolResult RunNandprog(const std::string& args) {
    std::string cmd = std::string("'") + NANDPROG_PATH + "' " + args + " 2>&1";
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

// The lines of a tool's output.
inline std::vector<std::string> OutputLines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace test
