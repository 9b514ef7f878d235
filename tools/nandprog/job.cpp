// Running a prepared job: the devices directory taken, the board and the
// host set up, the module loaded and initialised, the operations in order,
// each read-back compared as it is read, and at the end the devices and the
// read-backs put in place, unless the job's input was refused.
#include "job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "KXAlgorithm.h"
#include "LM_Phapi.h"
#include "MTI_29F2G16ABAEA_TSOP48.h"
#include "files.h"
#include "host/module.h"
#include "host/sim_host.h"
#include "hw.h"
#include "hw/address_map.h"
#include "include/FlashAlg64.h"
#include "lm_alg.h"
#include "ose/ose_sim.h"
#include "sim/board.h"
#include "sim/devices_dir.h"
#include "sim/safe_file.h"
#include "stdnand.h"

namespace nandprog {

namespace {

std::string ResultName(ALG_RESULT_E r) {
    switch (r) {
        case RESULT_OK:
            return "RESULT_OK";
        case RESULT_ABORTED:
            return "RESULT_ABORTED";
        case RESULT_ERROR:
            return "RESULT_ERROR";
        case RESULT_BLANK_FAIL:
            return "RESULT_BLANK_FAIL";
        case RESULT_PROGRAM_FAIL:
            return "RESULT_PROGRAM_FAIL";
        case RESULT_ERASE_FAIL:
            return "RESULT_ERASE_FAIL";
        case RESULT_VERIFY_FAIL:
            return "RESULT_VERIFY_FAIL";
        case RESULT_READ_FAIL:
            return "RESULT_READ_FAIL";
    }
    return "result " + std::to_string(uint32_t(r));
}

std::string Chomp(std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

// Where the module raised an error: "error 553 at stdnand line 1951".
std::string Location(const sim::HostException& e) {
    return "error " + std::to_string(e.code) + " at " + e.file + " line " + std::to_string(e.line);
}

// The system's name of an error code, or null.
const char* ErrorName(uint32_t code) {
    switch (code) {
        case ERR_NO_MEMORY:
            return "ERR_NO_MEMORY";
        case ERR_ASSERT:
            return "ERR_ASSERT";
        case ERR_NOT_SUPPORTED:
            return "ERR_NOT_SUPPORTED";
        case ERR_BOARD_TYPE:
            return "ERR_BOARD_TYPE";
        case ERR_ARG_RANGE:
            return "ERR_ARG_RANGE";
        case ERR_ADDR_RANGE:
            return "ERR_ADDR_RANGE";
        case ERR_IMAGE_SIZE:
            return "ERR_IMAGE_SIZE";
        case ERR_WORKSPACE:
            return "ERR_WORKSPACE";
        case ERR_ALG_INTERNAL:
            return "ERR_ALG_INTERNAL";
        case ERR_ALG_GENERAL:
            return "ERR_ALG_GENERAL";
    }
    return nullptr;
}

// The module's words for an error; one without a text names its code too.
std::string Describe(const sim::HostException& e) {
    const std::string m = e.has_msg ? Chomp(e.msg) : "";
    if (!m.empty()) return Location(e) + ": " + m;
    const char* name = ErrorName(e.code);
    return "error " + std::to_string(e.code) + (name ? std::string(" (") + name + ")" : "") +
           " at " + e.file + " line " + std::to_string(e.line);
}

// The engine's check of the image's mark positions fails first on page 0 of
// block 0 for an image without spare areas.
std::string MarkRefusal(const std::string& lead, const sim::HostException& e) {
    std::string t = lead + " (" + Location(e) + ")";
    if (lead.find("blk=0, page=0") != std::string::npos)
        t += "; an image of 2048-byte pages (data only, no spare area) looks like this: an image "
             "for this device holds pages of 2112 bytes, 1024 data then 32 spare words";
    return t;
}

// The device with a shorter array, for devices made with fewer blocks
// (--blocks N): the real device's records but the number of blocks.
DEVPARMS g_short_parms;
StdNandParamsPins g_short_params;
KXAlgorithm* ShortDeviceFactory() {
    StdNand* e =
        StdNand::CreateObj(&g_short_parms, _pins, _sects, &g_short_params, 0, 0, 0, 0, 0, false);
    return e ? static_cast<KXAlgorithm*>(e) : nullptr;
}

// The module's errors that say the job's input cannot be used: the image
// does not fit or cannot be placed (image size, address range, work space),
// and the engine's check of the image's bad-block mark positions, which
// posts what it found to the event log and then raises the state of the
// check (its two sites, at their fixed lines).
bool IsInputRefusal(const sim::HostException& e, bool& reason_in_log) {
    reason_in_log = e.file == "stdnand" && (e.line == 1951 || e.line == 1917);
    return reason_in_log || e.code == ERR_IMAGE_SIZE || e.code == ERR_ADDR_RANGE ||
           e.code == ERR_WORKSPACE;
}

// Case-blind edit distance, for naming the feature a misspelt one meant.
size_t Distance(const std::string& a, const std::string& b) {
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diag + (low(a[i - 1]) == low(b[j - 1]) ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The first few of a list of blocks, "0 9 10 ...".
std::string FirstFew(const std::vector<uint32_t>& blocks) {
    constexpr size_t kShown = 8;
    std::string t;
    for (size_t i = 0; i < blocks.size() && i < kShown; ++i)
        t += (i ? " " : "") + std::to_string(blocks[i]);
    return blocks.size() > kShown ? t + " ..." : t;
}

// The default job's fresh devices: each socket gets 1 to kDefaultBadBlocksMax
// factory bad blocks among the blocks an image of `blocks` blocks reaches
// (block 0 stays good, as the maker guarantees).
void MarkDefaultBadBlocks(sim::Board& board, uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> count(1, kDefaultBadBlocksMax);
    std::uniform_int_distribution<uint32_t> pick(1, blocks + kDefaultBadBlocksMax - 1);
    for (int dut = 3; dut >= 0; --dut) {  // socket 1 first
        std::set<uint32_t> bad;
        const uint32_t n = count(rng);
        while (bad.size() < n) bad.insert(pick(rng));
        for (uint32_t b : bad) board.device(dut).MarkFactoryBad(b);
    }
}

void RemoveTemporaryDir(const std::string& dir) {
    for (int dut = 0; dut < 4; ++dut) ::unlink(sim::DeviceFilePath(dir, dut).c_str());
    RemoveStaleDeviceTemps(dir);
    ::rmdir(dir.c_str());
}

// What the programmer firmware does before a single-socket read: the read
// DUT goes into HW_DUT_CTRL bits 8-9.
void SelectReadDut(int dut) {
    const uint16_t v = hw::Read16(hw::addr::kDutCtrl);
    hw::Write16(hw::addr::kDutCtrl, uint16_t((v & ~0x0300) | (dut & 3) << 8));
}

// The host of a job: SimHost, with a record of the features the module asks
// for (so that a feature it never asks for can be named) and of where in the
// event log each socket failure came (so that the module's words for it can
// be found).
class JobHost : public sim::SimHost {
  public:
    void AddFeature(const Feature& f) {
        if (f.is_text)
            SetStringFeature(f.name, f.text);
        else
            SetFeature(f.name, f.value);
        m_text[f.name] = f.is_text;
    }
    // The first request for each feature goes to the log with what the
    // module got, so that one run shows every feature a scheme reads.
    bool SFValueGet(const char* name, uint32_t* value) override {
        const bool first = Asked(name, false);
        const bool found = SimHost::SFValueGet(name, value);
        if (first)
            m_log(std::string("host: the module asked for feature \"") + name +
                  "\": " + (found ? std::to_string(*value) : "not set"));
        return found;
    }
    bool SFStringGet(const char* name, char* dest) override {
        const bool first = Asked(name, true);
        const bool found = SimHost::SFStringGet(name, dest);
        if (first)
            m_log(std::string("host: the module asked for text feature \"") + name +
                  "\": " + (found ? "\"" + std::string(dest) + "\"" : "not set"));
        return found;
    }
    // The first request for each flag goes to the log with its answer.
    bool HostFlagGet(int id) override {
        const bool on = SimHost::HostFlagGet(id);
        if (m_flags_asked.insert(id).second) {
            std::string name = "host flag " + std::to_string(id);
            for (const auto& f : kHostFlags)
                if (f.id == id) name = std::string("host flag ") + f.name;
            m_log("host: the module asked for " + name + ": " + (on ? "on" : "off"));
        }
        return on;
    }
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    bool MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                    uint16_t expected) override {
        m_miscompare_at.push_back(EventLog().size());
        return SimHost::MisCompare(op, mask, address, expected);
    }
    const std::set<std::string>& asked() const { return m_asked; }
    const std::string& kind_mismatch() const { return m_mismatch; }
    size_t MisCompareLogAt(size_t i) const { return m_miscompare_at[i]; }

  private:
    // Whether this is the first request for the feature.
    bool Asked(const char* name, bool as_text) {
        const bool first = m_asked.insert(name).second;
        auto it = m_text.find(name);
        if (it == m_text.end() || it->second == as_text || !m_mismatch.empty()) return first;
        m_mismatch = std::string("feature \"") + name + "\" is given as " +
                     (it->second ? "a text" : "a number") + ", but the module reads it as " +
                     (as_text ? "a text" : "a number");
        return first;
    }
    std::function<void(const std::string&)> m_log = [](const std::string&) {};
    std::map<std::string, bool> m_text;
    std::set<std::string> m_asked;
    std::set<int> m_flags_asked;
    std::string m_mismatch;
    std::vector<size_t> m_miscompare_at;
};

class JobRunner {
  public:
    JobRunner(Job& job, const std::function<void(const std::string&)>& log)
        : m_job(job), m_log(log) {}
    JobResult Run();

  private:
    bool TakeDevicesDir();
    bool MakeBoard();
    void SetUpHost();
    void RunModule();
    bool Initialize();
    void RunOp(Op op);
    void PowerUp();
    bool StartModule(std::unique_ptr<sim::Module>& module);
    uint32_t DataBlocks() const;
    void LeaveOutTrailingErasedBlocks();
    void CheckRoom();
    void PlaceImage();
    bool DevicesChanged() const;
    void ReadSockets();
    void ReadSocket(int socket, std::vector<uint8_t>& back);
    bool ReadWindow(int socket, uint32_t first, uint32_t n, std::vector<uint8_t>& back);
    void CompareReadBack(SocketResult& s, uint32_t first, const std::vector<uint8_t>& back,
                         uint64_t len);
    void FailSockets(Op op, size_t mc_before, size_t log_before, const std::string& why);
    void FailSocket(int dut, Op op, bool has_address, uint32_t address, const char* what,
                    const std::string& reason);
    void StopForInput(const std::string& why);
    void CheckModuleGone(bool destroyed);
    void PutOutputsInPlace();
    std::vector<std::string> UnusedFeatures() const;
    void Stamp(const std::string& text);
    int SocketsLeft() const;

    Job& m_job;
    const std::function<void(const std::string&)>& m_log;
    JobResult m_r;
    bool m_temporary = false;
    DirLock m_lock;
    std::unique_ptr<sim::Board> m_board;
    JobHost m_host;
    KXAlgorithm* m_alg = nullptr;
    StdNand* m_engine = nullptr;
    FlashAlg* m_flash = nullptr;
    AlgImagePaging* m_paging = nullptr;
    ImagePageInfo m_window{};
    // The image blocks the scheme places (the image's, or as many as the
    // scheme has room for when the rest is erased), and of the blocks a read
    // covers (those, or with no image the blocks the scheme reads) the ones
    // it reads: all but those the scheme switched off.
    uint32_t m_placed = 0;
    std::vector<bool> m_read_block;
    bool m_trimmed = false;                // the image's trailing erased blocks were left out
    uint32_t m_room_checked = UINT32_MAX;  // the scheme's room CheckRoom last took
    bool m_powered = false, m_stopped = false, m_bad_input = false;
    std::array<sim::PendingFile, 4> m_readbacks;  // by socket - 1
    std::atomic<bool> m_verify_skipped{false};
};

void JobRunner::Stamp(const std::string& text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%10.6f s] ",
                  double(m_board ? m_board->device_time_ns() : 0) / 1e9);
    m_log(buf + text);
}

int JobRunner::SocketsLeft() const {
    int n = 0;
    for (const auto& s : m_r.sockets) n += !s.failed;
    return n;
}

// A devices directory of the user's serves one job at a time, and the job
// must be able to write there: both are known before anything is read.
bool JobRunner::TakeDevicesDir() {
    m_temporary = m_job.opt.devices_dir.empty();
    std::string dir = m_job.opt.devices_dir;
    if (m_temporary) {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/nandprog-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            m_r.exit_code = 1;
            m_r.error =
                std::string("cannot make a temporary devices directory: ") + std::strerror(errno);
            return false;
        }
        dir = tmpl;
    }
    m_r.devices_dir = dir;
    if (m_temporary) return true;
    std::string err = m_lock.Take(dir);
    // A scan writes only what it changed: a devices directory it may only
    // read is scanned all the same.
    if (err.empty() && !m_job.opt.scan) err = CheckWritable(dir);
    if (!err.empty()) {
        m_r.exit_code = 2;
        m_r.error = err;
        return false;
    }
    RemoveStaleDeviceTemps(dir);
    return true;
}

bool JobRunner::MakeBoard() {
    sim::BoardConfig cfg;
    cfg.fpga_version = m_job.opt.fpga_version;
    cfg.fpga_revision = m_job.opt.fpga_revision;
    cfg.devices_dir = m_r.devices_dir;
    cfg.blocks = m_job.opt.blocks;
    try {
        m_board = std::make_unique<sim::Board>(cfg);
    } catch (const std::exception& e) {
        // A device file that cannot be used: nothing has been written.
        m_r.exit_code = 2;
        m_r.error = e.what();
        return false;
    }
    if (m_temporary) MarkDefaultBadBlocks(*m_board, kDefaultImageBlocks, m_job.opt.seed);
    return true;
}

void JobRunner::SetUpHost() {
    m_board->Attach(m_host);
    m_host.SetLog([this](const std::string& line) { Stamp(line); });
    m_host.SetEvtLogEcho([this](const std::string& line) {
        static const std::string kScheme = "Bad blocking scheme = ";
        if (m_r.scheme.empty() && line.compare(0, kScheme.size(), kScheme) == 0)
            m_r.scheme = Chomp(line.substr(kScheme.size()));
        m_log(Chomp(line));
    });
    ose::set_debug_sink([this](const std::string& text) {
        const std::string t = Chomp(text);
        if (t.find("Verify After Programming - Skip separate Verify") != std::string::npos)
            m_verify_skipped = true;
        if (!t.empty()) m_log("debug: " + t);
    });
    for (const auto& f : m_job.features) {
        m_host.AddFeature(f);
        m_log("feature \"" + f.name +
              "\" = " + (f.is_text ? "\"" + f.text + "\"" : std::to_string(f.value)));
    }
    for (int id : m_job.opt.host_flags) m_host.SetHostFlag(id, true);
    m_host.SetHostOp(HOST_OP_E(HostOpFor(m_job.ops)));
    // Erase covers the device; the program list holds the image's blocks,
    // and the scheme adds its own at power up.
    if (!m_job.image.empty())
        m_host.SetJobImage(std::move(m_job.image));
    else
        m_host.SetBufferBytes(kDeviceBytes);
}

void JobRunner::StopForInput(const std::string& why) {
    m_bad_input = true;
    m_stopped = true;
    m_r.exit_code = 2;
    if (m_r.error.empty()) m_r.error = why;
}

// The module checks its features here, before any device is touched.
bool JobRunner::Initialize() {
    Stamp("initialize");
    try {
        m_alg->Initialize();
    } catch (const sim::HostException& e) {
        // A scheme that checks the image's size against its room refuses a
        // whole-device image dumped from a device; the job is started again
        // without the image's trailing erased blocks.
        if (e.code == ERR_IMAGE_SIZE && !m_trimmed && DataBlocks() < m_job.image_blocks) {
            Stamp("the module refused the image's size: " + Describe(e));
            m_trimmed = true;
            return false;
        }
        // A feature the module missed is often one the file misspells: the
        // file's feature whose closest name is the missing one.
        std::string hint;
        static const std::string kMissing = "Missing parameter: ";
        const std::string msg = e.has_msg ? Chomp(e.msg) : "";
        if (msg.compare(0, kMissing.size(), kMissing) == 0) {
            const std::string closest =
                "closest name it asked for is \"" + msg.substr(kMissing.size()) + "\"";
            for (const auto& w : UnusedFeatures())
                if (w.find(closest) != std::string::npos) hint = " (" + w + ")";
        }
        // A feature given as the wrong kind is the cause of what it missed.
        if (!m_host.kind_mismatch().empty())
            StopForInput(m_host.kind_mismatch());
        else
            StopForInput("the module refused the job: " + Describe(e) + hint);
    } catch (const std::exception& e) {
        m_r.exit_code = 1;
        m_r.error = std::string("initialize: ") + e.what();
    }
    if (m_r.error.empty() && !m_host.kind_mismatch().empty()) StopForInput(m_host.kind_mismatch());
    // For schemes whose room is known from their features, an image too
    // large for it is refused before any device is touched.
    if (m_r.error.empty()) CheckRoom();
    if (m_r.error.empty()) return true;
    // No socket got as far as power up.
    if (m_r.exit_code == 1)
        for (auto& s : m_r.sockets) s.failed = true;
    m_stopped = true;
    return false;
}

void JobRunner::PowerUp() {
    m_powered = true;
    m_alg->PowerUp();
    for (int dut = 0; dut < 4; ++dut) {
        SocketResult& s = m_r.sockets[size_t(3 - dut)];
        s.bad_known = true;
        for (uint32_t b = 0; b < m_engine->m_DevBlocks; ++b)
            if (m_engine->m_PrimaryBadBlockInfo_p[b] >> dut & 1) s.bad_blocks.push_back(b);
    }
    // Other schemes know their room once they know the bad blocks.
    CheckRoom();
    if (!m_bad_input) PlaceImage();
}

// An image longer than the blocks the scheme places is taken when all it
// holds past them is erased (a whole-device image), and refused otherwise.
void JobRunner::CheckRoom() {
    const uint32_t room = m_engine->m_bb_mgr_p->NumBlocksProgGet();
    // Checked after Initialize and again after power up: an erased tail of a
    // whole-device image is read through once for a room that stayed.
    if (room == m_room_checked) return;
    m_room_checked = room;
    m_placed = m_job.image_blocks;
    if (m_placed <= room) return;
    for (uint32_t b = room; b < m_job.image_blocks; ++b)
        if (m_host.BlockHoldsData(b)) {
            StopForInput("the image holds data in block " + std::to_string(b) + ", past the " +
                         std::to_string(room) + " blocks the scheme places on this device");
            return;
        }
    m_placed = room;
}

// Once the scheme has placed the image (power up): program and verify are
// asked for the scheme's whole range, so that every block it selects for
// itself is written and checked, and the image blocks it leaves out are
// named and left out of the read.
void JobRunner::PlaceImage() {
    BadBlockMgr& scheme = *m_engine->m_bb_mgr_p;
    const uint32_t room = scheme.NumBlocksProgGet();
    const std::vector<uint8_t>& image = m_host.Image();
    if (m_placed < m_job.image_blocks)
        Stamp("image blocks " + std::to_string(m_placed) + " to " +
              std::to_string(m_job.image_blocks - 1) + " are erased, past the " +
              std::to_string(room) + " blocks the scheme places: left out");
    if (!image.empty()) m_window = m_host.RequestWindow(room);
    const uint32_t span = image.empty() ? scheme.NumBlocksReadGet() : m_placed;
    const uint32_t reads = std::min(span, scheme.NumBlocksReadGet());
    m_read_block.assign(span, false);
    for (uint32_t b = 0; b < reads; ++b) m_read_block[b] = true;
    for (uint32_t b : m_host.Unselected(SECTOR_LIST_PROGRAM, reads)) m_read_block[b] = false;
    m_r.read_left_out = uint32_t(std::count(m_read_block.begin(), m_read_block.end(), false));
    for (uint32_t b : m_host.Unselected(SECTOR_LIST_PROGRAM, image.empty() ? 0 : span))
        if (m_host.BlockHoldsData(b)) m_r.unplaced.push_back(b);
    if (!m_r.unplaced.empty()) Stamp("warning: " + UnplacedWarning(m_r.unplaced));
}

// Whether a device has been written or erased in this job: from then on a
// module error is that operation's failure, not a refusal of the input.
bool JobRunner::DevicesChanged() const {
    for (int dut = 0; dut < 4; ++dut) {
        const auto& d = m_board->device(dut);
        if (d.page_programs() || d.block_erases()) return true;
    }
    return false;
}

// Each socket's read-back is read a window of blocks at a time, as the
// programmer firmware reads into its buffer, compared with the image as it
// comes and written to its file at once when it has one: what a read holds
// in memory does not grow with the image nor with the sockets read.
constexpr uint32_t kReadWindowBlocks = 32;

bool JobRunner::ReadWindow(int socket, uint32_t first, uint32_t n, std::vector<uint8_t>& back) {
    back.assign(size_t(n) * kBlockBytes, 0xFF);
    ImagePageInfo rw{};
    rw.buf_start = back.data();
    rw.buf_last = back.data() + back.size() - 1;
    rw.buf_image_offset = first * kBlockBytes;
    rw.first_block = first;
    rw.num_blocks = n;
    const uint8_t before = m_host.FailedMask();
    const size_t log_before = m_host.EventLog().size();
    const ALG_RESULT_E rr = m_paging->Read(rw);
    if (rr == RESULT_OK) return true;
    // One socket's read: the others stand.
    Stamp("read socket " + std::to_string(socket) + ": " + ResultName(rr));
    if (m_host.FailedMask() == before) {
        const auto& evt = m_host.EventLog();
        FailSocket(4 - socket, Op::kRead, false, 0, nullptr,
                   evt.size() > log_before ? Chomp(evt.back()) : ResultName(rr));
    }
    return false;
}

// Each page of a window read back against the image, as far as the image
// goes.
void JobRunner::CompareReadBack(SocketResult& s, uint32_t first, const std::vector<uint8_t>& back,
                                uint64_t len) {
    const std::vector<uint8_t>& image = m_host.Image();
    const uint64_t at = uint64_t(first) * kBlockBytes;
    for (uint64_t off = 0; off < back.size() && at + off < len; off += kPageBytes) {
        const size_t n = size_t(std::min<uint64_t>(kPageBytes, len - at - off));
        if (std::memcmp(back.data() + off, image.data() + at + off, n) == 0) continue;
        if (s.read_pages_differ++ == 0) {
            s.read_first_block = uint32_t((at + off) / kBlockBytes);
            s.read_first_page = uint32_t((at + off) % kBlockBytes / kPageBytes);
        }
    }
}

// A socket's read-back covers the image (or, with none, the blocks the
// scheme reads); the blocks the scheme places nowhere are not read and
// stand erased in the read-back file.
void JobRunner::ReadSocket(int socket, std::vector<uint8_t>& back) {
    SocketResult& s = m_r.sockets[size_t(socket - 1)];
    if (s.failed) {
        Stamp("read: socket " + std::to_string(socket) + " failed before; not read");
        return;
    }
    Stamp("read socket " + std::to_string(socket));
    SelectReadDut(4 - socket);
    const bool compare = !m_host.Image().empty();
    const uint32_t span = uint32_t(m_read_block.size());
    const uint64_t len =
        compare ? std::min<uint64_t>(m_job.image_bytes, uint64_t(m_placed) * kBlockBytes)
                : uint64_t(span) * kBlockBytes;
    sim::PendingFile& f = m_readbacks[size_t(socket - 1)];
    std::string err;
    if (!m_job.opt.read_to.empty()) err = f.Open(ReadBackPath(m_job.opt, socket));
    for (uint32_t b = 0; b < span && err.empty();) {
        uint32_t n = 1;
        if (m_read_block[b]) {
            while (n < kReadWindowBlocks && b + n < span && m_read_block[b + n]) ++n;
            if (!ReadWindow(socket, b, n, back)) {
                f.Discard();
                return;
            }
            if (compare) CompareReadBack(s, b, back, len);
        } else {
            back.assign(kBlockBytes, 0xFF);
        }
        const uint64_t at = uint64_t(b) * kBlockBytes;
        if (f.is_open())
            err = f.Write(back.data(), size_t(std::min<uint64_t>(back.size(), len - at)));
        b += n;
    }
    if (!err.empty()) {
        f.Discard();
        if (m_r.error.empty()) m_r.error = err;
        if (m_r.exit_code == 0) m_r.exit_code = 1;
    }
    s.read_done = true;
    s.read_equal = s.read_pages_differ == 0;
}

void JobRunner::ReadSockets() {
    std::vector<uint8_t> back;
    for (int socket : m_job.opt.read_sockets) ReadSocket(socket, back);
}

// A socket fails in the operation that was running. Its reason is what the
// module said about it: the last event-log line it posted in the operation
// before it reported the socket, else its own name of what failed.
void JobRunner::FailSocket(int dut, Op op, bool has_address, uint32_t address, const char* what,
                           const std::string& reason) {
    SocketResult& s = m_r.sockets[size_t(3 - dut)];
    if (s.failed) return;
    s.failed = true;
    s.op = op;
    s.has_address = has_address;
    s.address = address;
    s.device_ns = m_board->device_time_ns();
    s.reason = reason;
    s.dev_op = what ? what : "";
    char buf[128];
    const std::string w = what ? std::string(" (") + what + ")" : "";
    if (has_address)
        std::snprintf(buf, sizeof buf, "socket %d failed: %s%s at device address 0x%X", 4 - dut,
                      OpName(op), w.c_str(), address);
    else
        std::snprintf(buf, sizeof buf, "socket %d failed: %s%s", 4 - dut, OpName(op), w.c_str());
    Stamp(buf);
}

void JobRunner::FailSockets(Op op, size_t mc_before, size_t log_before, const std::string& why) {
    const auto& mcs = m_host.MisCompares();
    const auto& evt = m_host.EventLog();
    for (size_t i = mc_before; i < mcs.size(); ++i) {
        const size_t at = m_host.MisCompareLogAt(i);
        const std::string reason =
            at > log_before ? Chomp(evt[at - 1]) : std::string(DevOpName(mcs[i].op));
        for (int dut = 0; dut < 4; ++dut)
            if (mcs[i].mask >> dut & 1)
                FailSocket(dut, op, true, mcs[i].address, DevOpName(mcs[i].op), reason);
    }
    if (!why.empty())
        for (int dut = 0; dut < 4; ++dut) FailSocket(dut, op, false, 0, nullptr, why);
}

void JobRunner::RunOp(Op op) {
    const uint8_t failed_before = m_host.FailedMask();
    const size_t mc_before = m_host.MisCompares().size();
    const size_t log_before = m_host.EventLog().size();
    Stamp(OpName(op));
    const uint64_t op_start = m_board->device_time_ns();
    const auto wall_start = std::chrono::steady_clock::now();
    ALG_RESULT_E res = RESULT_OK;
    bool ok = true, raised = false;
    std::string why;
    try {
        switch (op) {
            case Op::kPowerUp:
                PowerUp();
                break;
            case Op::kIdCheck:
                ok = m_flash->IDCheck();
                break;
            case Op::kErase:
                res = m_flash->Erase();
                break;
            case Op::kBlankCheck:
                res = m_flash->BlankCheck();
                break;
            case Op::kProgram:
                res = m_paging->Program(m_window);
                break;
            case Op::kVerify:
                res = m_paging->Verify(m_window);
                break;
            case Op::kRead:
                // The programmer firmware reads a device back in a job of its
                // own: the module is told that job's kind while it reads, so a
                // scheme that places blocks otherwise in program jobs (the
                // block-0 swap of the mixed-style partitions) reads each block
                // from its own place.
                m_host.SetHostOp(HOST_OP_E(HostOpFor({Op::kPowerUp, Op::kRead})));
                ReadSockets();
                m_host.SetHostOp(HOST_OP_E(HostOpFor(m_job.ops)));
                break;
            case Op::kPowerDown:
                m_alg->PowerDown();
                m_powered = false;
                break;
        }
    } catch (const sim::HostException& e) {
        raised = true;
        bool reason_in_log = false;
        // Input the module refuses once a device has changed is that
        // operation's failure; only the engine's late check of the image's
        // marks is undone (nothing saved).
        if (IsInputRefusal(e, reason_in_log) && (reason_in_log || !DevicesChanged())) {
            const auto& evt = m_host.EventLog();
            // The check posts what it found, then raises its state.
            std::string lead;
            for (size_t i = log_before; reason_in_log && i < evt.size(); ++i)
                if (evt[i].compare(0, 8, "Datafile") == 0) lead = Chomp(evt[i]);
            StopForInput(lead.empty() ? Describe(e) : MarkRefusal(lead, e));
        }
        why = Describe(e);
        res = RESULT_ERROR;
    } catch (const std::exception& e) {
        raised = true;
        why = std::string("simulator fault: ") + e.what();
        res = RESULT_ERROR;
    }
    m_r.op_ns.emplace_back(op, m_board->device_time_ns() - op_start);
    m_r.op_wall_ns.emplace_back(op, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - wall_start)
                                                 .count()));
    FailSockets(op, mc_before, log_before, "");
    if (m_bad_input && !raised) {
        // Refused after the operation ran (the image's room at power up).
        Stamp(std::string(OpName(op)) + ": " + m_r.error);
        return;
    }
    if (!raised && res == RESULT_OK && ok) return;
    if (why.empty()) why = ok ? ResultName(res) : "the device IDs do not match";
    Stamp(std::string(OpName(op)) + ": " + why);
    if (m_r.error.empty()) m_r.error = std::string(OpName(op)) + ": " + why;
    // What the sockets' own failures do not explain stops the job for every
    // socket still going.
    if (m_host.FailedMask() == failed_before || raised)
        FailSockets(op, m_host.MisCompares().size(), 0, why);
    m_stopped = true;
}

