// nandprog's jobs run in this process (no devices directory of the user's:
// the default job's fresh devices, with their seeded factory bad blocks):
// what the host asks of the module for an image and a scheme, and what the
// job's result says of it.
#include "job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/seeded_image.h"

namespace {

using nandprog::JobResult;
using nandprog::kBlockBytes;

// The default job's devices (seed 1): the factory bad blocks of each socket.
// Socket 1: 19 26; socket 2: 1 4 8; socket 3: 3 4 7; socket 4: 5 11.

// A job of the features (a features file's text) on an image, every
// operation in order unless ops says otherwise.
JobResult RunInProcess(const std::string& features, std::vector<uint8_t> image,
                       std::vector<nandprog::Op> ops = {}, std::vector<int> read_sockets = {}) {
    nandprog::Job job;
    job.opt.ops = ops;
    if (!read_sockets.empty()) job.opt.read_sockets = read_sockets;
    job.ops = ops.empty() ? nandprog::DefaultOps() : ops;
    EXPECT_EQ(nandprog::ParseFeatures(features, "features", job.features), "");
    job.image_bytes = image.size();
    image.resize((image.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, 0xFF);
    job.image_blocks = uint32_t(image.size() / kBlockBytes);
    job.image = std::move(image);
    return nandprog::RunJob(job, [](const std::string&) {});
}

// Image blocks [first, first + n) erased.
void Erase(std::vector<uint8_t>& img, uint32_t first, uint32_t n) {
    std::fill(img.begin() + long(first * kBlockBytes),
              img.begin() + long((first + n) * kBlockBytes), 0xFF);
}

// The seeded image of `data` blocks, then erased blocks to `blocks`.
std::vector<uint8_t> PaddedImage(uint32_t data, uint32_t blocks, uint32_t seed = 5) {
    std::vector<uint8_t> img = sim::SeededImage(data, seed);
    img.resize(size_t(blocks) * kBlockBytes, 0xFF);
    return img;
}

// Every socket passed and read back what the image holds, but for `differ`
// pages from page 0 of block `first` on (a scheme's own table pages).
void ExpectPassedAndReadEqual(const JobResult& r, uint32_t left_out, uint32_t differ = 0,
                              uint32_t first = 0) {
    EXPECT_EQ(r.exit_code, 0) << r.error;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s + 1);
        const nandprog::SocketResult& k = r.sockets[size_t(s)];
        EXPECT_FALSE(k.failed) << k.reason;
        EXPECT_TRUE(k.read_done);
        EXPECT_EQ(k.read_equal, differ == 0);
        EXPECT_EQ(k.read_pages_differ, differ);
        if (differ) {
            EXPECT_EQ(std::make_pair(k.read_first_block, k.read_first_page),
                      std::make_pair(first, 0u));
        }
    }
    EXPECT_EQ(r.read_left_out, left_out);
}

// Two QMP partitions: image blocks 0-7 into device blocks 0-19, image
// blocks 20-27 into 20-39; the fourteen others are unused.
std::string TwoPartitions() {
    std::string f = "Bad block handling type = 0x1A\nBB: max allowed = 8\n";
    const uint32_t parts[2][3] = {{0, 19, 8}, {20, 39, 8}};
    for (int p = 1; p <= 16; ++p)
        for (int k = 0; k < 3; ++k) {
            static const char* const kWhat[] = {"Start", "End", "Length"};
            const uint32_t v = p <= 2 ? parts[p - 1][k] : 0xFFFFFFFF;
            f += "QMP Partition " + std::to_string(p) + " " + kWhat[k] + " = " + std::to_string(v) +
                 "\n";
        }
    return f;
}

TEST(NandprogJob, ImageBlocksThatTheSchemePlacesNowhereAreNamedAndLeftOutOfTheRead) {
    std::vector<uint8_t> img = sim::SeededImage(30, 9);
    const JobResult r = RunInProcess(TwoPartitions(), img);
    const std::vector<uint32_t> unplaced = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 28, 29};
    EXPECT_EQ(r.unplaced, unplaced);
    EXPECT_EQ(nandprog::UnplacedWarning(r.unplaced),
              "14 image blocks holding data are placed on no device block by the scheme "
              "(outside its partitions, or past a partition's length): 8 9 10 11 12 13 14 15 ...");
    // What is read is the image's: the blocks left out are not compared.
    ExpectPassedAndReadEqual(r, 14);

    // The image as the partitions take it: nothing to warn of.
    Erase(img, 8, 12);
    Erase(img, 28, 2);
    const JobResult fit = RunInProcess(TwoPartitions(), img);
    EXPECT_TRUE(fit.unplaced.empty());
    ExpectPassedAndReadEqual(fit, 14);
}

