// Platform side of the RTOS stand-in: what a loader, a host or a test does
// with processes and the debug output beyond the calls the module makes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ose.h"

namespace ose {

// Thrown inside a process that is killed while it waits; it unwinds the
// process's thread and is caught at its root.
struct ProcessKilled {};

// Finds a process by name; 0 when there is none.
PROCESS hunt(const char* name);
// Ends a process: its waits raise ProcessKilled and its thread is joined.
void kill_proc(PROCESS pid);
// Kills and joins every process and drops queued signals.
void reset();
// Waits up to ms for a signal matching sel; null on time-out. For hosts and tests.
SIGNAL* receive_w_tmo(uint32_t ms, const SIGSELECT* sel);
uint32_t signal_size(SIGNAL* sig);
// True while a started process has not yet returned from its entry.
bool running(PROCESS pid);
// Live signal buffers, for leak checks.
size_t live_buffers();

// The debug output: every line goes to the sink (if set) and is kept.
void set_debug_sink(std::function<void(const std::string&)> sink);
std::vector<std::string> debug_lines();
void clear_debug();

}  // namespace ose
