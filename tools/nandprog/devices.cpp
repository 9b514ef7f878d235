#include <cstdio>

#include "commands.h"

namespace nandprog {

int CmdDevices(const std::vector<std::string>&) {
    std::fprintf(stderr, "nandprog devices: not available in this build\n");
    return 2;
}

}  // namespace nandprog
