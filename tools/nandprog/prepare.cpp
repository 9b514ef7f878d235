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
    return "";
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

    if (opt.features_path.empty()) {
        job.features = {Feature{"Bad block handling type", false, 1, "", 0}};
    } else {
        if (auto err = LoadFeatures(opt.features_path, job.features); !err.empty()) return err;
    }

    if (!opt.image_path.empty()) {
        // The rest of the last block is what an erased device holds.
        if (auto err = ReadRegularFile("image", opt.image_path, kDeviceBytes, kBlockBytes, 0xFF,
                                       job.image, job.image_bytes);
            !err.empty())
            return err;
        if (job.image_bytes == 0) return "image " + opt.image_path + " is empty";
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
