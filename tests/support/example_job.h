// An example job as a user runs it: a temporary directory with a devices
// directory and an image, nandprog run on them with an example features
// file, and the device files read back after the job.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nand/nand_device.h"
#include "sim/devices_dir.h"
#include "support/nandprog_run.h"

namespace test {

// The path of a features file in the project's examples directory.
inline std::filesystem::path ExampleFeatures(const std::string& name) {
    return std::filesystem::path(NANDALG_EXAMPLES_DIR) / name;
}

class ExampleJob {
  public:
    // tag names the temporary directory, so a job left behind by a test
    // that stopped on a fatal failure tells which test made it.
    explicit ExampleJob(const std::string& tag) {
        std::string tmpl = "/tmp/" + tag + ".XXXXXX";
        if (::mkdtemp(tmpl.data())) m_dir = tmpl;
    }
    ~ExampleJob() {
        if (!m_dir.empty() && !::testing::Test::HasFatalFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    ExampleJob(const ExampleJob&) = delete;
    ExampleJob& operator=(const ExampleJob&) = delete;

    // False when the temporary directory could not be made.
    bool ok() const { return !m_dir.empty(); }
    const std::filesystem::path& dir() const { return m_dir; }
    std::string devs() const { return (m_dir / "devs").string(); }
    std::string image() const { return (m_dir / "image.bin").string(); }

    // nandprog devices create on the job's devices directory; bad is the
    // tool's --bad arguments.
    ToolResult CreateDevices(const std::string& bad) const {
        return RunNandprog("devices create '" + devs() + "' " + bad);
    }

    void WriteImage(const std::vector<uint8_t>& img) const {
        std::ofstream(image(), std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    }

    // nandprog run with the features file on the job's image and devices;
    // args are the further options (--ops, -v, host flags).
    ToolResult Run(const std::filesystem::path& features, const std::string& args = "") const {
        return RunNandprog("run --features '" + features.string() + "' --image '" + image() +
                           "' --devices '" + devs() + "'" + (args.empty() ? "" : " " + args));
    }

    // nandprog scan of the job's devices with the features file; with
    // detect the scan's features add "bad block detection" = 1, so a scheme
    // finds its bad blocks from the tables it wrote alone.
    ToolResult Scan(const std::filesystem::path& features, bool detect = false) const {
        std::filesystem::path f = features;
        if (detect) {
            f = m_dir / "scan.features";
            std::ofstream out(f);
            out << std::ifstream(features).rdbuf() << "bad block detection = 1\n";
        }
        return RunNandprog("scan --devices '" + devs() + "' --features '" + f.string() + "'");
    }

    // The device file of DUT index dut as the job left it.
    void LoadDevice(int dut, sim::nand::Device& dev) const {
        dev.AdoptArray(sim::LoadDeviceFile(sim::DeviceFilePath(devs(), dut), 2048));
    }

  private:
    std::filesystem::path m_dir;
};

}  // namespace test
