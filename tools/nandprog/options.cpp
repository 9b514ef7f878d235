// Reading what the user asks for: the options of `nandprog run`, from the
// command line or a job file, and the small parsers they share.
#include <set>

#include "args.h"
#include "files.h"
#include "include/ProgAPI.h"
#include "job.h"
#include "nand/nand_device.h"

namespace nandprog {

namespace {

// Ties an operation to its one spelling, which both OpFromName (reading) and OpName (printing) go
// by.
struct OpEntry {
    Op op;
    const char* name;
};
// The order of the rows matters: DefaultOps copies it as the default sequence of a job, and
// CheckOps passes that only with power-up first, power-down last and nothing twice. An operation
// with no row here cannot be named in --ops and prints as "?".
constexpr OpEntry kOps[] = {
    {Op::kPowerUp, "power-up"}, {Op::kIdCheck, "id-check"},
    {Op::kErase, "erase"},      {Op::kBlankCheck, "blank-check"},
    {Op::kProgram, "program"},  {Op::kVerify, "verify"},
    {Op::kRead, "read"},        {Op::kPowerDown, "power-down"},
};

// Built from kHostFlags so that the error text follows the table: one entry gives "word-order", a
// second would follow after a comma.
std::string HostFlagList() {
    std::string t;
    for (const auto& f : kHostFlags) t += (t.empty() ? "" : ", ") + std::string(f.name);
    return t;
}

std::string ParseOps(const std::string& value, JobOptions& o) {
    // Clearing first makes a later --ops replace an earlier one, such as that of a job file,
    // rather than add to it.
    o.ops.clear();
    // Split keeps empty pieces, so an empty value or a trailing comma, as in "read,", gives an
    // empty name and is refused. Order and repeats are kept as typed; CheckOps judges them later.
    for (const auto& part : Split(value, ',')) {
        Op op;
        if (!OpFromName(Trim(part), op))
            return "--ops: unknown operation '" + Trim(part) +
                   "' (power-up, id-check, erase, blank-check, program, verify, read, "
                   "power-down)";
        o.ops.push_back(op);
    }
    return "";
}

std::string ParseReadSockets(const std::string& value, JobOptions& o) {
    // The set sorts the sockets and drops repeats: "3,1,3" gives 1 and 3. ReadBackPath goes by how
    // many remain, so "2,2" is one socket and its file keeps the plain --read-to name.
    std::set<int> sockets;
    if (value == "all") {
        sockets = {1, 2, 3, 4};
    } else {
        for (const auto& part : Split(value, ',')) {
            uint32_t s = 0;
            if (!ParseNumber(part, s) || s < 1 || s > 4)
                return "--read-socket '" + value + "': '" + Trim(part) + "' is not a socket 1 to 4";
            sockets.insert(int(s));
        }
    }
    // Reached only when each part was a valid socket, so a refused value leaves the earlier choice
    // as it was.
    o.read_sockets.assign(sockets.begin(), sockets.end());
    return "";
}

// "word-order", a list of such names, or "none".
std::string ParseHostFlags(const std::string& value, JobOptions& o) {
    o.host_flags.clear();
    // "none" works only by itself; inside a list it is looked up like a flag name and refused. As
    // the set is already cleared, it also cancels flags from an earlier option.
    if (value == "none") return "";
    for (const auto& part : Split(value, ',')) {
        const std::string name = Trim(part);
        bool known = false;
        for (const auto& f : kHostFlags)
            if (name == f.name) {
                o.host_flags.insert(f.id);
                known = true;
            }
        if (!known)
            return "--host-flags: unknown host flag '" + name + "' (" + HostFlagList() +
                   ", or none)";
    }
    return "";
}

// Matching is case-sensitive, and out keeps its value when the text is refused. SetOption handles
// an empty value itself, before calling this.
std::string ParseYesNo(const std::string& name, const std::string& value, bool& out) {
    if (value == "1" || value == "yes" || value == "true") {
        out = true;
    } else if (value == "0" || value == "no" || value == "false") {
        out = false;
    } else {
        return name + " '" + value + "' is not yes or no";
    }
    return "";
}

// An option of `run` or `scan`, by long name; a job file uses the same names
// without the dashes. Relative paths of a job file are taken from the job
// file's directory.
std::string SetOption(const std::string& name, const std::string& value, const std::string& base,
                      JobOptions& o) {
    // With base "/jobs", "a.img" becomes "/jobs/a.img" and "/tmp/a.img" stays as it is. The
    // command line passes an empty base, so its paths stay as typed. An empty value is refused
    // because PrepareJob takes an empty path field as an option not given.
    auto path = [&](std::string& dst) -> std::string {
        if (value.empty()) return "--" + name + " needs a file name";
        dst = (base.empty() || value[0] == '/') ? value : base + "/" + value;
        return "";
    };
    if (name == "features") return path(o.features_path);
    if (name == "image") return path(o.image_path);
    if (name == "devices") return path(o.devices_dir);
    if (name == "read-to") return path(o.read_to);
    if (name == "log") return path(o.log_path);
    if (name == "fpga") return ParseFpga(value, o.fpga_version, o.fpga_revision);
    if (name == "ops") return ParseOps(value, o);
    if (name == "read-socket") return ParseReadSockets(value, o);
    if (name == "host-flags") return ParseHostFlags(value, o);
    // A job file cannot set this one: ReadJobFile takes only the names in kRunOptions, and
    // "blocks" is not among them.
    if (name == "blocks") return ParseBlocks(value, o.blocks);
    if (name == "seed")
        return ParseNumber(value, o.seed) ? "" : "--seed '" + value + "' is not a number";
    // A flag on the command line, yes or no in a job file.
    if (name == "verbose") {
        // The empty value means the bare flag. A job file line "verbose =" has an empty value too,
        // and so turns it on.
        if (!value.empty()) return ParseYesNo(name, value, o.verbose);
        o.verbose = true;
        return "";
    }
    return "unknown option '--" + name + "'";
}

bool Takes(const std::vector<OptionDef>& defs, const std::string& name) {
    for (const auto& d : defs)
        if (name == d.name) return true;
    return false;
}

std::string ReadJobFile(const std::string& path, JobOptions& o) {
    std::string text;
    if (auto err = ReadRegularFile("job file", path, kTextFileMax, text); !err.empty()) return err;
    // Recorded so that CheckOutputs can refuse a log or read-back path that is the job file
    // itself.
    o.job_files.push_back(path);
    const std::string base = DirOf(path);
    int n = 0;
    for (const auto& raw : TextLines(text)) {
        // Counted before blank lines and comments are skipped; TextLines returns blank lines too,
        // so the number in an error is the line's place in the file.
        ++n;
        const std::string line = Trim(raw);
        // Only a whole line can be a comment. In "seed = 5 # old" the value is "5 # old", which is
        // not a number.
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path + " line " + std::to_string(n) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return where + "'" + line + "' is not 'option = value'";
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // This also means that a path with '=' in it cannot be given in a job file, only on the
        // command line.
        if (value.find('=') != std::string::npos)
            return where + "a second '=' in '" + line + "' (one 'option = value' a line)";
        // Without this a job file naming itself would be read without end. It needs its own check
        // because "job" is in kRunOptions and would pass the next one.
        if (name == "job") return where + "a job file cannot name another job file";
        if (!Takes(kRunOptions, name)) return where + "unknown option '--" + name + "'";
        if (auto err = SetOption(name, value, base, o); !err.empty()) return where + err;
    }
    return "";
}

// Options of the command line, in their order; a job file where one stands.
std::string ApplyArgs(const ParsedArgs& p, bool job_file_first, JobOptions& o) {
    o.help = p.help;
    // Each item overwrites what earlier ones set, so position decides: in "run a.job --seed 5" the
    // seed is 5 whatever the file says, while in "run --seed 5 --job a.job" a seed in the file
    // wins.
    for (size_t i = 0; i < p.items.size(); ++i) {
        const auto& [name, value] = p.items[i];
        std::string err;
        if (name.empty()) {
            if (!(job_file_first && i == 0)) return "unexpected argument '" + value + "'";
            err = ReadJobFile(value, o);
        } else {
            err = name == "job" ? ReadJobFile(value, o) : SetOption(name, value, "", o);
        }
        if (!err.empty()) return err;
    }
    return "";
}

}  // namespace

const HostFlagName kHostFlags[1] = {{"word-order", HOST_FLAG_WORD_ORDER}};

// Only the presence of program and verify counts, not their order or the other operations: both
// give HOST_OP_PROGRAM_VERIFY, verify alone gives HOST_OP_READ_VERIFY, and a list such as
// power-up, read gives kHostOpOther.
uint32_t HostOpFor(const std::vector<Op>& ops) {
    bool program = false, verify = false;
    for (Op op : ops) {
        program |= op == Op::kProgram;
        verify |= op == Op::kVerify;
    }
    if (program) return verify ? HOST_OP_PROGRAM_VERIFY : HOST_OP_PROGRAM;
    return verify ? HOST_OP_READ_VERIFY : kHostOpOther;
}

const char* DevOpName(AlgorithmTypes::DEV_OP_E op) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator. A value outside the enum falls through to "?".
    switch (op) {
        case AlgorithmTypes::ID_CHECK:
            return "ID_CHECK";
        case AlgorithmTypes::BLANK_CHECK:
            return "BLANK_CHECK";
        case AlgorithmTypes::ERASE:
            return "ERASE";
        case AlgorithmTypes::PROGRAM:
            return "PROGRAM";
        case AlgorithmTypes::VERIFY:
            return "VERIFY";
        case AlgorithmTypes::READ:
            return "READ";
        case AlgorithmTypes::BB_CHECK:
            return "BB_CHECK";
    }
    return "?";
}

