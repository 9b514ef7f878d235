// Checking a job's inputs and outputs before anything is written: the
// operations, the files it reads (regular files only), the paths it writes
// (never one of its inputs, nor one another), and the image.
#include <cstring>
#include <set>

#include "files.h"
#include "job.h"
#include "sim/devices_dir.h"
#include "sim/seeded_image.h"

namespace nandprog {

namespace {

// The operations: each once, power up before everything else, power down
// last.
std::string CheckOps(const std::vector<Op>& ops) {
    std::set<Op> seen;
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op op = ops[i];
        if (!seen.insert(op).second)
            return std::string("--ops: ") + OpName(op) + " is listed twice";
        if (op != Op::kPowerUp && !seen.count(Op::kPowerUp))
            return std::string("--ops: ") + OpName(op) + " needs power-up before it";
        if (op == Op::kPowerDown && i + 1 != ops.size())
            return "--ops: power-down must be the last operation";
    }
    return "";
}

bool Has(const std::vector<Op>& ops, Op op) {
    for (Op o : ops)
        if (o == op) return true;
    return false;
}

std::string CheckDevicesDir(const std::string& dir) {
    if (dir.empty()) return "";
    if (!Exists(dir))
        return "devices directory " + dir +
               " does not exist (make it with mkdir or nandprog devices create)";
    if (!IsDirectory(dir)) return "devices directory " + dir + " is not a directory";
    // A device file is replaced whole at the end of a job: a symbolic link
    // would be replaced by a plain file, its target keeping the old data.
    for (int dut = 0; dut < 4; ++dut) {
        const std::string path = sim::DeviceFilePath(dir, dut);
        if (IsSymbolicLink(path))
            return "device file " + path +
                   " is a symbolic link; a devices directory holds its device files itself";
    }
    return "";
}

// socket1.nand .. socket4.nand: the name of a device file.
bool NamesADeviceFile(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int socket = 1; socket <= 4; ++socket)
        if (name == sim::SocketFileName(socket)) return true;
    return false;
}

// An image is whole pages of 1024 + 32 words; a part-page is no image of
// this device (nor a data-only dump, whose pages are 2048 bytes).
std::string CheckImageSize(const std::string& path, uint64_t bytes) {
    if (bytes % kPageBytes == 0) return "";
    const uint64_t need = (bytes / kPageBytes + 1) * kPageBytes;
    return "image " + path + " is " + std::to_string(bytes) +
           " bytes, not a whole number of pages: a page of this device's image is " +
           std::to_string(kPageBytes) +
           " bytes (1024 data then 32 spare words, each word upper byte first), so the "
           "image would be " +
           std::to_string(need) + " bytes" +
           (bytes % 2048 == 0 ? "; an image of 2048-byte pages (data only, no spare area) looks "
                                "like this"
                              : "");
}

struct NamedPath {
    std::string what, path;
    FileIdentity id;
};

// Every output against every input and every other output, before anything
// is opened for writing.
std::string CheckOutputs(const JobOptions& opt) {
    std::vector<NamedPath> inputs, outputs;
    auto input = [&](const std::string& what, const std::string& path) {
        if (!path.empty()) inputs.push_back({what, path, IdentityOf(path)});
    };
    input("the features file", opt.features_path);
    input("the image", opt.image_path);
    for (const auto& j : opt.job_files) input("the job file", j);
    if (!opt.devices_dir.empty()) {
        input("the devices directory", opt.devices_dir);
        for (int dut = 0; dut < 4; ++dut)
            input("a device file", sim::DeviceFilePath(opt.devices_dir, dut));
    }
    if (!opt.log_path.empty()) outputs.push_back({"--log", opt.log_path, {}});
    if (!opt.read_to.empty())
        for (int socket : opt.read_sockets)
            outputs.push_back({"--read-to", ReadBackPath(opt, socket), {}});
    for (size_t i = 0; i < outputs.size(); ++i) {
        NamedPath& o = outputs[i];
        o.id = IdentityOf(o.path);
        if (!IsDirectory(DirOf(o.path)))
            return "cannot write " + o.what + " " + o.path + ": no directory " + DirOf(o.path);
        if (IsDirectory(o.path))
            return "cannot write " + o.what + " " + o.path + ": it is a directory";
        if (o.id.exists && !IsRegularFile(o.path))
            return "cannot write " + o.what + " " + o.path + ": not a regular file";
        for (const auto& in : inputs)
            if (SameFile(o.id, in.id))
                return o.what + " " + o.path + " is " + in.what + " (" + in.path +
                       "): a job never writes over its input";
        for (size_t k = 0; k < i; ++k)
            if (SameFile(o.id, outputs[k].id))
                return o.what + " " + o.path + " is also " + outputs[k].what + " " +
                       outputs[k].path;
        // Nor over the devices of another devices directory.
        if (NamesADeviceFile(o.path))
            return "cannot write " + o.what + " " + o.path +
                   ": it names a device file of a devices directory";
    }
    return "";
}

}  // namespace

std::vector<uint8_t> GeneratedImage(uint32_t blocks, uint32_t seed) {
    return sim::SeededImage(blocks, seed);
}

std::string ReadBackPath(const JobOptions& opt, int socket) {
    if (opt.read_sockets.size() == 1) return opt.read_to;
    return opt.read_to + ".socket" + std::to_string(socket);
}

std::string PrepareJob(const JobOptions& opt, Job& job) {
    job = Job{};
    job.opt = opt;
    job.ops = opt.ops.empty() ? DefaultOps() : opt.ops;
    if (auto err = CheckOps(job.ops); !err.empty()) return err;
    const bool has_read = Has(job.ops, Op::kRead);
    const bool writes = Has(job.ops, Op::kProgram) || Has(job.ops, Op::kVerify);
    if (!has_read && !opt.read_to.empty()) return "--read-to given, but --ops has no read";
    if (auto err = CheckDevicesDir(opt.devices_dir); !err.empty()) return err;
    if (auto err = CheckOutputs(opt); !err.empty()) return err;

    if (!opt.features_path.empty())
        if (auto err = LoadFeatures(opt.features_path, job.features); !err.empty()) return err;
    // The scheme is Skip when none is named: run without a features file,
    // scan whenever its features name none.
    bool scheme = false;
    for (const auto& f : job.features) scheme |= f.name == "Bad block handling type";
    if (opt.features_path.empty() || (opt.scan && !scheme))
        job.features.insert(job.features.begin(),
                            Feature{"Bad block handling type", false, 1, "", 0});

    if (!opt.image_path.empty()) {
        // The rest of the last block is what an erased device holds.
        if (auto err = ReadRegularFile("image", opt.image_path, kDeviceBytes, kBlockBytes, 0xFF,
                                       job.image, job.image_bytes);
            !err.empty())
            return err;
        if (job.image_bytes == 0) return "image " + opt.image_path + " is empty";
        if (auto err = CheckImageSize(opt.image_path, job.image_bytes); !err.empty()) return err;
        job.image_blocks = uint32_t(job.image.size() / kBlockBytes);
    } else if (writes) {
        job.image = GeneratedImage(kDefaultImageBlocks, opt.seed);
        job.image_bytes = job.image.size();
        job.image_blocks = kDefaultImageBlocks;
        job.image_generated = true;
    }
    if (has_read && opt.read_to.empty() && job.image.empty())
        return "read has no image to compare with: give --read-to FILE or --image FILE";
    return "";
}

}  // namespace nandprog
