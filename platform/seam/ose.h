// The RTOS calls the module makes, in the style of the real-time OS it runs on.
// Processes are threads here; every signal buffer starts with its number.
#pragma once
#include <cstdint>

namespace ose {

using SIGSELECT = uint32_t;
using PROCESS = uint32_t;
using OSPRIORITY = int;
using OSADDRESS = uint32_t;
using OSENTRYPOINT = void (*)();

struct SIGNAL {
    SIGSELECT sig_no;
};

PROCESS create_process(const char* name, OSENTRYPOINT entry, OSPRIORITY priority,
                       OSADDRESS stack_size);
void start(PROCESS pid);
PROCESS current_process();
// Stops a process. A process that stops itself does not come back.
void stop(PROCESS pid);

SIGNAL* alloc(uint32_t size, SIGSELECT sig_no);
void send(SIGNAL** sig, PROCESS to);
// sel[0] = count followed by that many signal numbers; {0} takes any signal.
// Signals that do not match stay queued in their order.
SIGNAL* receive(const SIGSELECT* sel);
PROCESS sender(SIGNAL** sig);
// The size the signal was allocated with.
uint32_t sigsize(SIGNAL** sig);
void free_buf(SIGNAL** sig);

void delay(uint32_t ms);
// Microsecond system clock, 32 bits, wrapping.
uint32_t system_clock_us();

void dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ose