// A whole-device image whose blocks past the scheme's room are erased (a
// dump of a device) is taken; one holding data there is refused, naming the
// first such block and the room, before any device is touched.
TEST(NandprogJob, AWholeDeviceImageIsTakenWhenAllPastTheSchemesRoomIsErased) {
    // Skip with room for 2000 bad blocks places 48 blocks.
    const std::string skip48 = "Bad block handling type = 1\nBB: max allowed = 2000\n";
    std::vector<uint8_t> img = PaddedImage(10, 2048);
    const JobResult r = RunInProcess(skip48, img);
    EXPECT_TRUE(r.unplaced.empty());
    ExpectPassedAndReadEqual(r, 0);

    img[size_t(1000) * kBlockBytes + 77] = 0x12;
    const JobResult refused = RunInProcess(skip48, img);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.error,
              "the image holds data in block 1000, past the 48 blocks the scheme places on this "
              "device");
    for (const auto& s : refused.sockets) EXPECT_FALSE(s.read_done);
}

// A scheme that checks the image's size against its room when it starts
// refuses a whole-device image; the job starts again without the image's
// trailing erased blocks, and places its data.
TEST(NandprogJob, AWholeDeviceImageIsTakenByASchemeThatChecksItsSizeWhenItStarts) {
    using nandprog::Op;
    const JobResult r =
        RunInProcess("Bad block handling type = 0x0B\nBB: max allowed = 40\n",
                     PaddedImage(10, 2048), {Op::kPowerUp, Op::kProgram, Op::kVerify});
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// Whole-device jobs with read: the blocks the scheme switched off (outside
// its partitions) are not read, so the read does not run into the scheme's
// refusal of them.
TEST(NandprogJob, WholeDeviceJobsWithReadPassWhereTheSchemeSwitchesBlocksOff) {
    struct Case {
        const char* name;
        std::string features;
        std::vector<std::pair<uint32_t, uint32_t>> data;  // image block runs holding data
        uint32_t left_out;
        uint32_t table_pages, first_table_block;  // read back as the scheme's own
    };
    const Case cases[] = {
        {"Mixed style Multiple Partition",
         "Bad block handling type = 0x9C\nBB: max allowed = 8\n"
         "QMP Partition 1 Start = 0\nQMP Partition 1 End = 29\nQMP Partition 1 Length = 20\n"
         "QMP Partition 1 Style = 1\n"
         "QMP Partition 2 Start = 30\nQMP Partition 2 End = 39\nQMP Partition 2 Length = 2\n"
         "QMP Partition 2 Style = 2\n",
         {{0, 20}, {38, 2}},
         2048 - 22,
         2,  // page 0 of each map block: the socket's bad-block table
         38},
        {"MTK_MTD_MP",
         "Bad block handling type = 0xD5\nBB: max allowed = 8\n"
         "Partition 0 Physical Start = 0\nPartition 0 Data Size = 0x140000\n"
         "Partition 1 Physical Start = 0x600000\nPartition 1 Data Size = 0x100000\n",
         {{0, 18}},
         2048 - 18,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img(size_t(2048) * kBlockBytes, 0xFF);
        for (auto [first, n] : c.data) {
            const auto run = sim::SeededImage(n, first + 1);
            std::copy(run.begin(), run.end(), img.begin() + long(first * kBlockBytes));
        }
        const JobResult r = RunInProcess(c.features, std::move(img));
        EXPECT_TRUE(r.unplaced.empty());
        ExpectPassedAndReadEqual(r, c.left_out, c.table_pages, c.first_table_block);
    }
}

// KVQ's whole-device job: its two table blocks are served in place of the
// image's last two logical blocks, and its reserve blocks read back as
// nothing of the image's; the read runs into no refusal of them.
TEST(NandprogJob, AWholeDeviceKvqJobWithReadPasses) {
    using nandprog::Op;
    const JobResult r = RunInProcess(
        "Bad block handling type = 0x94\nBB: max allowed = 40\nBad Block Table Size = 40\n"
        "Bit Mask Table Size = 256\n",
        PaddedImage(20, 2048), {Op::kPowerUp, Op::kErase, Op::kProgram, Op::kRead, Op::kPowerDown},
        {1});
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_FALSE(r.sockets[0].failed) << r.sockets[0].reason;
    EXPECT_TRUE(r.sockets[0].read_done);
    // Pages 0, 3 and 4 of each table block are the socket's own; the reserve
    // blocks 2006-2045 are the scheme's, not the image's.
    EXPECT_EQ(r.sockets[0].read_pages_differ, 6u);
    EXPECT_EQ(r.sockets[0].read_first_block, 2046u);
    EXPECT_EQ(r.sockets[0].read_first_page, 0u);
    EXPECT_EQ(r.read_left_out, 40u);
}

}  // namespace
