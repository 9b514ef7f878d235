// One engine job of every registered scheme on this device, for tests that
// run them all through test::EngineRig on the device's 2048 blocks: the
// features a scheme needs for a real job (besides "Bad block handling
// type"), a short image from block 0 that it accepts and places, what the
// image must carry for it, where factory bad blocks may sit, and the text of
// the schemes that refuse this device.
//
//   for (const test::RegistrySchemeJob& job : test::RegistrySchemeJobs()) {
//       test::EngineRig rig(test::RegistryJobOptions(job));
//       test::SetTextFeatures(rig, job);
//       test::RegistryJobBad(job).MarkOn(rig);
//       std::vector<uint8_t> img = test::RegistryJobImage(job);
//       // the host selects blocks 0 .. job.image_blocks - 1 for programming
//       // and asks for them in its requests
//       ...
//   }
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace test {

// Factory bad blocks of the four devices, by DUT index: the blocks marked
// with 0x0000 in spare word 0 of page 0, and those marked the same way in
// page 1 alone (page 0 left erased), as this device marks them.
struct FactoryBadSet {
    std::vector<uint32_t> page0[4];
    std::vector<uint32_t> page1[4];

    // Block -> the DUT mask it is bad on, as rig.BadBlocks() reports it.
    std::map<uint32_t, uint8_t> Masks() const;
    // Marks every block on its device.
    void MarkOn(EngineRig& rig) const;
};

struct RegistrySchemeJob {
    uint32_t id = 0;
    const char* name = "";  // the registry's display name
    // Numeric features of a working job on this device.
    std::map<std::string, uint32_t> features = {};
    // Features the scheme reads as text.
    std::map<std::string, std::string> text_features = {};
    // The blocks of the job: test::JobImage(image_blocks), from block 0, is
    // what the host selects for programming and asks for in its program and
    // verify requests; the scheme adds its own blocks.
    uint32_t image_blocks = 8;
    // Makes test::JobImage(image_blocks) acceptable to the scheme: the mark
    // words its table tests left erased in the mark pages, or the blocks it
    // reads from the image beyond the job's (a header, a template, tables it
    // takes addresses from), which make the image longer than the job's
    // blocks; none: the image as it is.
    std::function<void(std::vector<uint8_t>& img)> prepare_image = {};
    // The factory bad blocks of a job of this scheme, where the default
    // (DefaultFactoryBad()) does not suit it; none: the default.
    std::optional<FactoryBadSet> bad = {};
    // The text (and code) of the error the scheme refuses this device with
    // while it is initialised or powered up; nullptr: it accepts the device.
    const char* refusal = nullptr;
    uint32_t refusal_code = 553;
    // False only for a scheme that by design handles no bad block: it finds
    // the marks at power up, but its job erases and programs every block.
    bool avoids_bad_blocks = true;
    // The scheme has the engine program pages 0 and 1 of every bad block
    // with zeros on purpose, so that the target finds them marked; the rest
    // of such a block stays as it was.
    bool zero_fills_bad_blocks = false;
};

// How a test prints an entry: its ID and display name.
inline void PrintTo(const RegistrySchemeJob& job, std::ostream* os) {
    *os << std::hex << "0x" << job.id << std::dec << " \"" << job.name << "\"";
}

// A parameterised test's name for an entry: "x1A_Qualcomm_Multiple_Partition_style".
std::string RegistryCaseName(const ::testing::TestParamInfo<RegistrySchemeJob>& info);

// Bad blocks in blocks low .. low + 4 and, with `top`, block 2046, marked in
// page 0 on some sockets and in page 1 on others, one block bad on two
// sockets.
FactoryBadSet FactoryBadFrom(uint32_t low, bool top = true);

// FactoryBadFrom(2): inside the first image blocks and near the device's
// top; blocks 0 and 1 good everywhere.
const FactoryBadSet& DefaultFactoryBad();

// One entry per registered scheme, in registration order.
const std::vector<RegistrySchemeJob>& RegistrySchemeJobs();

// The rig options of a job: the device's 2048 blocks, the scheme and its
// numeric features.
EngineOptions RegistryJobOptions(const RegistrySchemeJob& job);

// The job's text features on the rig's host (before Initialize).
void SetTextFeatures(EngineRig& rig, const RegistrySchemeJob& job);

// The job's image, prepared for the scheme.
std::vector<uint8_t> RegistryJobImage(const RegistrySchemeJob& job, uint32_t seed = 1);

// The job's factory bad blocks.
inline const FactoryBadSet& RegistryJobBad(const RegistrySchemeJob& job) {
    return job.bad ? *job.bad : DefaultFactoryBad();
}

// The given spare words of the given pages of every block of img set to
// 0xFFFF.
void EraseSpareWords(std::vector<uint8_t>& img, const std::vector<uint32_t>& pages,
                     const std::vector<uint32_t>& words);

}  // namespace test
