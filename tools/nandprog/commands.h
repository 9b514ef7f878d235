#pragma once
#include <string>
#include <vector>

namespace nandprog {

// Each returns the process exit code: 0 success, 1 a socket or operation
// failed, 2 bad input.
int CmdInfo(const std::vector<std::string>& args);
int CmdSchemes(const std::vector<std::string>& args);
int CmdDevices(const std::vector<std::string>& args);
int CmdRun(const std::vector<std::string>& args);
int CmdScan(const std::vector<std::string>& args);

// Each command's usage, as --help prints it.
extern const char kInfoUsage[], kSchemesUsage[], kDevicesUsage[], kRunUsage[], kScanUsage[];

// nandprog with its arguments (those after the program's name).
int Main(const std::vector<std::string>& args);

}  // namespace nandprog
