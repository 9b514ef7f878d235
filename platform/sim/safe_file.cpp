#include "safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace sim {

namespace {
std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

bool SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
    ::close(fd);
    return ok;
}

std::string PendingFile::Open(const std::string& path) {
    Discard();
    m_path = path;
    RemoveStalePending(path);
    for (;;) {
        std::vector<char> name(path.begin(), path.end());
        for (const char* p = kPendingSuffix; *p; ++p) name.push_back(*p);
        for (int i = 0; i < 6; ++i) name.push_back('X');
        name.push_back('\0');
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
        // Held until the file is committed or discarded; the kernel lets go
        // of it when the writer dies. Another job may have taken the new
        // file for a dead writer's before the lock: then it is gone, and a
        // new one is made.
        struct stat st {};
        if (::flock(m_fd, LOCK_EX) == 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink > 0) {
            m_tmp = name.data();
            break;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_flushed = m_unflushed = 0;
    // mkostemp makes the file 0600; the outputs are ordinary files. The
    // umask is read by setting it, so files opened on two threads at once
    // take turns here, or one of them could leave the process's umask 0.
    static std::mutex umask_mutex;
    std::lock_guard<std::mutex> lock(umask_mutex);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    return "";
}

std::string PendingFile::Write(const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t put = 0;
    while (put < len) {
        const ssize_t n = ::write(m_fd, p + put, len - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string err = n < 0 ? std::strerror(errno) : "no room";
            Discard();
            return "cannot write " + m_path + ": " + err;
        }
        put += size_t(n);
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    // A large file starts on its way to the disk while the rest is written,
    // so that Commit's fsync waits for the tail only. A hint: its errors
    // come back from the fsync.
    m_unflushed += len;
    if (m_unflushed >= kWritebackBytes) {
        ::sync_file_range(m_fd, off_t(m_flushed), off_t(m_unflushed), SYNC_FILE_RANGE_WRITE);
        m_flushed += m_unflushed;
        m_unflushed = 0;
    }
#endif
    return "";
}

std::string PendingFile::Commit() {
    if (m_fd < 0) return "cannot write " + m_path + ": not open";
    if (::fsync(m_fd) != 0) {
        const std::string err = std::strerror(errno);
        Discard();
        return "cannot write " + m_path + ": " + err;
    }
    // Renamed while still locked, so that no one takes it for a dead
    // writer's in between.
    if (::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        Discard();
        return "cannot replace " + m_path + ": " + err;
    }
    m_tmp.clear();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return "cannot write " + m_path + ": " + std::strerror(errno);
    if (!SyncDirectory(DirOf(m_path)))
        return "cannot sync the directory of " + m_path + ": " + std::strerror(errno);
    return "";
}

int RemoveStalePending(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = DirOf(path);
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + kPendingSuffix;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The suffix is six characters of mkostemp's.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string tmp = dir + "/" + name;
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A writer at work holds its lock; a file that is none of ours stays.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(tmp.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

void PendingFile::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tmp.empty()) ::unlink(m_tmp.c_str());
    m_tmp.clear();
}

}  // namespace sim
