// A job as nandprog runs it. What the user asks for (options or a job file)
// is read and checked whole before anything touches the devices; the job is
// then carried out as the programmer firmware does it: the module loaded, the
// handshake, the special features, Initialize, the operations in order and
// signal 4, with the simulated board under the host.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AlgorithmTypes.h"
#include "args.h"

namespace nandprog {

enum class Op { kPowerUp, kIdCheck, kErase, kBlankCheck, kProgram, kVerify, kRead, kPowerDown };

// "power-up", "id-check", ... as the --ops list names them (taken with or
// without the dash: "powerup").
const char* OpName(Op op);
bool OpFromName(const std::string& name, Op& op);
// The module's name of what failed, as MisCompare reports it: "ID_CHECK", ...
const char* DevOpName(AlgorithmTypes::DEV_OP_E op);

// Decimal or 0x-hex, at most 32 bits; nothing else (no sign, no octal).
bool ParseNumber(const std::string& text, uint32_t& value);
// The pieces between the separators, empty ones included ("a,,b": three).
std::vector<std::string> Split(const std::string& s, char sep);
// The lines of a text file: LF, CRLF and CR ends, a leading UTF-8
// byte-order mark dropped.
std::vector<std::string> TextLines(const std::string& text);
// Without the blanks (spaces, tabs, CRs) at either end.
std::string Trim(const std::string& s);
// Text fit for one line of output: control characters but the tab as \n,
// \r or \xHH, so that no message ever spans two lines.
std::string OneLine(const std::string& s);

// Bytes of one block of an image: 64 pages of 1024 + 32 words, each word
// upper byte first.
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageBytes;
constexpr uint32_t kDeviceBlocks = 2048;
constexpr uint64_t kDeviceBytes = uint64_t(kDeviceBlocks) * kBlockBytes;
// The generated image of a job without --image, and the factory bad blocks
// of the default job's fresh devices (each socket its own, inside the blocks
// the image reaches, so that the scheme has something to skip).
constexpr uint32_t kDefaultImageBlocks = 24;
constexpr uint32_t kDefaultBadBlocksMax = 3;

// --fpga's value: 0x0010 standard, 0xF019 16-bit TSOP or 0xF110[:2-6]
// accelerated (revision 6 when none is given). Returns "" or the problem.
std::string ParseFpga(const std::string& text, uint16_t& version, uint8_t& revision);

// A special feature: a number, or a text ("name = \"text\"").
struct Feature {
    std::string name;
    bool is_text = false;
    uint32_t value = 0;
    std::string text;
    int line = 0;  // where the features file gives it (0: a default)
};
using Features = std::vector<Feature>;

// A features file: one "name = value" a line, the name exactly as the system
// uses it, the value decimal or 0x-hex, or a text in double quotes; LF, CRLF
// or CR line ends and a UTF-8 byte-order mark are taken. Blank lines, and
// lines starting with '#' that hold no '=', are skipped; a second '=' is
// refused. Returns "" or the problem, naming `where` and the line.
std::string ParseFeatures(const std::string& text, const std::string& where, Features& out);
// A features file read whole and parsed.
std::string LoadFeatures(const std::string& path, Features& out);

// The options of `nandprog run`, from the command line or a job file.
struct JobOptions {
    std::string features_path;  // empty: the default features (scheme Skip)
    std::string image_path;     // empty: a generated image when the job programs or verifies
    std::string devices_dir;    // empty: a fresh temporary directory, removed at the end
    uint16_t fpga_version = 0x0010;
    uint8_t fpga_revision = 0;
    std::vector<Op> ops;                           // empty: the default operations
    std::vector<int> read_sockets = {1, 2, 3, 4};  // socket numbers, ascending
    // Where read-back images go (one socket: this file; several:
    // FILE.socketN); empty: they are only compared with the image.
    std::string read_to;
    std::string log_path;
    std::set<int> host_flags;            // HostFlagGet ids set for the job (--host-flags)
    std::vector<std::string> job_files;  // the job files read, in order
    bool verbose = false;
    uint32_t seed = 1;
    bool help = false;
    // `nandprog scan`: power up, ID check and power down of a devices
    // directory, its files written only when the scan changed a device.
    bool scan = false;
    uint32_t blocks = 2048;  // the devices' blocks (scan: --blocks)
};

// The options of `run` and of `scan`.
extern const std::vector<OptionDef> kRunOptions, kScanOptions;

// Parses the arguments of `nandprog run`; a job file (--job FILE, or a first
// argument that is no option) is read where it stands, so that later options
// override it. Returns "" or the problem in one line.
std::string ParseRunArgs(const std::vector<std::string>& args, JobOptions& o);
// The same for `nandprog scan`, whose job is always power-up, id-check,
// power-down.
std::string ParseScanArgs(const std::vector<std::string>& args, JobOptions& o);
// --blocks: a device of 2 to 2048 blocks.
std::string ParseBlocks(const std::string& text, uint32_t& blocks);

// The default operations: all of them, in the order of Op.
std::vector<Op> DefaultOps();

// The host flags a job may set, by the name --host-flags takes.
struct HostFlagName {
    const char* name;
    int id;
};
extern const HostFlagName kHostFlags[1];

// The job's kind, as OpInfoGet tells the module: program-verify (10) when
// the job programs and verifies, program (3), read-verify (13) when it
// verifies without programming, and kHostOpOther for any other job.
constexpr uint32_t kHostOpOther = 1;
uint32_t HostOpFor(const std::vector<Op>& ops);

// Everything the job needs, read and checked; nothing is written yet.
struct Job {
    JobOptions opt;
    std::vector<Op> ops;
    Features features;
    // Whole blocks, the last padded with 0xFF; empty: no image. RunJob lends
    // it to the host for the job and gives it back, so it is held once.
    std::vector<uint8_t> image;
    uint64_t image_bytes = 0;  // before padding
    uint32_t image_blocks = 0;
    bool image_generated = false;
};
// Reads and checks the job's input. Returns "" or the problem in one line.
std::string PrepareJob(const JobOptions& opt, Job& job);

// Where the read-back image of a socket goes.
std::string ReadBackPath(const JobOptions& opt, int socket);

// The upper bound of an image, a read-back, a features or a job file.
constexpr uint64_t kTextFileMax = 1 << 20;

// The generated image: seeded random bytes with the bad-block mark positions
// (spare word 0 of pages 0 and 1 of each block) left 0xFFFF.
std::vector<uint8_t> GeneratedImage(uint32_t blocks, uint32_t seed);

struct SocketResult {
    bool failed = false;
    Op op = Op::kPowerUp;  // the failing operation
    bool has_address = false;
    uint32_t address = 0;  // device address, block << 12 | page (+ word where the op gives it)
    bool bad_known = false;
    std::vector<uint32_t> bad_blocks;  // initial bad blocks found at power up
    uint64_t device_ns = 0;            // modeled time until the end or the failing operation
    bool read_done = false;            // the socket was read back
    bool read_written = false;         // ... into ReadBackPath()
    bool read_equal = false;           // ... and equals the image in the blocks read
    uint32_t read_pages_differ = 0;    // the pages that differ from the image
    uint32_t read_first_block = 0;     // ... the first of them: its logical block
    uint32_t read_first_page = 0;      // ... and page
    std::string reason;                // the module's words for the failure
    std::string dev_op;                // the module's name of what failed ("READ"), if it gave one
};

struct JobResult {
    bool ran = false;   // the job started (its log could be opened)
    int exit_code = 0;  // 0 every socket passed, 1 a socket or the job failed, 2 bad input
    std::string error;  // one line: why the job stopped (empty when it ran through)
    std::array<SocketResult, 4> sockets;  // socket 1 to 4
    std::string scheme;                   // the scheme's display name, from the event log
    uint64_t device_ns = 0;
    std::vector<std::pair<Op, uint64_t>> op_ns;       // the modeled time of each operation run
    std::vector<std::pair<Op, uint64_t>> op_wall_ns;  // and the wall time it took here
    uint64_t wall_ns = 0;
    std::string devices_dir;  // where the devices were (a temporary one is gone by now)
    // The separate verify was left out: the pages were compared while
    // programming ("Verify After Programming" = 1 in a program-verify job).
    bool verified_while_programming = false;
    // Features of the file the module never asked for, each with the
    // closest name it did ask for.
    std::vector<std::string> warnings;
    // Image blocks holding data that the scheme places on no device block
    // (the program list no longer holds them once the scheme has placed
    // the image at power up), ascending; and how many image blocks the read
    // left out for that reason, holding data or not.
    std::vector<uint32_t> unplaced;
    uint32_t read_left_out = 0;
    // A device was erased or programmed; the devices directory was written.
    bool devices_changed = false;
    bool devices_saved = false;
};

// The warning for image blocks holding data that the scheme places nowhere.
std::string UnplacedWarning(const std::vector<uint32_t>& blocks);

// Runs a prepared job. Log lines (the event log and the host's own lines)
// go to `log` as they come.
JobResult RunJob(Job& job, const std::function<void(const std::string&)>& log);
// The same with the job's --log file: its lines go to the file and to echo.
// A log that cannot be written fails the job (exit 1, naming the file) and
// leaves the old log as it was; so does a job refused for its input.
JobResult RunWithLog(Job& job, const std::function<void(const std::string&)>& echo);

// What `run` and `scan` print after their table: one line a failed socket
// (standard output), the job's error and how many sockets failed, and the
// warnings (standard error).
void PrintFailures(const char* command, const JobResult& r);
void PrintWarnings(const char* command, const JobResult& r);

}  // namespace nandprog
