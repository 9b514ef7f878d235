// The features-file and job-file readers under random mutations of valid
// files, run as a user runs nandprog: whatever the mutation, the job ends
// with 0, 1 or 2, never hangs or dies, says why in exactly one line when it
// refuses the input, and prints no control character but the tab. A fixed seed and a
// fixed number of rounds make each run of the suite the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/nandprog_run.h"

namespace {

namespace fs = std::filesystem;

const char kFeatures[] =
    "# Skip with room for eight bad blocks\n"
    "Bad block handling type = 0x01\n"
    "BB: max allowed = 8\n"
    "EPIAInf1 = \"label A1\"\n";
const char kJob[] =
    "features = f.features\n"
    "image = image.bin\n"
    "fpga = 0x0010\n"
    "host-flags = word-order\n"
    "read-socket = 1,3\n"
    "seed = 7\n"
    "verbose = no\n"
    "log = job.log\n";

// The bytes a mutation puts in: what the readers treat specially, and some
// they must simply refuse or pass on.
const char kPalette[] = "=\"#\r\n\t :,x0F-\xEF\xBB\xBF\x01\x7F\xC3";

std::string Mutate(std::string s, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const char c = kPalette[pick(sizeof kPalette - 1)];
        switch (rng() % 6) {
            case 0:  // overwrite a byte
                if (!s.empty()) s[pick(s.size())] = c;
                break;
            case 1:  // insert a byte
                s.insert(s.begin() + long(pick(s.size() + 1)), c);
                break;
            case 2:  // delete a byte
                if (!s.empty()) s.erase(pick(s.size()), 1);
                break;
            case 3: {  // repeat a line
                const size_t a = s.rfind('\n', pick(s.size()));
                const size_t from = a == std::string::npos ? 0 : a + 1;
                const size_t to = s.find('\n', from);
                s += s.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
                break;
            }
            case 4:  // cut the end
                s.resize(pick(s.size() + 1));
                break;
            case 5:  // a byte-order mark in front
                s = "\xEF\xBB\xBF" + s;
                break;
        }
    }
    return s;
}

TEST(NandprogReaders, MutatedFeaturesAndJobFilesEndCleanly) {
    if (std::string(NANDPROG_PATH).empty()) GTEST_SKIP() << "nandprog is not built";
    char tmpl[] = "/tmp/nandprog_fuzz_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    std::ofstream(dir / "image.bin", std::ios::binary) << std::string(2112 * 64, '\x5A');

    std::mt19937 rng(20261231);
    constexpr int kRounds = 100;
    int outcomes[3] = {};
    for (int round = 0; round < kRounds; ++round) {
        const bool features = rng() % 2 == 0;
        const std::string f = features ? Mutate(kFeatures, rng) : kFeatures;
        const std::string j = features ? kJob : Mutate(kJob, rng);
        std::ofstream(dir / "f.features", std::ios::binary | std::ios::trunc) << f;
        std::ofstream(dir / "job.txt", std::ios::binary | std::ios::trunc) << j;
        const auto r =
            test::RunNandprog("run '" + (dir / "job.txt").string() + "' --ops power-up,power-down");
        const std::string what =
            (features ? "features file:\n" + f : "job file:\n" + j) + "\n--- output:\n" + r.out;
        ASSERT_TRUE(r.exit_code >= 0 && r.exit_code <= 2) << "round " << round << "\n" << what;
        ++outcomes[r.exit_code];
        for (const char c : r.out)
            ASSERT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20)
                << "round " << round << "\n"
                << what;
        if (r.exit_code == 2) {
            ASSERT_EQ(test::OutputLines(r.out).size(), 1u) << "round " << round << "\n" << what;
            EXPECT_EQ(r.out.rfind("nandprog run: ", 0), 0u) << what;
        } else {
            EXPECT_NE(r.out.find("socket  result"), std::string::npos) << what;
        }
    }
    // Mutations both break the files and leave some of them good.
    EXPECT_GT(outcomes[2], 0);
    EXPECT_GT(outcomes[0], 0);
    fs::remove_all(dir);
}

}  // namespace
