// nandprog devices, run as a user runs it, in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/devices_dir.h"
#include "support/nandprog_run.h"

namespace {

namespace fs = std::filesystem;

// Args go after the word devices, so an empty string runs the command with no subcommand at all.
test::ToolResult Nandprog(const std::string& args) { return test::RunNandprog("devices " + args); }

// Gives each test a temporary directory of its own, in which D() names a devices directory that
// SetUp does not make. A test either lets create make it or makes it itself.
struct Devices : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/nandprog_devices_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped or failed, and dir is then still empty.
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string D() { return dir.string() + "/devs"; }
    // The devices directory D() as a board of `blocks`-block devices.
    std::unique_ptr<sim::Board> Open(uint32_t blocks) {
        sim::BoardConfig cfg;
        cfg.blocks = blocks;
        cfg.devices_dir = D();
        return std::make_unique<sim::Board>(cfg);
    }
};

TEST_F(Devices, CreateMarksTheListedAndRandomBlocksAndShowListsThem) {
    auto r =
        Nandprog("create " + D() + " --blocks 16 --bad 1:3,7 --bad 2,4:0x5 --random 2 --seed 9");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto board = Open(16);
    // Socket s is device 4 - s: socket 1 is device 3, and the list 2,4 with block 0x5 lands on
    // devices 2 and 0.
    EXPECT_TRUE(board->device(3).MarkedBad(3));
    EXPECT_TRUE(board->device(3).MarkedBad(7));
    EXPECT_TRUE(board->device(2).MarkedBad(5));
    EXPECT_TRUE(board->device(0).MarkedBad(5));
    // Block 0 was not listed, and the random choice must not take it on any socket.
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(board->device(n).MarkedBad(0)) << n;
    r = Nandprog("show " + D() + " --blocks 16");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("socket 1: "), std::string::npos);
    EXPECT_NE(r.out.find(" 3 "), std::string::npos) << r.out;
    // The same seed gives the same devices.
    ASSERT_EQ(Nandprog("create " + dir.string() +
                       "/again --blocks 16 --bad 1:3,7 --bad 2,4:0x5 --random 2 --seed 9")
                  .exit_code,
              0);
    // The two directories have different names, so equal output also means that show does not
    // print the path.
    EXPECT_EQ(Nandprog("show " + dir.string() + "/again --blocks 16").out, r.out);
}

// The three ways a factory-bad block comes: spare word 0 of page 0 zeroed
// (the default), the spare area of every page zeroed, or pages 0 and 1
// zeroed whole; nothing else of the device changes.
TEST_F(Devices, BadBlocksCanBeMarkedTheWaysFactoryBadBlocksCome) {
    auto r = Nandprog("create " + D() + " --blocks 8 --bad 1:2 --bad 2:2:spare --bad 3:2:pages");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto board = Open(8);
    struct Case {
        const char* name;
        int dut;
        bool (*zeroed)(uint32_t page, uint32_t word);
    };
    // All three cases mark block 2, on sockets 1, 2 and 3, which are devices 3, 2 and 1. A page is
    // 1056 words: 0 to 1023 are the main area, and 1024 is spare word 0.
    const Case cases[] = {
        {"word 0 (default)", 3, [](uint32_t p, uint32_t w) { return p == 0 && w == 1024; }},
        {"spare", 2, [](uint32_t, uint32_t w) { return w >= 1024; }},
        {"pages", 1, [](uint32_t p, uint32_t) { return p < 2; }},
    };
    for (const auto& c : cases) {
        const auto& d = board->device(c.dut);
        EXPECT_TRUE(d.MarkedBad(2)) << c.name;
        for (uint32_t p = 0; p < 64; ++p) {
            const auto words = d.RawPage(2, p);
            for (uint32_t w = 0; w < words.size(); ++w) {
                // Words outside the mark must still be erased, 0xFFFF. ASSERT stops at the first
                // wrong word, where EXPECT could report up to 64 * 1056 of them.
                ASSERT_EQ(words[w], c.zeroed(p, w) ? 0x0000 : 0xFFFF)
                    << c.name << " page " << p << " word " << w;
            }
        }
        for (uint32_t b = 0; b < 8; ++b) {
            EXPECT_EQ(d.MarkedBad(b), b == 2) << c.name << " block " << b;
        }
    }
    // A directory name not used before, so the refusal can only be about the mark style.
    r = Nandprog("create " + dir.string() + "/x --blocks 8 --bad 1:2:bogus");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("'bogus' is not word0, spare or pages"), std::string::npos) << r.out;
}

// A devices directory a job holds is not made over.
TEST_F(Devices, CreateRefusesADirectoryInUse) {
    fs::create_directory(D());
    // flock belongs to the open file description, so the lock lasts until this descriptor is
    // closed, and it conflicts with the one nandprog opens for itself.
    const int fd = ::open(D().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a running job holds it
    auto r = Nandprog("create " + D() + " --blocks 4 --bad 1:2");
    ::close(fd);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("devices directory " + D() + " is in use by another job"),
              std::string::npos)
        << r.out;
    // The refusal has to come before any socket file is written.
    EXPECT_TRUE(fs::is_empty(D()));
    // The same command succeeds once the lock is gone, so the lock was the only obstacle; an
    // existing empty directory is accepted.
    EXPECT_EQ(Nandprog("create " + D() + " --blocks 4 --bad 1:2").exit_code, 0);
}

