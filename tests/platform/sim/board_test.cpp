// The board: mapping, the host's supplies and pins, persistence of the sockets.
#include "sim/board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "hw.h"
#include "hw/address_map.h"
#include "sim/clock.h"
#include "sim/devices_dir.h"

namespace {

namespace a = hw::addr;
namespace fs = std::filesystem;

sim::BoardConfig Small(const std::string& dir = "") {
    sim::BoardConfig c;
    c.blocks = 4;
    c.devices_dir = dir;
    return c;
}

uint16_t Id(sim::nand::Device& d) {
    d.WriteCycle(true, false, 0x90);
    d.WriteCycle(false, true, 0x00);
    d.ReadCycle();
    return d.ReadCycle();
}

TEST(Board, AttachEnablesAllSocketsAndTheDestructorUnmaps) {
    sim::SimHost host;
    {
        sim::Board board(Small());
        board.Attach(host);
        EXPECT_EQ(hw::Read16(a::kDutCtrl) >> 12, 0xF);
        EXPECT_EQ(host.DutStateGet(1), DUT_ENABLED);
        const uint64_t t = board.device_time_ns();
        hw::Read16(a::kDutCtrl);
        EXPECT_EQ(board.device_time_ns() - t, 250u);
    }
    EXPECT_THROW(hw::Read16(a::kDutCtrl), hw::BusFault);
    EXPECT_THROW(hw::Read32(a::BR(3)), hw::BusFault);
}

TEST(Board, SuppliesDriversAndPinsReachTheDevices) {
    sim::SimHost host;
    sim::Board board(Small());
    board.Attach(host);
    auto& d = board.device(2);
    host.Supply1Set(330, false);  // latched, not applied
    host.DriversEnable(true);
    EXPECT_FALSE(d.powered());
    host.Supply1Set(330, true);
    EXPECT_TRUE(d.powered());
    host.Supply2Set(0, true);  // not the part's supply
    EXPECT_TRUE(d.powered());
    host.DriversEnable(false);
    EXPECT_FALSE(d.powered());
    host.DriversEnable(true);
    host.PinLevelSet(PIN_CE, PIN_LOW, 0, 0);
    host.PinLevelSet(PIN_WP, PIN_HIGH, 0, 0);
    EXPECT_FALSE(d.ce_high());
    EXPECT_TRUE(d.wp_high());
    EXPECT_EQ(Id(d), 0xCA);
    board.SetMissingPower(2, true);
    EXPECT_FALSE(d.powered());
    EXPECT_EQ(Id(d), 0xFFFF);
    host.Supply1Set(0, true);
    EXPECT_FALSE(board.device(0).powered());
}

struct Persist : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/board_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Persist, SavedDevicesComeBackInANewBoard) {
    std::vector<uint16_t> page(1056);
    for (uint32_t i = 0; i < 1056; ++i) page[i] = uint16_t(i * 0x0F0F);
    {
        sim::Board board(Small(dir.string()));
        board.device(1).SetRawPage(3, 63, page);
        board.device(3).MarkFactoryBad(2);
        board.Save();
    }
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(fs::exists(dir / sim::SocketFileName(s)));
    sim::Board again(Small(dir.string()));
    EXPECT_EQ(again.device(1).RawPage(3, 63), page);
    EXPECT_TRUE(again.device(3).MarkedBad(2));
    EXPECT_EQ(again.device(0).stored_pages(), 0u);
    // An unchanged device is not written again.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat((dir / "socket1.nand").c_str(), &before), 0);
    again.device(2).MarkFactoryBad(1);
    again.Save();
    ASSERT_EQ(::stat((dir / "socket1.nand").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(::stat((dir / "socket2.nand").c_str(), &after), 0);
}

TEST_F(Persist, ABadFileOrMissingDirectoryIsAnErrorAndNothingIsWritten) {
    {
        sim::Board board(Small(dir.string()));
        board.Save();
    }
    fs::resize_file(dir / "socket3.nand", 1000);
    try {
        sim::Board board(Small(dir.string()));
        ADD_FAILURE();
    } catch (const sim::DeviceFileError& e) {
        EXPECT_NE(std::string(e.what()).find("socket3.nand"), std::string::npos);
    }
    EXPECT_EQ(fs::file_size(dir / "socket3.nand"), 1000u);
    // With two files bad, the first socket's is reported, however the reads
    // of the four files interleave.
    fs::resize_file(dir / "socket1.nand", 10);
    for (int round = 0; round < 5; ++round) {
        try {
            sim::Board board(Small(dir.string()));
            ADD_FAILURE();
        } catch (const sim::DeviceFileError& e) {
            EXPECT_NE(std::string(e.what()).find("socket3.nand"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(sim::Board(Small((dir / "nothing").string())), sim::DeviceFileError);
    // Nothing stays mapped after a failed construction.
    EXPECT_THROW(hw::Read16(a::kDutCtrl), hw::BusFault);
}

// A socket whose file cannot be replaced (a directory stands in its place)
// fails the save with its own error; the other sockets are saved all the
// same, and the next save writes the one that failed and nothing else.
TEST_F(Persist, ASocketThatCannotBeSavedLeavesTheOthersSavedAndIsWrittenNextTime) {
    sim::Board board(Small(dir.string()));
    for (int n = 0; n < 4; ++n) board.device(n).MarkFactoryBad(uint32_t(n));
    fs::create_directories(dir / "socket2.nand" / "in-the-way");
    try {
        board.Save();
        ADD_FAILURE() << "the save went through";
    } catch (const sim::DeviceFileError& e) {
        EXPECT_NE(std::string(e.what()).find("socket2.nand"), std::string::npos) << e.what();
    }
    for (int s : {1, 3, 4}) EXPECT_TRUE(fs::is_regular_file(dir / sim::SocketFileName(s))) << s;
    size_t entries = 0;
    for (const auto& f : fs::directory_iterator(dir)) entries += f.exists();
    EXPECT_EQ(entries, 4u);  // no temporary file left
    struct stat before[5] = {};
    for (int s : {1, 3, 4})
        ASSERT_EQ(::stat((dir / sim::SocketFileName(s)).c_str(), &before[s]), 0);
    fs::remove_all(dir / "socket2.nand");
    board.Save();
    sim::Board again(Small(dir.string()));
    for (int n = 0; n < 4; ++n) EXPECT_TRUE(again.device(n).MarkedBad(uint32_t(n))) << n;
    for (int s : {1, 3, 4}) {
        struct stat after {};
        ASSERT_EQ(::stat((dir / sim::SocketFileName(s)).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before[s].st_ino) << "socket " << s << " written again";
    }
}

// The four files are written at once; each still gets the mode an ordinary
// file gets under the process's umask, and the umask stays as it was.
TEST_F(Persist, SavedFilesHaveTheUmasksModeAndTheUmaskStays) {
    const mode_t mask = ::umask(027);
    {
        sim::Board board(Small(dir.string()));
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n < 4; ++n) board.device(n).MarkFactoryBad(uint32_t(round));
            board.Save();
            EXPECT_EQ(::umask(027), mode_t(027));
        }
    }
    for (int s = 1; s <= 4; ++s) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / sim::SocketFileName(s)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0640)) << s;
    }
    ::umask(mask);
}

}  // namespace
