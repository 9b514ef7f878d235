// nandprog run, as a user runs it: the binary in a process of its own on
// devices directories of the real device (2048 blocks), its output, its exit
// code and the device files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nand/nand_device.h"
#include "sim/devices_dir.h"
#include "sim/seeded_image.h"
#include "support/nandprog_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kPageBytes;

struct Result {
    int code = -1;
    std::string out;  // standard output and standard error together
};

Result Nandprog(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " '" + std::string(NANDPROG_PATH) + "' " + args + " 2>&1";
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<std::string> Lines(const std::string& s) { return test::OutputLines(s); }

// The table row of a socket, split into its columns.
std::vector<std::string> Row(const std::string& out, int socket) {
    for (const auto& l : Lines(out)) {
        std::istringstream in(l);
        std::vector<std::string> cols;
        for (std::string c; in >> c;) cols.push_back(c);
        if (cols.size() >= 5 && cols[0] == std::to_string(socket) &&
            (cols[1] == "PASS" || cols[1] == "FAIL"))
            return cols;
    }
    return {};
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An image of `bytes` bytes whose blocks keep the bad-block mark positions
// (spare word 0 of pages 0 and 1) erased, as an image for this device must.
std::string Image(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string img(bytes, '\0');
    for (auto& c : img) c = char(rng());
    for (size_t blk = 0; blk * kBlockBytes < bytes; ++blk)
        for (size_t p = 0; p < 2; ++p) {
            const size_t at = blk * kBlockBytes + p * kPageBytes + 2048;
            if (at + 1 < bytes) img[at] = img[at + 1] = char(0xFF);
        }
    return img;
}

// The device of a socket as the devices directory holds it.
std::unique_ptr<sim::nand::Device> Load(const fs::path& dir, int socket) {
    auto d = std::make_unique<sim::nand::Device>();
    d->AdoptArray(sim::LoadDeviceFile(sim::DeviceFilePath(dir.string(), 4 - socket), 2048));
    return d;
}

std::string PageOf(const sim::nand::Device& d, uint32_t block, uint32_t page) {
    std::string out;
    for (uint16_t w : d.RawPage(block, page)) {
        out.push_back(char(w >> 8));
        out.push_back(char(w));
    }
    return out;
}

// Logical block -> physical block of a socket under Skip: the (L+1)-th block
// that is not factory bad.
uint32_t SkipPlace(const std::set<uint32_t>& bad, uint32_t logical) {
    uint32_t seen = 0;
    for (uint32_t b = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen++ == logical) return b;
    }
}

// Every entry of a directory with what any write, rename or new file
// changes: name, size, inode, modification and change times.
std::string Fingerprint(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    std::ostringstream o;
    for (const auto& n : names) {
        struct stat st {};
        ::lstat((dir / n).c_str(), &st);
        o << n << ' ' << st.st_size << ' ' << st.st_ino << ' ' << st.st_mtim.tv_sec << '.'
          << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec << '\n';
    }
    return o.str();
}

// Folds every byte that `in` yields into h.
uint64_t Fold(std::istream& in, uint64_t h) {
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const size_t got = size_t(in.gcount());
        for (size_t i = 0; i + 8 <= got; i += 8) {
            uint64_t w;
            std::memcpy(&w, buf.data() + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
        for (size_t i = got & ~size_t(7); i < got; ++i)
            h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
    }
    return h;
}

// Every byte of every file of a directory, folded.
uint64_t ContentHash(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    uint64_t h = 1469598103934665603ull;
    for (const auto& n : names) {
        std::ifstream in(dir / n, std::ios::binary);
        h = Fold(in, h);
        for (char c : n) h = (h ^ uint8_t(c)) * 1099511628211ull;
    }
    return h;
}

class NandprogRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
        char tmpl[] = "/tmp/nandprog_run_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(NandprogRun, DefaultJobPassesOnFourSocketsQuietlyAndLeavesNoTemporaryDevices) {
    fs::create_directory(dir / "tmp");
    auto r = Nandprog("run", "TMPDIR='" + P("tmp") + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    for (int s = 1; s <= 4; ++s) {
        const auto row = Row(r.out, s);
        ASSERT_FALSE(row.empty()) << "socket " << s << "\n" << r.out;
        EXPECT_EQ(row[1], "PASS") << r.out;
        // The default devices come with a few factory bad blocks each.
        EXPECT_NE(row[4], "0:") << r.out;
        EXPECT_NE(row[4], "0") << r.out;
    }
    EXPECT_NE(r.out.find("scheme \"Skip Bad Blocks\""), std::string::npos) << r.out;
    // Every socket is read back and compared with the image.
    for (int s = 1; s <= 4; ++s)
        EXPECT_NE(r.out.find("socket " + std::to_string(s) + " read back: equal to the image"),
                  std::string::npos)
            << r.out;
    // Quiet: the table and a short summary, no event log.
    EXPECT_LE(Lines(r.out).size(), 11u) << r.out;
    EXPECT_EQ(r.out.find("Bad blocking scheme ="), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(NandprogRun, HelpNamesTheOptions) {
    auto r = Nandprog("run --help");
    EXPECT_EQ(r.code, 0) << r.out;
    for (const char* opt : {"--job", "--features", "--image", "--devices", "--fpga", "--ops",
                            "--read-socket", "--read-to", "--seed", "--log", "-v"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

// An image programmed through the chosen scheme reads back equal to the file,
// placed around each socket's factory bad blocks; a second job on the same
// directory (the other FPGA, another image) erases and reprograms it.
TEST_F(NandprogRun, ImageProgrammedThroughTheSchemeReadsBackEqualOnBothFpgas) {
    const std::set<uint32_t> bad[5] = {{}, {1}, {}, {0x2, 4}, {}};  // by socket
    auto c = Nandprog("devices create " + P("devs") + " --bad 1:1 --bad 3:2,4");
    ASSERT_EQ(c.code, 0) << c.out;

    // 3.5 blocks: the last block is padded with erased pages.
    const std::string img = Image(kBlockBytes * 7 / 2, 11);
    WriteFile(dir / "image.bin", img);
    WriteFile(dir / "skip.features",
              "# scheme Skip with room for four bad blocks\n"
              "Bad block handling type = 0x01\n"
              "# of Allowable Bad Blocks in Boot Area = 3\n"
              "BB: max allowed = 4\n"
              "\n"
              "Verify After Programming = 1\n");
    WriteFile(dir / "job.txt",
              "# paths are taken from the job file's directory\n"
              "features = skip.features\n"
              "image = image.bin\n"
              "devices = devs\n"
              "fpga = 0x0010\n"
              "ops = power-up, id-check, erase, blank-check, program, verify, read, power-down\n"
              "read-socket = 3\n"
              "read-to = readback.bin\n"
              "log = job.log\n");
    // From another directory: the job file's paths still hold.
    auto r = Nandprog("run " + P("job.txt"), "cd / &&");
    ASSERT_EQ(r.code, 0) << r.out;
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(Row(r.out, s).at(1), "PASS") << r.out;
    EXPECT_EQ(Row(r.out, 3).at(4), "2:") << r.out;
    EXPECT_NE(r.out.find("socket 3 read back to " + P("readback.bin") + ": equal to the image"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ReadFile(dir / "readback.bin") == img);

    // The event log went to the file, the module's lines among them.
    const std::string log = ReadFile(dir / "job.log");
    EXPECT_NE(log.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos) << log;
    EXPECT_NE(log.find("Verify After Programming=1"), std::string::npos) << log;
    // A feature whose name starts with '#' is a feature, not a comment.
    EXPECT_NE(log.find("feature \"# of Allowable Bad Blocks in Boot Area\" = 3"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("feature \"# scheme"), std::string::npos) << log;
    EXPECT_NE(log.find("Skt3 bad blocks= < 2> 2, 4,"), std::string::npos) << log;

    // On every device the image sits where Skip puts it; the bad blocks keep
    // their marks and took no data.
    for (int s = 1; s <= 4; ++s) {
        auto d = Load(dir / "devs", s);
        for (uint32_t l = 0; l < 4; ++l)
            for (uint32_t p : {0u, 1u, 31u, 63u}) {
                const size_t at = (size_t(l) * 64 + p) * kPageBytes;
                const std::string want = at < img.size() ? img.substr(at, kPageBytes)
                                                         : std::string(kPageBytes, char(0xFF));
                ASSERT_TRUE(PageOf(*d, SkipPlace(bad[s], l), p) == want)
                    << "socket " << s << " logical " << l << " page " << p;
            }
        for (uint32_t b : bad[s]) {
            EXPECT_TRUE(d->MarkedBad(b)) << "socket " << s << " block " << b;
            EXPECT_EQ(d->RawPage(b, 5), std::vector<uint16_t>(1056, 0xFFFF));
        }
    }
    // The scheme is the one nandprog schemes lists under the ID the features chose.
    auto schemes = Nandprog("schemes");
    ASSERT_EQ(schemes.code, 0) << schemes.out;
    EXPECT_NE(r.out.find("scheme \"Skip Bad Blocks\""), std::string::npos) << r.out;
    EXPECT_NE(schemes.out.find("0x01  Skip Bad Blocks "), std::string::npos) << schemes.out;
    // nandprog devices sees what the job left.
    auto show = Nandprog("devices show " + P("devs"));
    ASSERT_EQ(show.code, 0) << show.out;
    EXPECT_NE(show.out.find("socket 3: 2 bad blocks: 2 4; 226 pages hold data"), std::string::npos)
        << show.out;

    // The same directory again, on the accelerated FPGA, another image, from
    // options this time: erase takes the old image away.
    const std::string img2 = Image(kBlockBytes * 2, 12);
    WriteFile(dir / "image2.bin", img2);
    r = Nandprog("run --features " + P("skip.features") + " --image " + P("image2.bin") +
                 " --devices " + P("devs") + " --fpga 0xF110:4 --read-socket 1 --read-to " +
                 P("readback2.bin"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(ReadFile(dir / "readback2.bin") == img2);
    auto d3 = Load(dir / "devs", 3);
    // Logical block 2 of the first image sat on block 3 of socket 3; erased now.
    EXPECT_EQ(d3->RawPage(3, 0), std::vector<uint16_t>(1056, 0xFFFF));
    EXPECT_TRUE(PageOf(*d3, 1, 7) == img2.substr((64 + 7) * kPageBytes, kPageBytes));
}

// One socket with more bad blocks than the scheme allows fails at power up,
// one with data where the image goes fails the blank check; the others are
// programmed.
TEST_F(NandprogRun, FailingSocketsExitOneAndAreNamedWithOperationAndAddress) {
    fs::create_directory(dir / "devs");
    {
        sim::nand::Device d2;
        for (uint32_t b : {1u, 2u, 3u}) d2.MarkFactoryBad(b);
        sim::SaveDeviceFile(sim::DeviceFilePath(P("devs"), 4 - 2), d2);
        sim::nand::Device d3;
        std::vector<uint16_t> page(1056, 0xFFFF);
        page[0] = 0x1234;
        d3.SetRawPage(2, 5, page);
        sim::SaveDeviceFile(sim::DeviceFilePath(P("devs"), 4 - 3), d3);
    }
    WriteFile(dir / "f.txt", "Bad block handling type = 1\nBB: max allowed = 2\n");
    WriteFile(dir / "image.bin", Image(kBlockBytes * 3, 5));
    auto r = Nandprog("run --features " + P("f.txt") + " --image " + P("image.bin") +
                      " --devices " + P("devs") +
                      " --ops powerup,blankcheck,program,verify,read,powerdown -v --read-socket all"
                      " --read-to " +
                      P("rb"));
    ASSERT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(Row(r.out, 1).at(1), "PASS") << r.out;
    EXPECT_EQ(Row(r.out, 4).at(1), "PASS") << r.out;
    const auto s2 = Row(r.out, 2), s3 = Row(r.out, 3);
    ASSERT_GE(s2.size(), 4u) << r.out;
    ASSERT_GE(s3.size(), 4u) << r.out;
    EXPECT_EQ(s2[1], "FAIL");
    EXPECT_EQ(s2[2], "power-up");
    EXPECT_EQ(s3[1], "FAIL");
    EXPECT_EQ(s3[2], "blank-check");
    EXPECT_EQ(s3[3], "0x00002005") << r.out;
    EXPECT_NE(r.out.find("2 of 4 sockets failed (sockets 2, 3)"), std::string::npos) << r.out;
    // Every socket read back but the failed ones.
    const std::string image = Image(kBlockBytes * 3, 5);
    for (int s : {1, 4}) {
        EXPECT_NE(r.out.find("socket " + std::to_string(s) + " read back to " + P("rb") +
                             ".socket" + std::to_string(s) + ": equal to the image"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(ReadFile(P("rb") + ".socket" + std::to_string(s)) == image);
    }
    EXPECT_FALSE(fs::exists(P("rb") + ".socket2"));
    EXPECT_FALSE(fs::exists(P("rb") + ".socket3"));
    // -v: the event log on the screen.
    EXPECT_NE(r.out.find("To many bad blocks on Skt2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("socket 3 failed: blank-check (BLANK_CHECK) at device address 0x2005"),
              std::string::npos)
        << r.out;

    // What happened is saved: the passing sockets hold the image, the failed
    // ones were left alone after they failed.
    auto d4 = Load(dir / "devs", 4);
    EXPECT_TRUE(PageOf(*d4, 2, 9) ==
                Image(kBlockBytes * 3, 5).substr((128 + 9) * kPageBytes, kPageBytes));
    auto d3 = Load(dir / "devs", 3);
    EXPECT_EQ(d3->RawPage(0, 0), std::vector<uint16_t>(1056, 0xFFFF));
    EXPECT_EQ(d3->RawPage(2, 5)[0], 0x1234);
}

// Each kind of bad input: exit 2, one line naming the problem, and the
// devices directory exactly as it was.
TEST_F(NandprogRun, BadInputExitsTwoWithOneLineAndLeavesTheDevicesUntouched) {
    fs::create_directory(dir / "devs");
    {
        sim::nand::Device d;
        d.MarkFactoryBad(7);
        std::vector<uint16_t> page(1056);
        for (uint32_t i = 0; i < page.size(); ++i) page[i] = uint16_t(i * 0x9E37);
        d.SetRawPage(0, 0, page);
        sim::SaveDeviceFile(sim::DeviceFilePath(P("devs"), 4 - 1), d);
    }
    WriteFile(dir / "ok.features", "Bad block handling type = 1\n");
    WriteFile(dir / "noeq.features", "Bad block handling type = 1\nBB: max allowed 4\n");
    WriteFile(dir / "notnum.features", "Bad block handling type = one\n");
    WriteFile(dir / "wide.features",
              "Bad block handling type = 1\nBB: max allowed = 0x100000000\n");
    WriteFile(dir / "twice.features", "Bad block handling type = 1\nBad block handling type = 1\n");
    WriteFile(dir / "scheme.features", "Bad block handling type = 0xFE\n");
    WriteFile(dir / "verify.features",
              "Bad block handling type = 1\nVerify After Programming = 2\n");
    WriteFile(dir / "errbits.features",
              "Bad block handling type = 1\nError bits allowed in one page = 17\n");
    WriteFile(dir / "room.features", "Bad block handling type = 1\nBB: max allowed = 2040\n");
    WriteFile(dir / "image.bin", Image(kBlockBytes * 2, 3));
    WriteFile(dir / "nine.bin", Image(kBlockBytes * 9, 3));
    WriteFile(dir / "empty.bin", "");
    {
        // Past the device by one byte; sparse, so it costs no disk.
        std::ofstream(dir / "big.bin").close();
        fs::resize_file(dir / "big.bin", uint64_t(2048) * kBlockBytes + 1);
    }
    WriteFile(dir / "bad.job", "devices = devs\nflash = fast\n");

    const std::string dev = " --devices " + P("devs");
    const std::string ok = " --features " + P("ok.features") + " --image " + P("image.bin");
    struct Case {
        const char* name;
        std::string args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"unknown option", ok + dev + " --speed 9", "unknown option '--speed'"},
        {"stray argument", ok + dev + " now", "unexpected argument 'now'"},
        {"option without its value", ok + dev + " --image", "--image needs a value"},
        {"missing features file", " --features " + P("none.features") + dev,
         "cannot read features file " + P("none.features")},
        {"features file is a directory", " --features " + P("devs") + dev, "not a regular file"},
        {"missing image", " --image " + P("none.bin") + dev, "cannot read image"},
        {"empty image", " --image " + P("empty.bin") + dev, "is empty"},
        {"feature line without '='", " --features " + P("noeq.features") + dev,
         "line 2: no '=' in the line ('BB: max allowed 4')"},
        {"feature value not a number", " --features " + P("notnum.features") + dev,
         "value 'one' of \"Bad block handling type\""},
        {"feature value past 32 bits", " --features " + P("wide.features") + dev,
         "value '0x100000000' of \"BB: max allowed\""},
        {"feature given twice", " --features " + P("twice.features") + dev, "given twice"},
        {"unknown scheme", " --features " + P("scheme.features") + dev,
         "Unsupported Bad block handling type ID=0xFE"},
        {"feature out of the module's range", " --features " + P("verify.features") + dev,
         "error 553 at stdnand line 1595: Unexpected setting for Verify After Programming"},
        {"another feature out of the module's range", " --features " + P("errbits.features") + dev,
         "Error bits allowed in one page exceeds maximum of 16"},
        {"image larger than the device", " --image " + P("big.bin") + dev,
         "larger than the device (276824064 bytes)"},
        {"image larger than the scheme places",
         " --features " + P("room.features") + " --image " + P("nine.bin") + dev,
         "the image holds data in block 8, past the 8 blocks the scheme places"},
        {"unknown FPGA", ok + dev + " --fpga 0x0020", "--fpga must be 0x0010, 0xF019 or 0xF110"},
        {"FPGA revision out of range", ok + dev + " --fpga 0xF110:9", "0xF110:2 .. 0xF110:6"},
        {"revision of a standard FPGA", ok + dev + " --fpga 0x0010:3",
         "a revision goes with 0xF110 only"},
        {"read socket out of range", ok + dev + " --read-socket 1,5 --read-to " + P("rb.bin"),
         "--read-socket '1,5': '5' is not a socket 1 to 4"},
        {"unknown operation", ok + dev + " --ops power-up,flash", "unknown operation 'flash'"},
        {"operation before power-up", ok + dev + " --ops erase,power-up",
         "erase needs power-up before it"},
        {"read with nothing to compare with and nowhere to go",
         dev + " --ops power-up,read,power-down", "give --read-to FILE or --image FILE"},
        {"read-back file without a read",
         ok + dev + " --ops power-up,power-down --read-to " + P("rb.bin"),
         "--read-to given, but --ops has no read"},
        {"read-back file in no directory", ok + dev + " --read-to " + P("no/dir/rb.bin"),
         "no directory"},
        {"missing devices directory", ok + " --devices " + P("nodevs"),
         "devices directory " + P("nodevs") + " does not exist"},
        {"missing job file", " --job " + P("none.job"), "cannot read job file"},
        {"missing job file named first", " " + P("none.job"), "cannot read job file"},
        {"second job file named without --job", ok + dev + " " + P("bad.job"),
         "unexpected argument"},
        {"job file with an unknown option", " --job " + P("bad.job"),
         "bad.job line 2: unknown option '--flash'"},
    };
    const std::string before = Fingerprint(dir / "devs");
    const uint64_t content = ContentHash(dir / "devs");
    for (const auto& c : cases) {
        auto r = Nandprog("run" + c.args);
        EXPECT_EQ(r.code, 2) << c.name << "\n" << r.out;
        EXPECT_EQ(Lines(r.out).size(), 1u) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("nandprog run: ", 0), 0u) << c.name << "\n" << r.out;
        EXPECT_EQ(Fingerprint(dir / "devs"), before) << c.name;
        EXPECT_FALSE(fs::exists(dir / "rb.bin")) << c.name;
    }
    EXPECT_EQ(ContentHash(dir / "devs"), content);

    // A device file that is not a dump of this device: refused before the job
    // starts, the other files untouched.
    fs::resize_file(dir / "devs" / "socket1.nand", 1000);
    const std::string truncated = Fingerprint(dir / "devs");
    auto r = Nandprog("run" + ok + dev);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("socket1.nand is truncated"), std::string::npos) << r.out;
    EXPECT_EQ(Fingerprint(dir / "devs"), truncated);
}

// Waits until pred holds or the time runs out.
template <class F>
bool WaitFor(F pred, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

pid_t Start(std::vector<std::string> args) {
    std::string path = NANDPROG_PATH;
    std::vector<char*> argv = {path.data()};
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Every byte of one file, folded (0 for a missing file).
uint64_t FileHash(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return in ? Fold(in, 1469598103934665603ull) : 0;
}

// Jobs killed at seeded random moments, one of them while it writes the
// device files: afterwards every device file is whole, either what the job
// before left or what the killed job would have left, and the next job on
// the directory runs through and clears what the killed ones left behind.
TEST_F(NandprogRun, JobKilledAtAnyMomentLeavesEveryFileOldOrNew) {
    fs::create_directory(dir / "devs");
    WriteFile(dir / "a.bin", Image(kBlockBytes * 2, 31));
    WriteFile(dir / "b.bin", Image(kBlockBytes * 2, 32));
    auto job = [&](const char* image) {
        return std::vector<std::string>{"run",
                                        "--devices",
                                        P("devs"),
                                        "--image",
                                        P(image),
                                        "--ops",
                                        "power-up,erase,program,power-down",
                                        "--log",
                                        P("job.log")};
    };
    auto hashes = [&] {
        std::array<uint64_t, 4> h{};
        for (int s = 1; s <= 4; ++s)
            h[size_t(s - 1)] = FileHash(sim::DeviceFilePath(P("devs"), 4 - s));
        return h;
    };
    auto run_whole = [&](const char* image) {
        const pid_t pid = Start(job(image));
        int st = 0;
        ::waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    ASSERT_EQ(run_whole("a.bin"), 0);
    const auto old_files = hashes();

    std::mt19937 rng(7);
    std::vector<std::array<uint64_t, 4>> after_kill;
    for (int round = 0; round < 3; ++round) {
        const pid_t pid = Start(job("b.bin"));
        if (round == 2) {
            // Into the save: a device file's temporary name has appeared.
            ASSERT_TRUE(WaitFor(
                [&] {
                    for (const auto& e : fs::directory_iterator(dir / "devs"))
                        if (e.path().filename().string().find(".nand.tmp-") != std::string::npos)
                            return true;
                    return false;
                },
                std::chrono::seconds(60)));
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1200));
        }
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        after_kill.push_back(hashes());
    }
    ASSERT_EQ(run_whole("b.bin"), 0);
    const auto new_files = hashes();
    for (size_t k = 0; k < after_kill.size(); ++k)
        for (size_t s = 0; s < 4; ++s)
            EXPECT_TRUE(after_kill[k][s] == old_files[s] || after_kill[k][s] == new_files[s])
                << "round " << k << " socket " << s + 1;
    for (const auto& e : fs::directory_iterator(dir / "devs"))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    for (int s = 1; s <= 4; ++s) EXPECT_NO_THROW(Load(dir / "devs", s));
}

// "socket N device: P page programs, R page reads, E block erases" of a log.
std::vector<uint32_t> DeviceCounts(const std::string& log, int socket) {
    const std::string key = "socket " + std::to_string(socket) + " device: ";
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return {};
    unsigned p = 0, r = 0, e = 0;
    if (std::sscanf(log.c_str() + at + key.size(),
                    "%u page programs, %u page reads, %u block erases", &p, &r, &e) != 3)
        return {};
    return {p, r, e};
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The job's kind follows its operations, and the host hands the module what
// a job file asks for: 0x8B (Skip MLC3) leaves the image's blank pages
// unprogrammed in a program job only, a verify-only job reads the blocks the
// scheme reads, a program-verify job with "Verify After Programming" = 1
// reads each page back as it programs it and leaves out the separate verify,
// and the module asks for
// the word-order flag set in the job file while the host holds its text
// feature.
TEST_F(NandprogRun, TheJobsKindHostFlagsAndTextFeaturesReachTheModule) {
    fs::create_directory(dir / "devs");
    std::string image = Image(kBlockBytes * 2, 11);
    for (uint32_t p = 40; p < 64; ++p)  // 24 blank pages at the end of block 1
        std::fill_n(image.begin() + kBlockBytes + p * kPageBytes, kPageBytes, char(0xFF));
    WriteFile(dir / "image.bin", image);
    WriteFile(dir / "mlc3.features",
              "Bad block handling type = 0x8B\r\nEPIAInf1 = \"label = A1\"\r\n");
    WriteFile(dir / "job.txt",
              "features = mlc3.features\nimage = image.bin\ndevices = devs\n"
              "host-flags = word-order\nlog = job.log\n");
    WriteFile(dir / "vap.features",
              "Bad block handling type = 0x8B\nVerify After Programming = 1\n"
              "EPIAInf1 = \"label = A1\"\n");
    const std::string pv = "power-up,erase,program,verify,power-down";
    struct Case {
        const char* name;
        std::string args;
        uint32_t programs, reads;  // reads beyond those of power up's bad-block scan
        size_t skipped;
        bool verify_in_program;
    };
    const Case cases[] = {
        {"program (3): blank pages left", " --ops power-up,erase,program,power-down", 128 - 24, 0,
         24, false},
        {"program-verify (10): every page", " --ops " + pv, 128, 128, 0, false},
        {"read-verify (13): the scheme's read count", " --ops power-up,verify,power-down", 0, 128,
         0, false},
        {"program-verify (10), Verify After Programming = 1, on the state machine",
         " --ops " + pv + " --fpga 0xF110 --features " + P("vap.features"), 128, 128, 0, true},
    };
    uint32_t scan_reads = 0;  // the program job's: it reads nothing else
    for (const auto& c : cases) {
        auto r = Nandprog("run " + P("job.txt") + c.args);
        ASSERT_EQ(r.code, 0) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("verify: every page compared while programming (Verify After "
                             "Programming = 1); no separate verify") != std::string::npos,
                  c.verify_in_program)
            << c.name << "\n"
            << r.out;
        const std::string log = ReadFile(dir / "job.log");
        for (int s = 1; s <= 4; ++s) {
            const auto n = DeviceCounts(log, s);
            ASSERT_EQ(n.size(), 3u) << c.name;
            EXPECT_EQ(n[0], c.programs) << c.name << " socket " << s;
            if (&c == cases) scan_reads = n[1];
            EXPECT_EQ(n[1] - scan_reads, c.reads) << c.name << " socket " << s;
        }
        EXPECT_EQ(Count(log, "Page Skip on Blk = 1,"), c.skipped) << c.name;
        EXPECT_NE(log.find("host: the module asked for host flag word-order: on"),
                  std::string::npos)
            << c.name;
        EXPECT_NE(log.find("feature \"EPIAInf1\" = \"label = A1\""), std::string::npos) << c.name;
    }
    // The device holds the image, blank pages included.
    auto d = Load(dir / "devs", 2);
    EXPECT_TRUE(PageOf(*d, 1, 63) == image.substr(kBlockBytes + 63 * kPageBytes, kPageBytes));
}

// What a job reads and writes is checked before anything is written: a job
// refused for its input, whenever the refusal comes, exits 2 with one line
// and leaves the devices directory, the read-backs and an old log as they
// were; no input is ever waited on or written over.
TEST_F(NandprogRun, RefusedJobsLeaveEveryFileAsItWas) {
    fs::create_directory(dir / "devs");
    {
        sim::nand::Device d;
        d.MarkFactoryBad(7);
        sim::SaveDeviceFile(sim::DeviceFilePath(P("devs"), 4 - 1), d);
    }
    std::string marked = Image(kBlockBytes * 3, 4);
    marked[2 * kBlockBytes + 2048] = marked[2 * kBlockBytes + 2049] = 0;  // block 2's mark
    WriteFile(dir / "marked.bin", marked);
    WriteFile(dir / "image.bin", Image(kBlockBytes, 4));
    WriteFile(dir / "ok.features", "Bad block handling type = 1\n");
    WriteFile(dir / "case.features",
              "\xEF\xBB\xBF"
              "bad block handling type = 1\r\n");
    WriteFile(dir / "twoeq.features", "Bad block handling type = 1 = 2\n");
    WriteFile(dir / "text.features", "Bad block handling type = \"1\"\n");
    WriteFile(dir / "quote.features", "Bad block handling type = 1\nEPIAInf1 = \"abc\n");
    WriteFile(dir / "old.log", "the last job's log\n");
    WriteFile(dir / "regular", "");
    fs::create_symlink(dir / "image.bin", dir / "image.link");
    for (const char* f : {"fifo.features", "fifo.bin", "fifo.job"})
        ASSERT_EQ(::mkfifo(P(f).c_str(), 0644), 0);

    const std::string dev = " --devices " + P("devs");
    const std::string ok = " --features " + P("ok.features") + " --image " + P("image.bin");
    const std::string log = " --log " + P("old.log");
    struct Case {
        const char* name;
        std::string args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"image carrying a bad-block mark, found after the erase",
         " --features " + P("ok.features") + " --image " + P("marked.bin") + dev + log,
         "Datafile has invalid bad block mark: blk=2, page=0 (error 553 at stdnand line 1951)"},
        {"log naming a device file", ok + dev + " --log " + P("devs/socket1.nand"),
         "is a device file"},
        {"read-back naming a device file not made yet",
         ok + dev + " --read-socket 2 --read-to " + P("devs/socket2.nand"), "is a device file"},
        {"log naming the image", ok + dev + " --log " + P("image.bin"), "is the image"},
        {"log naming the image through a link", ok + dev + " --log " + P("image.link"),
         "is the image"},
        {"log and read-back one file",
         ok + dev + log + " --read-socket 1 --read-to " + P("old.log"), "is also --log"},
        {"FIFO as the features file", " --features " + P("fifo.features") + dev,
         "not a regular file (a FIFO)"},
        {"FIFO as the image", " --image " + P("fifo.bin") + dev, "not a regular file (a FIFO)"},
        {"FIFO as the job file", " " + P("fifo.job"), "not a regular file (a FIFO)"},
        {"regular file as the devices directory", ok + " --devices " + P("regular"),
         "is not a directory"},
        {"newline inside an argument", ok + dev + " --seed '1\n2'", "--seed '1\\n2'"},
        {"wrong-case feature name behind a byte-order mark",
         " --features " + P("case.features") + dev + log,
         "Missing parameter: Bad block handling type (feature \"bad block handling type\" (line "
         "1) was never asked for by the module; the closest name it asked for is \"Bad block "
         "handling type\")"},
        {"second '=' in a feature line", " --features " + P("twoeq.features") + dev,
         "line 1: a second '='"},
        {"text where the module reads a number", " --features " + P("text.features") + dev + log,
         "feature \"Bad block handling type\" is given as a text, but the module reads it as a "
         "number"},
        {"unterminated quote", " --features " + P("quote.features") + dev,
         "line 2: the text of \"EPIAInf1\" has no closing '\"'"},
        {"unknown host flag", ok + dev + " --host-flags byte-order",
         "unknown host flag 'byte-order' (word-order, or none)"},
    };
    const std::string before = Fingerprint(dir / "devs");
    const uint64_t content = ContentHash(dir / "devs");
    const std::string outside = Fingerprint(dir);
    for (const auto& c : cases) {
        auto r = Nandprog("run" + c.args, "timeout 60");
        EXPECT_EQ(r.code, 2) << c.name << "\n" << r.out;
        EXPECT_EQ(Lines(r.out).size(), 1u) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(Fingerprint(dir / "devs"), before) << c.name;
        EXPECT_EQ(Fingerprint(dir), outside) << c.name;
    }
    EXPECT_EQ(ContentHash(dir / "devs"), content);
    EXPECT_EQ(ReadFile(dir / "old.log"), "the last job's log\n");

    // The same name rightly spelt behind a byte-order mark, with CR-only line
    // ends, is read.
    WriteFile(dir / "cr.features", "\xEF\xBB\xBF# Skip\rBad block handling type = 1\r");
    auto r = Nandprog("run --features " + P("cr.features") + dev + " --ops power-up,power-down");
    EXPECT_EQ(r.code, 0) << r.out;

    // A FIFO standing as a socket file is refused, by run and by devices show.
    fs::create_directory(dir / "fifodevs");
    ASSERT_EQ(::mkfifo(sim::DeviceFilePath(P("fifodevs"), 4 - 3).c_str(), 0644), 0);
    r = Nandprog("run --devices " + P("fifodevs"), "timeout 60");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("socket3.nand is not a regular file"), std::string::npos) << r.out;
    r = Nandprog("devices show " + P("fifodevs"), "timeout 60");
    EXPECT_EQ(r.code, 2) << r.out;

    // A devices directory the job cannot write in is found before the job.
    if (::geteuid() != 0) {
        fs::create_directory(dir / "rodevs");
        fs::permissions(dir / "rodevs", fs::perms::owner_read | fs::perms::owner_exec);
        r = Nandprog("run --devices " + P("rodevs"));
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("cannot write in devices directory"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(dir / "rodevs"));
        fs::permissions(dir / "rodevs", fs::perms::owner_all);
    }
}

// Two jobs on one devices directory at once: the one that came second gets
// one line naming the lock and exit 2, and the directory afterwards is byte
// for byte what the first job alone makes of it.
TEST_F(NandprogRun, ASecondJobOnADevicesDirectoryInUseIsRefused) {
    fs::create_directory(dir / "devs");
    fs::create_directory(dir / "alone");
    WriteFile(dir / "a.bin", Image(kBlockBytes * 2, 21));
    WriteFile(dir / "b.bin", Image(kBlockBytes * 2, 22));
    const std::string ops = "power-up,erase,program,verify,power-down";
    pid_t first = Start(
        {"run", "--devices", P("devs"), "--image", P("a.bin"), "--ops", ops, "--log", P("a.log")});
    // The first job holds the lock once it has logged anything.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& e : fs::directory_iterator(dir))
                if (std::error_code ec; e.path().filename().string().rfind("a.log.tmp-", 0) == 0 &&
                                        fs::file_size(e.path(), ec) > 0 && !ec)
                    return true;
            return false;
        },
        std::chrono::seconds(60)));
    auto second = Nandprog("run --devices " + P("devs") + " --image " + P("b.bin") + " --ops " +
                           ops + " --log " + P("b.log"));
    int st = 0;
    ASSERT_EQ(::waitpid(first, &st, 0), first);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(second.code, 2) << second.out;
    EXPECT_EQ(Lines(second.out).size(), 1u) << second.out;
    EXPECT_NE(second.out.find("devices directory " + P("devs") + " is in use by another job"),
              std::string::npos)
        << second.out;
    EXPECT_FALSE(fs::exists(dir / "b.log"));

    auto alone =
        Nandprog("run --devices " + P("alone") + " --image " + P("a.bin") + " --ops " + ops);
    ASSERT_EQ(alone.code, 0) << alone.out;
    EXPECT_EQ(ContentHash(dir / "devs"), ContentHash(dir / "alone"));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir / "devs")) files += e.is_regular_file();
    EXPECT_EQ(files, 4u);
}

// Every example features file as the README runs it (every operation), with
// the image its header describes, on the default job's fresh devices (seed
// 7: a few factory bad blocks a socket, where every example allows them):
// each job passes and warns of nothing. The QMP example with an image that
// holds data outside its partitions names those blocks in its warning.
TEST_F(NandprogRun, EveryExampleRunsWithTheReadmesCommandAndPasses) {
    struct Example {
        const char* file;
        uint32_t blocks;
        std::vector<std::pair<uint32_t, uint32_t>> erased;  // block runs
        bool word5;  // spare word 5 of the mark pages erased too
        const char* args;
    };
    const Example examples[] = {
        {"qmp-three-partitions.features", 43, {{0, 1}, {9, 2}, {27, 4}}, false, ""},
        {"mixed_style_mpf.features", 14, {{6, 6}}, false, ""},
        {"nfc_gmpf_linbbt.features", 40, {{20, 10}}, true, ""},
        {"monahans.features", 20, {}, false, ""},
        {"vandrel_rba.features", 20, {}, false, ""},
        {"icera.features", 24, {{0, 4}, {8, 8}}, false, ""},
        // The header is served inside image block 2046: the image reaches it.
        {"datalight_v33.features", 2047, {{20, 2027}}, false, ""},
        {"BBMgr_GBBM22_QTVImageFormat.features", 48, {}, false, " --host-flags word-order"},
    };
    auto run = [&](const std::string& features, const std::vector<uint8_t>& img,
                   const std::string& args) {
        std::ofstream(dir / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        return Nandprog("run --features '" + (fs::path(NANDALG_EXAMPLES_DIR) / features).string() +
                        "' --image " + P("image.bin") + " --seed 7" + args);
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.file);
        std::vector<uint8_t> img = sim::SeededImage(e.blocks, 17);
        for (auto [first, n] : e.erased)
            std::fill(img.begin() + long(first * kBlockBytes),
                      img.begin() + long((first + n) * kBlockBytes), 0xFF);
        for (size_t blk = 0; e.word5 && blk < e.blocks; ++blk)
            for (size_t p = 0; p < 2; ++p)
                img[blk * kBlockBytes + p * kPageBytes + 2058] =
                    img[blk * kBlockBytes + p * kPageBytes + 2059] = 0xFF;
        const auto r = run(e.file, img, e.args);
        EXPECT_EQ(r.code, 0) << r.out;
        for (int s = 1; s <= 4; ++s) {
            EXPECT_EQ(Row(r.out, s).at(1), "PASS") << r.out;
            EXPECT_NE(r.out.find("socket " + std::to_string(s) + " read back: "), std::string::npos)
                << r.out;
        }
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    }

    const auto r = run("qmp-three-partitions.features", sim::SeededImage(12, 3), "");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("warning: 3 image blocks holding data are placed on no device block by "
                         "the scheme (outside its partitions, or past a partition's length): "
                         "0 9 10\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("socket 1 read back: equal to the image (3 image blocks left out: the "
                         "scheme places no device block for them)"),
              std::string::npos)
        << r.out;
}

// A log or a read-back that cannot be written (here a file-size limit)
// fails the job with exit 1, naming the file; the old one stays as it was
// and no temporary is left.
TEST_F(NandprogRun, AnOutputThatCannotBeWrittenFailsTheJobAndKeepsTheOldOne) {
    struct Case {
        const char* name;
        std::string file, args;
    };
    const Case cases[] = {
        {"log", "job.log", " --log " + P("job.log")},
        {"read-back", "rb.bin", " --read-socket 1 --read-to " + P("rb.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.file, "the old one\n");
        // 16 blocks of 512 bytes: the default job's log and read-back are longer.
        auto r = Nandprog("run" + c.args, "ulimit -f 16;");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find("cannot write " + P(c.file) + ": File too large"), std::string::npos)
            << r.out;
        EXPECT_EQ(ReadFile(dir / c.file), "the old one\n");
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u);
        fs::remove(dir / c.file);
    }
}

}  // namespace