const char* OpName(Op op) {
    for (const auto& e : kOps)
        if (e.op == op) return e.name;
    return "?";
}

bool OpFromName(const std::string& name, Op& op) {
    // Lets a name be typed with no dashes at all: "powerup" matches "power-up". A name with a dash
    // must match exactly, so "power-up-" fails.
    auto bare = [](const std::string& s) {
        std::string t;
        for (char c : s)
            if (c != '-') t += c;
        return t;
    };
    for (const auto& e : kOps)
        if (name == e.name || (name.find('-') == std::string::npos && name == bare(e.name))) {
            op = e.op;
            return true;
        }
    return false;
}

std::vector<Op> DefaultOps() {
    std::vector<Op> ops;
    for (const auto& e : kOps) ops.push_back(e.op);
    return ops;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        // When no separator is left, p is npos and the count is huge; substr cuts it at the end of
        // the string. Empty pieces are kept, so "a,,b" gives three parts and an empty string gives
        // one empty part.
        out.push_back(s.substr(start, p - start));
        if (p == std::string::npos) return out;
        start = p + 1;
    }
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> out;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first option's name.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string line;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            out.push_back(line);
            line.clear();
            // Takes "\r\n" as one line end; counted as two, it would add a blank line and throw
            // off the line numbers of ReadJobFile.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line end. Text that does end in one gets no extra empty line.
    if (!line.empty()) out.push_back(line);
    return out;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Makes text fit for one line of output by escaping control characters, so a newline in a file