void JobRunner::CheckModuleGone(bool destroyed) {
    if (m_alg && !destroyed) {
        if (m_r.error.empty()) m_r.error = "the module did not answer signal 4";
        if (m_r.exit_code == 0) m_r.exit_code = 1;
    }
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::m_initialized = false;
    // The algorithm is gone: everything it took must be back.
    if (m_alg && (m_host.LiveAllocations() || LM_Phapi::AlignedBufLive())) {
        if (m_r.error.empty())
            m_r.error = "the module left host memory (" + std::to_string(m_host.LiveAllocations()) +
                        " blocks) or its pool (" + std::to_string(LM_Phapi::AlignedBufLive()) +
                        " blocks) in use";
        if (m_r.exit_code == 0) m_r.exit_code = 1;
    }
}

// The module loaded (on devices of fewer blocks, with the short device's
// records: the algorithm is made when the module starts) and the handshake
// done; false when no NAND algorithm answered.
bool JobRunner::StartModule(std::unique_ptr<sim::Module>& module) {
    module.reset();
    if (m_job.opt.blocks != sim::nand::kBlocks) {
        g_short_parms = _parms;
        g_short_params = alg_params;
        g_short_params.dev_blocks = g_short_params.image_blocks = m_job.opt.blocks;
        LmAlgSetFactory(ShortDeviceFactory);
    }
    module = std::make_unique<sim::Module>();
    m_alg = module->Handshake(&m_host);
    LmAlgSetFactory(nullptr);
    m_engine = m_alg ? dynamic_cast<StdNand*>(m_alg) : nullptr;
    m_flash = m_alg ? dynamic_cast<FlashAlg*>(m_alg) : nullptr;
    m_paging = m_alg ? dynamic_cast<AlgImagePaging*>(m_alg) : nullptr;
    if (m_engine && m_flash && m_paging) return true;
    m_r.exit_code = 1;
    m_r.error = "the module did not answer the handshake with the NAND algorithm";
    for (auto& s : m_r.sockets) s.failed = true;
    m_stopped = true;
    return false;
}