// A leading zero is a decimal digit, as everywhere in the tool: 010 is
// block 10, and 08 a block too.
TEST_F(Devices, NumbersWithALeadingZeroAreDecimal) {
    // Read as octal, 010 would be block 8 and 08 would not be a number, so the pair tells the two
    // readings apart.
    auto r = Nandprog("create " + D() + " --blocks 16 --bad 1:010,08");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto board = Open(16);
    EXPECT_TRUE(board->device(3).MarkedBad(10));
    EXPECT_TRUE(board->device(3).MarkedBad(8));
    for (uint32_t b = 0; b < 16; ++b)
        EXPECT_EQ(board->device(3).MarkedBad(b), b == 8 || b == 10) << b;
}

// A device written through the bus, saved, and dumped by another process.
TEST_F(Devices, SavedDeviceReadsBackBitForBitInANewProcess) {
    std::vector<uint16_t> page(1056);
    // The multiplier is odd, so all 1056 words differ (word 0 is 0xC35A, word 1 is 0xD00D) and a
    // shifted or swapped word shows up in the dump.
    for (uint32_t i = 0; i < 1056; ++i) page[i] = uint16_t(0xC35A ^ (i * 0x1357));
    {
        fs::create_directory(D());
        auto board = Open(16);
        auto& d = board->device(1);  // socket 3
        // These are pin levels: CE low selects the chip, and WP high allows programming.
        d.SetPower(true), d.SetCE(false), d.SetWP(true);
        // The bus row address counts pages through the whole device at 64 a block: 64 * 9 + 17 =
        // 593 = 0x251, sent below as 0x51, 0x02, 0x00 after two zero column bytes.
        const uint32_t row = 64 * 9 + 17;
        // The first two arguments mark the cycle as command or address; with both false it carries
        // data. 0x80 opens a page program.
        d.WriteCycle(true, false, 0x80);
        for (uint32_t b : {0u, 0u, row & 0xFF, row >> 8, 0u})
            d.WriteCycle(false, true, uint16_t(b));
        for (uint16_t w : page) d.WriteCycle(false, false, w);
        // 0x10 starts the programming; until then the data is only in the page register.
        d.WriteCycle(true, false, 0x10);
        board->Save();
    }
    auto r = Nandprog("dump " + D() + " --blocks 16 --socket 3 --block 9 --page 17");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The printed address is not the bus row: the block sits above the low 12 bits, so block 9
    // page 17 is 0x9000 + 0x11.
    std::string want = "socket 3 block 9 page 17 (device address 0x9011)\n";
    // 16 words a line make 64 main lines and 2 spare ones, and the offset runs on into the spare
    // area, at 0400 and 0410.
    for (uint32_t i = 0; i < 1056; i += 16) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %04X:", i < 1024 ? "main " : "spare", i);
        want += line;
        for (uint32_t k = i; k < i + 16; ++k) {
            std::snprintf(line, sizeof line, " %04X", page[k]);
            want += line;
        }
        want += "\n";
    }
    EXPECT_EQ(r.out, want);
}

TEST_F(Devices, BadInputExits2WithOneLineNamingTheProblem) {
    // Makes the directory that the cases for an existing one, show and dump need; the create cases
    // with other faults name D() + "2" so that they do not stop at "already exists".
    ASSERT_EQ(Nandprog("create " + D() + " --blocks 16").exit_code, 0);
    struct Case {
        std::string args, says;
    } cases[] = {
        {"create " + D() + " --blocks 16", "already exists"},
        {"create " + D() + "2 --blocks 16 --bad 1:16", "past the last block"},
        {"create " + D() + "2 --bad 5:1", "not 1 to 4"},
        {"create " + D() + "2 --bad 17", "SOCKETS:BLOCKS"},
        {"create " + D() + "2 --random x", "bad number"},
        {"create " + D() + "2 --random -1", "bad number"},
        {"create " + D() + "2 --blocks 16 --bad 1:0x", "is not a block number"},
        {"show " + D(), "truncated"},  // made with 16 blocks, read as 2048
        {"show " + D() + "/none", "does not exist"},
        {"dump " + D() + " --blocks 16 --socket 1 --block 16 --page 0", "past the last block"},
        {"dump " + D() + " --blocks 16 --socket 1 --block 1", "needs --socket, --block and --page"},
        {"frobnicate", "unknown subcommand"},
        {"show " + D() + " --colour", "unknown option"},
    };
    for (auto& c : cases) {
        auto r = Nandprog(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
        // One newline in all: the message is a single finished line, with no usage text after it.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // The refused commands, the repeated create among them, left the file at its 16-block size.
    EXPECT_EQ(fs::file_size(D() + "/socket1.nand"), sim::DeviceFileBytes(16));
    EXPECT_EQ(Nandprog("").exit_code, 2);
}

}  // namespace
