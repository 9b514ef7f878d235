// Device files: the raw layout, the round trip and the files that cannot be used.
#include "sim/devices_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using sim::nand::Device;

constexpr uint32_t kBlocks = 4;

struct Dir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/devices_dir_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string File(int socket) { return (dir / sim::SocketFileName(socket)).string(); }
    std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    void Write(const std::string& path, const std::vector<uint8_t>& b) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
};

TEST_F(Dir, NamesRunFromSocket1ForDut3) {
    EXPECT_EQ(sim::DeviceFilePath("d", 3), "d/socket1.nand");
    EXPECT_EQ(sim::DeviceFilePath("d/", 0), "d/socket4.nand");
    EXPECT_EQ(sim::DeviceFileBytes(2048), 276824064u);
}

TEST_F(Dir, RawLayoutIsPagesMainThenSpareUpperByteFirst) {
    Device d(kBlocks);
    std::vector<uint16_t> page(1056, 0xFFFF);
    page[0] = 0x1234;
    page[1023] = 0xABCD;
    page[1024] = 0x00FE;
    d.SetRawPage(1, 2, page);
    sim::SaveDeviceFile(File(1), d);
    const auto b = Bytes(File(1));
    ASSERT_EQ(b.size(), sim::DeviceFileBytes(kBlocks));
    const size_t at = (64 + 2) * 2112;
    EXPECT_EQ(b[at], 0x12);
    EXPECT_EQ(b[at + 1], 0x34);
    EXPECT_EQ(b[at + 2046], 0xAB);
    EXPECT_EQ(b[at + 2047], 0xCD);
    EXPECT_EQ(b[at + 2048], 0x00);
    EXPECT_EQ(b[at + 2049], 0xFE);
    size_t not_ff = 0;
    for (uint8_t x : b) not_ff += x != 0xFF;
    EXPECT_EQ(not_ff, 6u);
    EXPECT_FALSE(fs::exists(File(1) + ".tmp"));
}

TEST_F(Dir, RoundTripKeepsEveryWordAndStoresOnlyWrittenPages) {
    Device d(kBlocks);
    for (uint32_t p = 0; p < 64; p += 9) {
        std::vector<uint16_t> page(1056);
        for (uint32_t i = 0; i < 1056; ++i) page[i] = uint16_t(p * 1000 + i * 37);
        d.SetRawPage(2, p, page);
    }
    d.MarkFactoryBad(3, 1);
    sim::SaveDeviceFile(File(2), d);
    Device e(kBlocks);
    e.AdoptArray(sim::LoadDeviceFile(File(2), kBlocks));
    EXPECT_EQ(e.stored_pages(), d.stored_pages());
    for (uint32_t b = 0; b < kBlocks; ++b)
        for (uint32_t p = 0; p < 64; ++p)
            ASSERT_EQ(e.RawPage(b, p), d.RawPage(b, p)) << b << " " << p;
    EXPECT_TRUE(e.MarkedBad(3));
}

