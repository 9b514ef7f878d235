// A file that is being written: it lives under a temporary name beside its
// place (the place's name, ".tmp-" and six random characters, so that no two
// writers share one) until Commit renames it into place and syncs the
// directory, so that a reader, or a job killed at any moment, sees either
// the old file whole or the new one. Destroyed uncommitted, it is removed.
// While it is open its writer holds a lock on the temporary file, so that
// the temporary of a writer that is gone (killed) can be told from that of
// one still writing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Each returns "" or the problem, naming the file.
    std::string Open(const std::string& path);
    std::string Write(const void* data, size_t len);
    std::string Commit();
    void Discard();
    bool is_open() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

  private:
    static constexpr uint64_t kWritebackBytes = uint64_t(8) << 20;
    std::string m_path, m_tmp;
    int m_fd = -1;
    uint64_t m_flushed = 0, m_unflushed = 0;  // bytes sent on to the disk, bytes since
};

// The temporary name's suffix, for finding what a killed writer left.
inline constexpr char kPendingSuffix[] = ".tmp-";

// Removes the temporaries that writers of `path` that are gone left beside
// it (a killed job's); those of a writer still at work stay. Returns how
// many it removed.
int RemoveStalePending(const std::string& path);

// Makes the directory's entries durable (after a rename into it).
bool SyncDirectory(const std::string& dir);

}  // namespace sim
