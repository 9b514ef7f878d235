#include "safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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
    std::vector<char> name(path.begin(), path.end());
    for (const char* p = kPendingSuffix; *p; ++p) name.push_back(*p);
    for (int i = 0; i < 6; ++i) name.push_back('X');
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
    m_tmp = name.data();
    // mkostemp makes the file 0600; the outputs are ordinary files.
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
    return "";
}

std::string PendingFile::Commit() {
    if (m_fd < 0) return "cannot write " + m_path + ": not open";
    if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        m_fd = -1;
        const std::string err = std::strerror(errno);
        Discard();
        return "cannot write " + m_path + ": " + err;
    }
    m_fd = -1;
    if (::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        Discard();
        return "cannot replace " + m_path + ": " + err;
    }
    m_tmp.clear();
    if (!SyncDirectory(DirOf(m_path)))
        return "cannot sync the directory of " + m_path + ": " + std::strerror(errno);
    return "";
}

void PendingFile::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tmp.empty()) ::unlink(m_tmp.c_str());
    m_tmp.clear();
}

}  // namespace sim
