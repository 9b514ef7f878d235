/*
 * Reads, writes, compares and locks the files of a job through POSIX calls, with problems handed
 * back as text and an empty string for success. Both readers go through OpenRegular, which checks
 * type and size on the open descriptor, and then ReadAll, which fills a buffer already sized to
 * match. Outputs are matched with inputs through IdentityOf and SameFile, by inode where both
 * files exist and by resolved name otherwise. DirLock keeps its descriptor open for as long as the
 * lock is needed.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "sim/devices_dir.h"
#include "sim/safe_file.h"

namespace nandprog {

namespace {

// Owns one descriptor and closes it when the reader returns, so the error returns need no cleanup;
// -1 means none is open. It is passed by reference so that just one owner closes it.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file for reading without ever blocking: a FIFO opened
// non-blocking returns at once and is then refused by its type.
std::string OpenRegular(const std::string& what, const std::string& path, uint64_t max_bytes, Fd& f,
                        uint64_t& size) {
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) return "cannot read " + what + " " + path + ": " + std::strerror(errno);
    struct stat st {};
    // Asked of the open descriptor, not of the path, so type and size belong to the file that will
    // be read even if the path is replaced meanwhile.
    if (::fstat(f.fd, &st) != 0)
        return "cannot read " + what + " " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "cannot read " + what + " " + path + ": not a regular file" +
               (S_ISDIR(st.st_mode)    ? " (a directory)"
                : S_ISFIFO(st.st_mode) ? " (a FIFO)"
                                       : "");
    size = uint64_t(st.st_size);
    // The word in what also picks the message: "image" is measured against the device, other
    // inputs against their own limit.
    if (size > max_bytes)
        return what + " " + path + " is " + std::to_string(size) + " bytes, larger than " +
               (what == "image" ? "the device (" + std::to_string(max_bytes) + " bytes)"
                                : "the " + std::to_string(max_bytes) + " bytes it may have");
    return "";
}

std::string ReadAll(const std::string& what, const std::string& path, int fd, uint8_t* dst,
                    uint64_t len) {
    uint64_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on from got until len is reached.
    // End of file before that means the file became shorter after its size was taken; bytes added
    // since then are not read.
    while (got < len) {
        const ssize_t n = ::read(fd, dst + got, size_t(len - got));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            const std::string err = n < 0 ? std::strerror(errno) : "the file shrank while read";
            return "cannot read " + what + " " + path + ": " + err;
        }
        got += uint64_t(n);
    }
    return "";
}

}  // namespace

bool IsDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Looks at the path itself, so a symbolic link whose target is missing still counts as existing.
bool Exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Works on the text alone: "a/b" gives "a", "/x" gives "/" and "a/b/" gives "a/b".
std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ReadRegularFile(const std::string& what, const std::string& path, uint64_t max_bytes,
                            std::string& out) {
    Fd f;
    uint64_t size = 0;
    if (auto err = OpenRegular(what, path, max_bytes, f, size); !err.empty()) return err;
    out.assign(size_t(size), '\0');
    return ReadAll(what, path, f.fd, reinterpret_cast<uint8_t*>(out.data()), size);
}

std::string ReadRegularFile(const std::string& what, const std::string& path, uint64_t max_bytes,
                            uint64_t round_to, uint8_t fill, std::vector<uint8_t>& out,
                            uint64_t& bytes_out) {
    Fd f;
    uint64_t size = 0;
    if (auto err = OpenRegular(what, path, max_bytes, f, size); !err.empty()) return err;
    // Rounds up to whole units, so round_to must not be 0. With 5000 bytes and units of 2048, 7047
    // / 2048 is 3 units, or 6144 bytes: the file fills the first 5000 and the last 1144 keep fill.
    // An empty file gives an empty buffer.
    const uint64_t rounded = (size + round_to - 1) / round_to * round_to;
    out.assign(size_t(rounded), fill);
    bytes_out = size;
    return ReadAll(what, path, f.fd, out.data(), size);
}

std::string WriteFileAtomic(const std::string& path, const uint8_t* data, size_t len) {
    sim::PendingFile f;
    if (auto err = f.Open(path); !err.empty()) return err;
    if (auto err = f.Write(data, len); !err.empty()) return err;
    return f.Commit();
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) {
        id.name = buf;
        return id;
    }
    // Not there yet: the resolved directory and the name in it.
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The root already ends in a slash, so a new file there becomes "/x" and not "//x". If the
    // directory cannot be resolved either, the path stands as it was given.
    if (::realpath(DirOf(path).c_str(), buf))
        id.name = std::string(buf) + (std::string(buf) == "/" ? "" : "/") + base;
    else
        id.name = path;
    return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    // Device and inode also match two hard links to one file, whose names differ. Names decide as
    // soon as one of the two is missing.
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return a.name == b.name;
}

DirLock::~DirLock() {
    if (m_fd >= 0) ::close(m_fd);
}

// Meant for one call per object, since m_fd holds a single descriptor. The flock lasts while that
// descriptor stays open.
std::string DirLock::Take(const std::string& dir) {
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return "cannot open devices directory " + dir + ": " + std::strerror(errno);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return "";
    // Saved first, because close may change errno before the messages below use it.
    const int e = errno;
    ::close(m_fd);
    // Keeps the destructor from closing the same descriptor number again.
    m_fd = -1;
    if (e == EWOULDBLOCK) return "devices directory " + dir + " is in use by another job";
    return "cannot lock devices directory " + dir + ": " + std::strerror(e);
}

// Asked of the kernel rather than tried, so that a job refused later leaves
// even the directory's own times as they were.
std::string CheckWritable(const std::string& dir) {
    // Creating a file in a directory takes both write and search permission. AT_EACCESS asks for
    // the effective user, the one that file creation is checked against.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
    return "cannot write in devices directory " + dir + ": " + std::strerror(errno);
}

void RemoveStaleDeviceTemps(const std::string& dir) {
    for (int dut = 0; dut < 4; ++dut) sim::RemoveStalePending(sim::DeviceFilePath(dir, dut));
}

}  // namespace nandprog