// The image's blocks up to its last block that holds data (one at least).
uint32_t JobRunner::DataBlocks() const {
    uint32_t n = m_job.image_blocks;
    while (n > 1 && !m_host.BlockHoldsData(n - 1)) --n;
    return n;
}

void JobRunner::LeaveOutTrailingErasedBlocks() {
    const uint32_t n = DataBlocks();
    Stamp("image blocks " + std::to_string(n) + " to " + std::to_string(m_job.image_blocks - 1) +
          " are erased: left out, and the job started again");
    std::vector<uint8_t> image = m_host.TakeImage();
    image.resize(size_t(n) * kBlockBytes);
    m_job.image_blocks = n;
    m_job.image_bytes = std::min<uint64_t>(m_job.image_bytes, image.size());
    m_room_checked = UINT32_MAX;
    m_host.SetJobImage(std::move(image));
}

void JobRunner::RunModule() {
    std::unique_ptr<sim::Module> module;
    bool started = StartModule(module);
    if (started && !Initialize() && m_trimmed && !m_stopped) {
        // Nothing has touched a device: the module goes, and comes again
        // for the image without its erased tail.
        CheckModuleGone(module->Destroy());
        LeaveOutTrailingErasedBlocks();
        started = m_r.error.empty() && StartModule(module);
        if (started) Initialize();
    }
    for (Op op : m_job.ops) {
        if (m_stopped && !(op == Op::kPowerDown && m_powered)) continue;
        if (!m_stopped && SocketsLeft() == 0 && op != Op::kPowerDown) {
            m_stopped = true;
            continue;
        }
        RunOp(op);
    }
    CheckModuleGone(!m_alg || module->Destroy());
}

