// One command-line grammar for every nandprog command: "--name value" and
// "--name=value" for an option that takes a value, "--name" for one that
// takes none, "-x" for the few with a short name, "-h" and "--help"
// everywhere, "--" before arguments that start with a dash; anything else
// is a positional argument. An option means the same in every command that
// takes it.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace nandprog {

struct OptionDef {
    const char* name;   // the long name, without the dashes
    char short_name;    // 0: none
    const char* value;  // the value's name in the usage ("FILE"); nullptr: a flag
};

struct ParsedArgs {
    // Options and positional arguments in the order given: (name, value),
    // a flag's value "", a positional argument's name "".
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> positional;  // the positional arguments alone
    bool help = false;
};

// "" or the problem in one line.
std::string ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                      ParsedArgs& out);

// A command: its name, its usage (printed by --help, -h and `nandprog help
// NAME`), and what runs it.
struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};
const std::vector<Command>& Commands();

// The usage on standard output, exit status 0.
int PrintUsage(const char* usage);
// "nandprog CMD: problem" on standard error, exit status 2 (bad input).
int BadInput(const char* command, const std::string& problem);

}  // namespace nandprog