// A file made here byte by byte, large enough to be loaded in two halves
// and for each half to take more than one piece of the model's page memory,
// with erased pages between written ones and a page whose only programmed
// byte is its last: it loads word for word, upper byte first, erased pages
// take no memory, pages written after the load take room of their own, and
// a save gives the same bytes back.
TEST_F(Dir, AHandMadeFileLoadsWordForWordAndSavesBackByteForByte) {
    constexpr uint32_t kBig = 40;  // 2560 pages
    const uint32_t pages = kBig * 64;
    std::vector<uint8_t> file(sim::DeviceFileBytes(kBig), 0xFF);
    auto word = [](uint32_t page, uint32_t w) { return uint16_t(page * 2654435761u + w * 40503u); };
    auto erased = [](uint32_t page) { return page % 7 == 3 || (page >= 640 && page < 704); };
    constexpr uint32_t kLastByteOnly = 1001;
    uint32_t written = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        uint8_t* at = file.data() + size_t(p) * 2112;
        if (p == kLastByteOnly) {
            at[2111] = 0xFE;
        } else if (!erased(p)) {
            for (uint32_t w = 0; w < 1056; ++w) {
                at[2 * w] = uint8_t(word(p, w) >> 8);
                at[2 * w + 1] = uint8_t(word(p, w));
            }
        } else {
            continue;
        }
        ++written;
    }
    Write(File(1), file);
    Device d(kBig);
    d.AdoptArray(sim::LoadDeviceFile(File(1), kBig));
    EXPECT_EQ(d.stored_pages(), written);
    for (uint32_t p = 0; p < pages; ++p) {
        const uint16_t* words = d.PageData(p);
        if (p == kLastByteOnly) {
            ASSERT_NE(words, nullptr);
            EXPECT_EQ(words[1055], 0xFFFE);
            EXPECT_EQ(words[0], 0xFFFF);
        } else if (erased(p)) {
            EXPECT_EQ(words, nullptr) << "erased page " << p << " stored";
        } else {
            ASSERT_NE(words, nullptr) << p;
            for (uint32_t w = 0; w < 1056; ++w)
                ASSERT_EQ(words[w], word(p, w)) << "page " << p << " word " << w;
        }
    }
    sim::SaveDeviceFile(File(2), d);
    EXPECT_TRUE(Bytes(File(2)) == file);

    // Every erased page written now: none may land on a page already held.
    for (uint32_t p = 0; p < pages; ++p) {
        if (!erased(p)) continue;
        std::vector<uint16_t> words(1056);
        for (uint32_t w = 0; w < 1056; ++w) words[w] = word(p, w);
        d.SetRawPage(p / 64, p % 64, words);
    }
    EXPECT_EQ(d.stored_pages(), pages);
    for (uint32_t p = 0; p < pages; ++p) {
        if (p == kLastByteOnly) continue;
        const uint16_t* words = d.PageData(p);
        ASSERT_NE(words, nullptr) << p;
        for (uint32_t w = 0; w < 1056; ++w)
            ASSERT_EQ(words[w], word(p, w)) << "page " << p << " word " << w;
    }
}

TEST_F(Dir, UnusableFilesGiveAnErrorNamingTheFileAndStayAsTheyWere) {
    Device d(kBlocks);
    d.MarkFactoryBad(1);
    sim::SaveDeviceFile(File(1), d);
    auto whole = Bytes(File(1));
    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        const char* says;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(whole.begin(), whole.end() - 1), "truncated"},
        {"empty", {}, "truncated"},
        {"foreign", std::vector<uint8_t>(whole.size() + 100, 0x00), "not a dump"},
    };
    for (auto& c : cases) {
        Write(File(3), c.content);
        try {
            sim::LoadDeviceFile(File(3), kBlocks);
            ADD_FAILURE() << c.name;
        } catch (const sim::DeviceFileError& e) {
            EXPECT_NE(std::string(e.what()).find(File(3)), std::string::npos) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(Bytes(File(3)), c.content) << c.name;
    }
    fs::create_directory(File(4));
    EXPECT_THROW(sim::LoadDeviceFile(File(4), kBlocks), sim::DeviceFileError);
    EXPECT_THROW(sim::LoadDeviceFile((dir / "missing.nand").string(), kBlocks),
                 sim::DeviceFileError);
}

// The save cannot be finished: the process may write no more than half a
// device file (as a full disk would stop it, for any user).
TEST_F(Dir, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    Device d(kBlocks);
    d.MarkFactoryBad(2);
    sim::SaveDeviceFile(File(1), d);
    const auto before = Bytes(File(1));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = rlim_t(sim::DeviceFileBytes(kBlocks) / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Device e(kBlocks);
    EXPECT_THROW(sim::SaveDeviceFile(File(1), e), sim::DeviceFileError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(Bytes(File(1)), before);
    size_t files = 0;
    for (const auto& f : fs::directory_iterator(dir)) files += f.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// A FIFO in a socket's place is refused at once, never waited on.
TEST_F(Dir, AFifoIsNoDeviceFile) {
    ASSERT_EQ(::mkfifo(File(2).c_str(), 0644), 0);
    try {
        sim::LoadDeviceFile(File(2), kBlocks);
        ADD_FAILURE() << "a FIFO was read";
    } catch (const sim::DeviceFileError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
}

}  // namespace
