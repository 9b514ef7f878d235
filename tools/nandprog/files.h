// The files of a job: inputs read only when they are regular files (a FIFO or
// a device never blocks the job), outputs compared with inputs by identity,
// and the devices directory held by one job at a time.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nandprog {

bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsSymbolicLink(const std::string& path);
// The directory part of a path ("." for a bare name).
std::string DirOf(const std::string& path);

// A whole regular file of at most max_bytes, into out; "" or the problem.
std::string ReadRegularFile(const std::string& what, const std::string& path, uint64_t max_bytes,
                            std::string& out);
// The same into a buffer of `bytes_out` bytes and more: out is resized to
// round_to-byte units, the rest filled with fill. Used for the image, so it
// is held once.
std::string ReadRegularFile(const std::string& what, const std::string& path, uint64_t max_bytes,
                            uint64_t round_to, uint8_t fill, std::vector<uint8_t>& out,
                            uint64_t& bytes_out);

// Writes a whole file beside its place and renames it into place
// (sim::PendingFile); "" or the problem.
std::string WriteFileAtomic(const std::string& path, const uint8_t* data, size_t len);

// A path's identity for comparing outputs with inputs: the file's device and
// inode when it exists, and its resolved name (symbolic links and ".."
// followed) whether or not it exists.
struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
};
FileIdentity IdentityOf(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// One job at a time on a devices directory: an exclusive, non-blocking lock
// on the directory itself, held until destruction (the kernel lets go of it
// when a job dies, so a killed job never leaves the directory locked).
class DirLock {
  public:
    DirLock() = default;
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    // "" or the problem.
    std::string Take(const std::string& dir);

  private:
    int m_fd = -1;
};

// Can a job write its files into dir? "" or the problem.
std::string CheckWritable(const std::string& dir);
// The temporary files a killed job left beside its outputs there
// ("socketN.nand.tmp-XXXXXX"), removed; only the holder of the lock may.
void RemoveStaleDeviceTemps(const std::string& dir);

}  // namespace nandprog
