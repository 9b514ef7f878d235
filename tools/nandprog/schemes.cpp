// nandprog schemes: the registry, one scheme a line, in registration order;
// nothing else of the module is started.
#include <cstdio>
#include <map>
#include <string>

#include "BadBlockMgr.h"
#include "args.h"
#include "commands.h"

namespace nandprog {

const char kSchemesUsage[] =
    "usage: nandprog schemes\n"
    "\n"
    "  Lists the registered bad-block schemes in registration order: the ID\n"
    "  (the feature \"Bad block handling type\"), the name and the source file;\n"
    "  where schemes share a name, each with its class.\n";

namespace {

struct Entry {
    uint32_t id = 0;
    std::string name, file;
};

bool Query(int i, Entry& e) {
    const BadBlockMgr::BB_QUERY_FUNC q = BadBlockMgr::BBQ_Ptrs[i];
    void *name = nullptr, *id = nullptr, *file = nullptr;
    if (!q || !q(BadBlockMgr::BB_QUERY_NAME, &name) || !q(BadBlockMgr::BB_QUERY_ID, &id) ||
        !q(BadBlockMgr::BB_QUERY_FILE, &file) || !name || !file)
        return false;
    e.id = uint32_t(uintptr_t(id));
    e.name = static_cast<const char*>(name);
    e.file = static_cast<const char*>(file);
    return true;
}

}  // namespace

int CmdSchemes(const std::vector<std::string>& args) {
    ParsedArgs p;
    if (auto err = ParseArgs(args, {}, p); !err.empty()) return BadInput("schemes", err);
    if (p.help) return PrintUsage(kSchemesUsage);
    if (!p.positional.empty())
        return BadInput("schemes", "unexpected argument '" + p.positional[0] + "'");
    std::vector<Entry> entries(size_t(BadBlockMgr::iNumBBQEntries));
    std::map<std::string, int> named;
    int failed = 0;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        if (Query(i, entries[size_t(i)]))
            ++named[entries[size_t(i)].name];
        else
            ++failed;
    }
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        const Entry& e = entries[size_t(i)];
        if (e.name.empty()) {
            std::printf("(entry %d cannot be queried)\n", i);
            continue;
        }
        std::string line;
        char head[96];
        std::snprintf(head, sizeof head, "0x%02X  %-36s %s", unsigned(e.id), e.name.c_str(),
                      e.file.c_str());
        line = head;
        if (named[e.name] > 1) line += "  (class " + BadBlockMgr::BBSchemeClass(i) + ")";
        std::printf("%s\n", line.c_str());
    }
    return failed ? 1 : 0;
}

}  // namespace nandprog
