#include <cstdio>

#include "commands.h"

namespace nandprog {

int CmdRun(const std::vector<std::string>&) {
    std::fprintf(stderr, "nandprog run: not available in this build\n");
    return 2;
}

}  // namespace nandprog
