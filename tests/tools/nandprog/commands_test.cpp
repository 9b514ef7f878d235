// nandprog's commands in this process (nandprog::Main, what main() runs):
// one grammar for all of them.
#include "commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "args.h"
#include "sim/seeded_image.h"
#include "support/nandprog_run.h"

namespace {

namespace fs = std::filesystem;

struct Output {
    int code;
    std::string out, err;
};

// nandprog with the arguments of one command line (split at blanks).
Output Nandprog(const std::string& line) {
    std::vector<std::string> args;
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) args.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = nandprog::Main(args);
    std::fflush(stdout);
    Output o{code, "", ""};
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

const char* UsageOf(const std::string& command) {
    for (const auto& c : nandprog::Commands())
        if (command == c.name) return c.usage;
    return nullptr;
}

// A directory of the test's own, and in it (made once: its files are
// synced to the disk) a devices directory of small devices, which no test
// changes, so that a scan is quick.
class Commands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/nandprog_commands_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        s_devs = std::string(tmpl) + "/devs";
        ASSERT_EQ(Nandprog("devices create " + s_devs + " --blocks 8 --bad 2:3").code, 0);
    }
    static void TearDownTestSuite() { fs::remove_all(fs::path(s_devs).parent_path()); }
    void SetUp() override {
        ASSERT_FALSE(s_devs.empty());
        char tmpl[] = "/tmp/nandprog_commands_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    static std::string Devs() { return s_devs; }
    static std::string s_devs;
    fs::path dir;
};
std::string Commands::s_devs;

// Every command: -h, --help and `nandprog help CMD` print its usage (exit 0);
// an unknown option is one line and exit 2; an option's value may follow an
// '=' or stand as the next argument.
TEST_F(Commands, EveryCommandTakesHelpAndOneGrammar) {
    struct Case {
        const char* command;
        std::string with_equals, with_space;  // the same options both ways
    };
    const std::string d = Devs();
    const Case cases[] = {
        {"run", "--ops=power-up,power-down --seed=3", "--ops power-up,power-down --seed 3"},
        {"scan", "--devices=" + d + " --blocks=8", "--devices " + d + " --blocks 8"},
        {"devices", "show --devices=" + d + " --blocks=8", "show " + d + " --blocks 8"},
        {"schemes", "", ""},
        {"info", "", ""},
        {"help", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string usage = UsageOf(c.command);
        for (const std::string& help :
             {std::string(c.command) + " --help", std::string(c.command) + " -h",
              "help " + std::string(c.command),
              std::string(c.command) + " " + c.with_space + " -h"}) {
            SCOPED_TRACE(help);
            const Output o = Nandprog(help);
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.out, usage);
            EXPECT_EQ(o.err, "");
        }
        const Output bad = Nandprog(std::string(c.command) + " --bogus");
        EXPECT_EQ(bad.code, 2);
        EXPECT_EQ(bad.err, "nandprog " + std::string(c.command) + ": unknown option '--bogus'\n");
        if (c.with_equals.empty()) continue;
        const Output eq = Nandprog(std::string(c.command) + " " + c.with_equals);
        const Output sp = Nandprog(std::string(c.command) + " " + c.with_space);
        EXPECT_EQ(eq.code, 0) << eq.out << eq.err;
        EXPECT_EQ(eq.code, sp.code);
        EXPECT_EQ(eq.err, sp.err);
    }
    EXPECT_EQ(Nandprog("--version").out.rfind("nandprog 1.0, module 9A07E64B\n", 0), 0u);
    EXPECT_EQ(Nandprog("help bogus").code, 2);
    EXPECT_EQ(Nandprog("bogus").code, 2);
}

// One option means one thing: --blocks is 2 to 2048 wherever it is taken.
TEST_F(Commands, AnOptionIsCheckedAlikeInEveryCommand) {
    const std::string d = Devs();
    for (const std::string& line :
         {"scan --devices " + d + " --blocks 1", "devices show " + d + " --blocks 1",
          "devices create " + (dir / "other").string() + " --blocks 1"}) {
        SCOPED_TRACE(line);
        const Output o = Nandprog(line);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("--blocks must be a number from 2 to 2048, not '1'"),
                  std::string::npos)
            << o.err;
    }
    for (const char* line : {"run --ops", "scan --devices", "devices show --blocks"}) {
        SCOPED_TRACE(line);
        const Output o = Nandprog(line);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("needs a value"), std::string::npos) << o.err;
    }
    EXPECT_NE(Nandprog("devices create " + d + " --force=1").err.find("--force takes no value"),
              std::string::npos);
}