// name cannot break up a message. Tabs and bytes from 0x80 up pass unchanged, which keeps UTF-8
// readable.
std::string OneLine(const std::string& s) {
    std::string t;
    for (const char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the c < 0x20 test and
        // be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            t += "\\n";
        } else if (c == '\r') {
            t += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            t += "\\x";
            t += kHex[c >> 4];
            t += kHex[c & 15];
        } else {
            t += ch;
        }
    }
    return t;
}

// Reads decimal or 0x-hex. A leading zero does not mean octal ("010" is ten), and signs are
// refused. The result is stored only on success, so callers can set a default beforehand.
bool ParseNumber(const std::string& text, uint32_t& value) {
    const std::string s = Trim(text);
    // A bare "0x" is too short to count as hex; it is read as decimal and refused at the 'x'.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (s.size() == start) return false;
    uint64_t v = 0;
    for (size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + uint64_t(d);
        // Checked at each digit, so v is at most 32 bits wide before the next multiplication and
        // the 64-bit sum cannot wrap, however long the text. 4294967295 passes, 4294967296 does
        // not.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = uint32_t(v);
    return true;
}

std::string ParseFpga(const std::string& v, uint16_t& version, uint8_t& revision) {
    // Without a colon this is npos, and the substr below takes the whole text. Values are compared
    // as numbers, so "16" is as good as "0x0010".
    const size_t colon = v.find(':');
    uint32_t ver = 0, rev = 0;
    if (!ParseNumber(v.substr(0, colon), ver) || (ver != 0x0010 && ver != 0xF019 && ver != 0xF110))
        return "--fpga must be 0x0010, 0xF019 or 0xF110[:REV], not '" + v + "'";
    // The default stands unless a revision follows: "0xF110" gives 6 and "0xF110:3" gives 3. Other
    // versions keep 0.
    if (ver == 0xF110) rev = 6;
    if (colon != std::string::npos &&
        (ver != 0xF110 || !ParseNumber(v.substr(colon + 1), rev) || rev < 2 || rev > 6))
        return "a revision goes with 0xF110 only, as 0xF110:2 .. 0xF110:6, not '" + v + "'";
    version = uint16_t(ver);
    revision = uint8_t(rev);
    return "";
}

// Read by both ParseArgs and ReadJobFile. A name added here also needs a branch in SetOption, or
// it ends there as an unknown option.
const std::vector<OptionDef> kRunOptions = {
    {"job", 0, "FILE"},        {"features", 0, "FILE"}, {"image", 0, "FILE"},
    {"devices", 0, "DIR"},     {"fpga", 0, "V[:R]"},    {"ops", 0, "LIST"},
    {"read-socket", 0, "S"},   {"read-to", 0, "FILE"},  {"seed", 0, "N"},
    {"host-flags", 0, "LIST"}, {"log", 0, "FILE"},      {"verbose", 'v', nullptr},
};

const std::vector<OptionDef> kScanOptions = {
    {"devices", 0, "DIR"}, {"features", 0, "FILE"},   {"image", 0, "FILE"}, {"fpga", 0, "V[:R]"},
    {"blocks", 0, "N"},    {"host-flags", 0, "LIST"}, {"log", 0, "FILE"},
};

// The error text spells out the upper bound, so it has to change along with sim::nand::kBlocks.
std::string ParseBlocks(const std::string& text, uint32_t& blocks) {
    uint32_t v = 0;
    if (!ParseNumber(text, v) || v < 2 || v > sim::nand::kBlocks)
        return "--blocks must be a number from 2 to 2048, not '" + text + "'";
    blocks = v;
    return "";
}

std::string ParseRunArgs(const std::vector<std::string>& args, JobOptions& o) {
    ParsedArgs p;
    if (auto err = ParseArgs(args, kRunOptions, p); !err.empty()) return err;
    return ApplyArgs(p, true, o);
}

std::string ParseScanArgs(const std::vector<std::string>& args, JobOptions& o) {
    ParsedArgs p;
    if (auto err = ParseArgs(args, kScanOptions, p); !err.empty()) return err;
    o.scan = true;
    // A scan only powers up, checks the id and powers down. kScanOptions has no "ops", so nothing
    // in ApplyArgs replaces this list.
    o.ops = {Op::kPowerUp, Op::kIdCheck, Op::kPowerDown};
    if (auto err = ApplyArgs(p, false, o); !err.empty()) return err;
    // Tested last, so that a request for help does not need a directory.
    if (!o.help && o.devices_dir.empty()) return "--devices DIR is required";
    return "";
}

}  // namespace nandprog