// A job whose input was refused leaves every file as it was; any other job
// puts its devices and read-backs in place.
void JobRunner::PutOutputsInPlace() {
    if (m_r.exit_code == 2) {
        for (auto& f : m_readbacks) f.Discard();
        return;
    }
    // The default job's devices live for the job only: four whole device
    // files would be written just to be removed.
    // A scan writes the devices only when it changed one.
    m_r.devices_changed = DevicesChanged();
    if (!m_temporary && (m_r.devices_changed || !m_job.opt.scan)) {
        try {
            m_board->Save();
            m_r.devices_saved = true;
        } catch (const std::exception& e) {
            m_r.error = std::string("cannot save the devices: ") + e.what();
            m_r.exit_code = 1;
        }
    }
    for (int socket = 1; socket <= 4; ++socket) {
        sim::PendingFile& f = m_readbacks[size_t(socket - 1)];
        if (!f.is_open()) continue;
        if (auto err = f.Commit(); !err.empty()) {
            if (m_r.error.empty()) m_r.error = err;
            m_r.exit_code = 1;
            continue;
        }
        m_r.sockets[size_t(socket - 1)].read_written = true;
    }
}

// A feature the module never asked for is most often a misspelt one: it is
// named with the closest name the module did ask for, when one is close.
std::vector<std::string> JobRunner::UnusedFeatures() const {
    std::vector<std::string> out;
    for (const auto& f : m_job.features) {
        if (m_host.asked().count(f.name)) continue;
        std::string best;
        size_t best_d = std::max<size_t>(2, f.name.size() / 3) + 1;
        for (const auto& a : m_host.asked()) {
            const size_t d = Distance(f.name, a);
            if (d < best_d) best_d = d, best = a;
        }
        std::string w = "feature \"" + f.name + "\"" +
                        (f.line ? " (line " + std::to_string(f.line) + ")" : "") +
                        " was never asked for by the module";
        if (!best.empty()) w += "; the closest name it asked for is \"" + best + "\"";
        out.push_back(w);
    }
    return out;
}

