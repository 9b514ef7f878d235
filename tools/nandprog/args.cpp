#include "args.h"

#include <cstdio>

#include "job.h"

namespace nandprog {

namespace {

const OptionDef* Find(const std::vector<OptionDef>& defs, const std::string& name,
                      char short_name) {
    for (const auto& d : defs)
        if ((!name.empty() && name == d.name) || (short_name && short_name == d.short_name))
            return &d;
    return nullptr;
}

}  // namespace

std::string ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                      ParsedArgs& out) {
    out = ParsedArgs{};
    bool only_positional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (only_positional || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            out.items.emplace_back("", a);
            continue;
        }
        if (a == "--") {
            only_positional = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            out.help = true;
            continue;
        }
        const bool is_long = a[1] == '-';
        std::string name = is_long ? a.substr(2) : "", value;
        const size_t eq = name.find('=');
        const bool inline_value = is_long && eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (!is_long && a.size() != 2) return "unknown option '" + a + "'";
        const OptionDef* d = Find(defs, name, is_long ? 0 : a[1]);
        if (!d) return "unknown option '" + (is_long ? "--" + name : a) + "'";
        const std::string shown = std::string("--") + d->name;
        if (!d->value) {
            if (inline_value) return shown + " takes no value";
        } else if (!inline_value) {
            if (i + 1 >= args.size()) return shown + " needs a value (" + d->value + ")";
            value = args[++i];
        }
        out.items.emplace_back(d->name, value);
    }
    return "";
}

int PrintUsage(const char* usage) {
    std::fputs(usage, stdout);
    return 0;
}

int BadInput(const char* command, const std::string& problem) {
    std::fprintf(stderr, "nandprog %s: %s\n", command, OneLine(problem).c_str());
    return 2;
}

}  // namespace nandprog
