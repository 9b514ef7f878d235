#include <cstdio>

#include "commands.h"

namespace nandprog {

int CmdSchemes(const std::vector<std::string>&) {
    std::fprintf(stderr, "nandprog schemes: not available in this build\n");
    return 2;
}

}  // namespace nandprog