void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A scan is a job: the features are checked as run checks them, and the
// device files are written only when the scan changed a device.
TEST_F(Commands, AScanChecksItsFeaturesAsRunDoesAndWritesNothingItDidNotChange) {
    Write(dir / "mis.features", "Bad block handling type = 1\nBB: max alowed = 4\n");
    const std::string warning =
        ": warning: feature \"BB: max alowed\" (line 2) was never asked for by the module; the "
        "closest name it asked for is \"BB: max allowed\"\n";
    const auto before = fs::last_write_time(fs::path(Devs()) / "socket2.nand");
    const Output scan = Nandprog("scan --devices " + Devs() + " --blocks 8 --features " +
                                 (dir / "mis.features").string());
    EXPECT_EQ(scan.code, 0) << scan.err;
    EXPECT_NE(scan.out.find("  socket 2: ID pass, PASS; bad blocks (1): 3\n"), std::string::npos)
        << scan.out;
    EXPECT_NE(scan.out.find("devices: unchanged; no device file written\n"), std::string::npos)
        << scan.out;
    EXPECT_NE(scan.err.find("nandprog scan" + warning), std::string::npos) << scan.err;
    EXPECT_EQ(fs::last_write_time(fs::path(Devs()) / "socket2.nand"), before);
    const Output run =
        Nandprog("run --ops power-up,power-down --features " + (dir / "mis.features").string());
    EXPECT_NE(run.err.find("nandprog run" + warning), std::string::npos) << run.err;

    // An empty devices directory stays empty.
    fs::create_directory(dir / "empty");
    const Output fresh = Nandprog("scan --devices " + (dir / "empty").string());
    EXPECT_EQ(fresh.code, 0) << fresh.err;
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    // A feature given as the wrong kind, as run refuses it.
    Write(dir / "text.features", "Bad block handling type = 1\nBB: max allowed = \"four\"\n");
    const Output kind = Nandprog("scan --devices " + Devs() + " --blocks 8 --features " +
                                 (dir / "text.features").string());
    EXPECT_EQ(kind.code, 2);
    EXPECT_NE(kind.err.find("is given as a text, but the module reads it as a number"),
              std::string::npos)
        << kind.err;
}

// A refusal names a misspelt feature of the file only when the module
// stopped for the feature that name is closest to.
TEST_F(Commands, ARefusalNamesAMisspeltFeatureOnlyForTheFeatureTheModuleMissed) {
    Write(dir / "f.features",
          "Bad block handling type = 1\nBB: max alowed = 4\nVerify Level = 30\n");
    const Output o = Nandprog("run --features " + (dir / "f.features").string());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("error 553 at stdnand line 1612: Unexpected setting for Verify Level\n"),
              std::string::npos)
        << o.err;
}

// -v shows every feature the module asks for, with what it got: all 48
// partition features of the QMP scheme, given or not.
TEST_F(Commands, TheLogNamesEveryFeatureTheModuleAsksFor) {
    const fs::path f = fs::path(NANDALG_EXAMPLES_DIR) / "qmp-three-partitions.features";
    // Seed 7: devices whose bad blocks the three partitions' room takes.
    const Output o = Nandprog("run -v --seed 7 --ops power-up,power-down --features " + f.string());
    EXPECT_EQ(o.code, 0) << o.err;
    for (int p = 1; p <= 16; ++p)
        for (const char* what : {"Start", "End", "Length"}) {
            const std::string name = "QMP Partition " + std::to_string(p) + " " + what;
            EXPECT_NE(o.out.find("host: the module asked for feature \"" + name + "\": "),
                      std::string::npos)
                << name;
        }
    EXPECT_NE(o.out.find("host: the module asked for feature \"QMP Partition 2 End\": 30\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("host: the module asked for feature \"QMP Partition 4 Start\": "
                         "4294967295\n"),
              std::string::npos);
    // A feature the file does not give is named too.
    EXPECT_NE(o.out.find("host: the module asked for feature \"Verify Level\": not set\n"),
              std::string::npos);
}

// A failed socket's operation, address and reason stand under the table.
TEST_F(Commands, AFailedSocketsReasonStandsUnderTheTable) {
    Write(dir / "one.features", "Bad block handling type = 1\nBB: max allowed = 2\n");
    // The default job's sockets 2 and 3 have three factory bad blocks each.
    const Output o =
        Nandprog("run --ops power-up,power-down --features " + (dir / "one.features").string());
    EXPECT_EQ(o.code, 1);
    const size_t table = o.out.find("4       ");
    const size_t line = o.out.find(
        "socket 2 failed in power-up at device address 0x0: To many bad blocks on Skt2, need:4 "
        "blocks\n");
    EXPECT_NE(line, std::string::npos) << o.out;
    EXPECT_LT(table, line) << o.out;
    EXPECT_NE(o.err.find("sockets failed (sockets 2, 3)\n"), std::string::npos) << o.err;
}

