// nandprog: the command-line host. It plays the programmer firmware's part
// for a user: loads the module, does the handshake and runs jobs on simulated
// devices.
#include <csignal>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    // A file-size limit makes a write fail (and the job say which file)
    // rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return nandprog::Main(std::vector<std::string>(argv + 1, argv + argc));
}