JobResult JobRunner::Run() {
    const auto wall0 = std::chrono::steady_clock::now();
    m_r.ran = true;
    if (TakeDevicesDir() && MakeBoard()) {
        SetUpHost();
        RunModule();
        for (int socket = 1; socket <= 4; ++socket) {
            const auto& d = m_board->device(4 - socket);
            Stamp("socket " + std::to_string(socket) +
                  " device: " + std::to_string(d.page_programs()) + " page programs, " +
                  std::to_string(d.page_reads()) + " page reads, " +
                  std::to_string(d.block_erases()) + " block erases");
        }
        ose::set_debug_sink(nullptr);
        m_host.SetEvtLogEcho(nullptr);
        m_job.image = m_host.TakeImage();
        m_r.device_ns = m_board->device_time_ns();
        for (auto& s : m_r.sockets)
            if (!s.failed) s.device_ns = m_r.device_ns;
        m_r.verified_while_programming = m_verify_skipped;
        if (m_bad_input) m_r.exit_code = 2;
        PutOutputsInPlace();
        m_r.warnings = UnusedFeatures();
        if (m_r.exit_code == 0 && (SocketsLeft() < 4 || !m_r.error.empty())) m_r.exit_code = 1;
    }
    m_board.reset();
    if (m_temporary && !m_r.devices_dir.empty()) RemoveTemporaryDir(m_r.devices_dir);
    m_r.wall_ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - wall0)
                               .count());
    return std::move(m_r);
}

}  // namespace

std::string UnplacedWarning(const std::vector<uint32_t>& blocks) {
    return std::to_string(blocks.size()) + " image block" + (blocks.size() == 1 ? "" : "s") +
           " holding data " + (blocks.size() == 1 ? "is" : "are") +
           " placed on no device block by the scheme (outside its partitions, or past a "
           "partition's length): " +
           FirstFew(blocks);
}

JobResult RunJob(Job& job, const std::function<void(const std::string&)>& log) {
    return JobRunner(job, log).Run();
}

}  // namespace nandprog