// Outputs: never a device file of a devices directory; the temporary a
// killed job left beside an output goes with the next job that writes it.
TEST_F(Commands, OutputsNeverNameADeviceFileAndLeftoverTemporariesGo) {
    const Output other = Nandprog("run --read-socket 1 --read-to " + Devs() + "/socket1.nand");
    EXPECT_EQ(other.code, 2);
    EXPECT_NE(other.err.find("it names a device file of a devices directory"), std::string::npos)
        << other.err;

    // What a job killed while it wrote the read-back left: nobody holds it.
    const fs::path stale = dir / "rb.bin.tmp-Ab12Cd";
    Write(stale, "half a read-back");
    const fs::path foreign = dir / "rb.bin.tmp-keep";  // not one of ours: stays
    Write(foreign, "x");
    const Output r = Nandprog("run --read-socket 1 --read-to " + (dir / "rb.bin").string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(dir / "rb.bin"));

    // A socket file that is a symbolic link is refused as input.
    fs::create_directory(dir / "linked");
    fs::create_symlink(fs::path(Devs()) / "socket2.nand", dir / "linked" / "socket2.nand");
    const Output link = Nandprog("scan --blocks 8 --devices " + (dir / "linked").string());
    EXPECT_EQ(link.code, 2);
    EXPECT_NE(link.err.find("is a symbolic link"), std::string::npos) << link.err;
}

// An image that is not whole pages of 1024 + 32 words is refused, naming
// the page format and the size it would need.
TEST_F(Commands, AnImageOfPartPagesIsRefused) {
    Write(dir / "short.bin", std::string(1000, '\xff'));
    const Output o = Nandprog("run --image " + (dir / "short.bin").string());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("is 1000 bytes, not a whole number of pages: a page of this device's "
                         "image is 2112 bytes (1024 data then 32 spare words, each word upper "
                         "byte first), so the image would be 2112 bytes"),
              std::string::npos)
        << o.err;

    // A data-only image (2048-byte pages, as raw dump tools take by default):
    // refused for its size, or, when its length happens to be whole pages of
    // this device, by the mark check of its page 0, each naming the format.
    Write(dir / "data4.bin", std::string(4 * 2048, '\x5a'));
    const Output four = Nandprog("run --image " + (dir / "data4.bin").string());
    EXPECT_EQ(four.code, 2);
    EXPECT_NE(four.err.find("so the image would be 8448 bytes; an image of 2048-byte pages (data "
                            "only, no spare area) looks like this"),
              std::string::npos)
        << four.err;
    Write(dir / "data33.bin", std::string(33 * 2048, '\x5a'));
    const Output whole = Nandprog("run --image " + (dir / "data33.bin").string());
    EXPECT_EQ(whole.code, 2);
    EXPECT_NE(whole.err.find("Datafile has invalid bad block mark: blk=0, page=0"),
              std::string::npos)
        << whole.err;
    EXPECT_NE(whole.err.find("; an image of 2048-byte pages (data only, no spare area) looks like "
                             "this: an image for this device holds pages of 2112 bytes"),
              std::string::npos)
        << whole.err;
}

// Schemes that read the image when they start are scanned with one.
TEST_F(Commands, ASchemeThatReadsTheImageWhenItStartsIsScannedWithOne) {
    const std::vector<uint8_t> img = sim::SeededImage(6, 2);
    std::ofstream(dir / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    const std::pair<const char*, const char*> schemes[] = {
        {"KVQ NAND Training",
         "Bad block handling type = 0x94\nBB: max allowed = 2\nBad Block Table Size = 2\n"
         "Bit Mask Table Size = 1\n"},
        {"Brevant NAND", "Bad block handling type = 0xAE\nBB: max allowed = 2\n"},
    };
    for (const auto& [name, features] : schemes) {
        SCOPED_TRACE(name);
        Write(dir / "f.features", features);
        const Output o =
            Nandprog("scan --blocks 8 --devices " + Devs() + " --image " +
                     (dir / "image.bin").string() + " --features " + (dir / "f.features").string());
        EXPECT_EQ(o.code, 0) << o.out << o.err;
        EXPECT_NE(o.out.find(std::string("Bad blocking scheme = ") + name), std::string::npos);
        EXPECT_NE(o.out.find("  socket 2: ID pass, PASS; bad blocks (1): 3\n"), std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("  socket 1: ID pass, PASS; bad blocks (0)\n"), std::string::npos);
    }
}

}  // namespace
