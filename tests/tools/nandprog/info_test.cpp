/*
 * Runs nandprog info in a process of its own and checks its exit code and text, both for the plain
 * command and for one with a stray argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/nandprog_run.h"

namespace {

TEST(NandprogInfo, ShowsIdentityDeviceAndHandshake) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    auto r = test::RunNandprog("info");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Each text is looked for separately, so the order of the lines is free, but the column
    // spacing inside a text has to match exactly.
    for (const char* want :
         {"identity         9A07E64B", "OS=OSE 4.3.1", "Encryption=1",
          "Signature=", "handshake:        algorithm type 5", "device code      2068",
          "IDs              manufacturer 0x2C, device 0xCA",
          "size             0x08407BC0 bus words", "sectors          2078",
          "unload:           algorithm destroyed"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(NandprogInfo, RefusesArguments) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    auto r = test::RunNandprog("info extra");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("unexpected argument 'extra'"), std::string::npos) << r.out;
}

}  // namespace
