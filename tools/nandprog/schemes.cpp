#include <cstdio>

#include "BadBlockMgr.h"
#include "commands.h"

namespace nandprog {

// The registry as the module lists it, one scheme a line; nothing else of the
// module is started.
int CmdSchemes(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: nandprog schemes\n");
        return 2;
    }
    char line[512];
    int failed = 0;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        if (!BadBlockMgr::BBSchemeListLine(i, line, sizeof line)) ++failed;
        std::fputs(line, stdout);
    }
    return failed ? 1 : 0;
}

}  // namespace nandprog
