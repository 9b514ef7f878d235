// nandprog run, as a user runs it, in a process of its own: a job that
// programs an image through a chosen scheme and reads it back, a failing
// socket, bad input, and a job killed half-way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int code;
    std::string out;
};

Result Nandprog(const std::string& args) {
    const std::string cmd = std::string(NANDPROG_PATH) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    Result r{-1, ""};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Run : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
        char tmpl[] = "/tmp/nandprog_run_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        auto r = Nandprog("devices create " + D() + " --blocks 16 --bad 1:3 --bad 3:5");
        ASSERT_EQ(r.code, 0) << r.out;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string D() { return (dir / "devs").string(); }
    std::string File(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Four blocks of random data whose bad-block mark positions stay erased.
    std::string Image(uint32_t blocks = 4, const std::string& name = "image.bin") {
        std::mt19937 rng(5);
        std::string img(blocks * 64 * 2112, '\0');
        for (auto& c : img) c = char(rng());
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t p = 0; p < 2; ++p)
                img[(b * 64 + p) * 2112 + 2048] = img[(b * 64 + p) * 2112 + 2049] = char(0xFF);
        return File(name, img);
    }
    std::string Features() {
        return File("features.txt", "Bad block handling type = 1\nBB: max allowed = 0x2\n");
    }
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> s;
        for (const auto& e : fs::directory_iterator(D()))
            s[e.path().filename()] = ReadAll(e.path());
        return s;
    }
};

TEST_F(Run, JobFileProgramsAndReadsBackEverySocket) {
    const std::string img = Image();
    Features();
    const std::string job = File("job.txt",
                                 "# relative to this file\n"
                                 "features = features.txt\n"
                                 "image = image.bin\n"
                                 "devices = devs\n"
                                 "blocks = 16\n"
                                 "read-out = back\n");
    auto r = Nandprog("run " + job);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("  1       PASS   -            -"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1: 3; read back equals the image"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1: 5; read back equals the image"), std::string::npos) << r.out;
    const std::string want = ReadAll(img);
    for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(ReadAll(dir / ("back.socket" + std::to_string(s) + ".bin")) == want) << s;

    // The devices keep the image: a second job verifies it on the accelerated FPGA.
    r = Nandprog("run --devices " + D() + " --blocks 16 --image " + img + " --features " +
                 Features() + " --fpga 0xF110:4 --ops powerup,verify,powerdown -v");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Using Nand accelerated FPGA"), std::string::npos) << r.out;
}

TEST(RunBuiltIn, DefaultJobPassesOnFourSocketsAndLeavesNoDevices) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog not built";
    auto r = Nandprog("run");
    ASSERT_EQ(r.code, 0) << r.out;
    for (int s = 1; s <= 4; ++s)
        EXPECT_NE(r.out.find("  " + std::to_string(s) + "       PASS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2: 300, 301; read back equals the image"), std::string::npos) << r.out;
    const size_t at = r.out.find("/tmp/nandprog-");
    ASSERT_NE(at, std::string::npos);
    EXPECT_FALSE(fs::exists(r.out.substr(at, r.out.find(' ', at) - at)));
}

TEST_F(Run, SocketOverTheSchemesLimitFailsAndIsNamed) {
    Nandprog("devices create " + D() + " --blocks 16 --bad 2:3,7 --force");
    const std::string f = File("f.txt", "BB: max allowed = 1\n");
    auto r = Nandprog("run --devices " + D() + " --blocks 16 --image " + Image(2) + " --features " +
                      f + " --log " + (dir / "log.txt").string());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("  2       FAIL   READ         0x00000000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  1       PASS"), std::string::npos) << r.out;
    EXPECT_NE(ReadAll(dir / "log.txt").find("To many bad blocks on Skt2"), std::string::npos);
}

TEST_F(Run, BadInputExitsTwoAndLeavesTheDevicesAsTheyWere) {
    const std::string img = Image(2);
    const std::string big = File("big.bin", std::string(17 * 64 * 2112, 'x'));
    const std::string nofile = (dir / "missing.bin").string();
    const std::string noeq = File("noeq.txt", "Bad block handling type 1\n");
    const std::string nonum = File("nonum.txt", "Error bits allowed in one page = many\n");
    const std::string refused = File("refused.txt", "Error bits allowed in one page = 17\n");
    const std::string base = "run --devices " + D() + " --blocks 16 ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {base + "--image " + nofile, "cannot read image"},
        {base + "--image " + img + " --colour red", "unknown option '--colour'"},
        {base + "--image " + img + " --features " + noeq, "no '=' in the line"},
        {base + "--image " + img + " --features " + nonum, "is not a number"},
        {base + "--image " + img + " --features " + refused, "exceeds maximum of 16"},
        {base + "--image " + img + " --fpga 0x1234", "fpga must be"},
        {base + "--image " + img + " --ops erase,format", "unknown operation 'format'"},
        {base + "--image " + big, "larger than the device"},
        {base + "--image " + Image(15, "fifteen.bin") + " --features " + Features(),
         "larger than the scheme places"},
        {base + "--ops program", "need an image"},
        {"run --devices " + (dir / "nowhere").string() + " --image " + img, "does not exist"},
        {base + "--image " + img + " --blocks 4096", "blocks must be"},
    };
    const auto before = Snapshot();
    for (const auto& [args, text] : cases) {
        auto r = Nandprog(args);
        EXPECT_EQ(r.code, 2) << args << "\n" << r.out;
        EXPECT_NE(r.out.find(text), std::string::npos) << args << "\n" << r.out;
        EXPECT_TRUE(Snapshot() == before) << args;
    }
}

TEST_F(Run, JobKilledHalfWayLeavesDevicesTheNextJobReads) {
    const std::string img = Image();
    const std::string job = "run --devices " + D() + " --blocks 16 --image " + img;
    // The accelerated FPGA's self-tests alone outlast the kill.
    const int killed = std::system(("timeout -s KILL 0.2 " + std::string(NANDPROG_PATH) + " " +
                                    job + " --fpga 0xF110 > /dev/null 2>&1")
                                       .c_str());
    EXPECT_NE(killed, 0);
    auto r = Nandprog(job);
    EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace
