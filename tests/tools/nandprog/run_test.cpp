// nandprog run, as a user runs it: the binary in a process of its own on
// devices directories of the real device (2048 blocks), its output, its exit
// code and the device files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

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

// Every byte of every file of a directory, folded.
uint64_t ContentHash(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    uint64_t h = 1469598103934665603ull;
    std::vector<char> buf(1 << 20);
    for (const auto& n : names) {
        std::ifstream in(dir / n, std::ios::binary);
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
    EXPECT_NE(schemes.out.find("Skip Bad Blocks               \tID=0x 1"), std::string::npos)
        << schemes.out;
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
         "the image's 9 blocks do not fit the 8 blocks the scheme places"},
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

bool Killed(pid_t pid) {
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFSIGNALED(st);
}

// A job killed while it programs, and one killed while it writes the device
// files: the next job reads the directory and runs through.
TEST_F(NandprogRun, JobKilledMidwayLeavesADirectoryTheNextJobReads) {
    fs::create_directory(dir / "devs");
    const std::vector<std::string> job = {"run", "--devices", P("devs"), "--log", P("job.log")};

    // The log of a running job is in its temporary file beside job.log.
    auto log_so_far = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("job.log.tmp-", 0) == 0)
                return ReadFile(e.path());
        return std::string();
    };
    pid_t pid = Start(job);
    ASSERT_TRUE(WaitFor([&] { return log_so_far().find("] program") != std::string::npos; },
                        std::chrono::seconds(120)));
    ASSERT_TRUE(Killed(pid));

    pid = Start(job);
    const bool saving = WaitFor(
        [&] {
            for (const auto& e : fs::directory_iterator(dir / "devs"))
                if (e.path().filename().string().find(".nand.tmp-") != std::string::npos)
                    return true;
            return false;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(Killed(pid));
    ASSERT_TRUE(saving);

    // Every device file there is whole; the next job reads them all.
    for (int s = 1; s <= 4; ++s) {
        const std::string f = sim::DeviceFilePath(P("devs"), 4 - s);
        if (fs::exists(f)) {
            EXPECT_NO_THROW(Load(dir / "devs", s)) << f;
        }
    }
    auto r = Nandprog("run --devices " + P("devs"));
    EXPECT_EQ(r.code, 0) << r.out;
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(Row(r.out, s).at(1), "PASS") << r.out;
    for (int s = 1; s <= 4; ++s) EXPECT_NO_THROW(Load(dir / "devs", s));
}

}  // namespace
