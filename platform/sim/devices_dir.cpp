#include "devices_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "byteorder.h"
#include "safe_file.h"

namespace sim {

namespace {
constexpr uint32_t kBlockBytes = nand::kPagesPerBlock * nand::kPageBytes;
// Pages a read or a write moves at once: large enough that the calls cost
// nothing beside the bytes, small enough that the buffer stays in the
// cache while its pages are converted.
constexpr uint32_t kChunkPages = 64;
// Files of this many pages or more are loaded in two halves at once.
constexpr uint32_t kSplitPages = 16 * nand::kPagesPerBlock;

// The buffer a read or a write goes through, aligned to a page: the kernel
// copies into and out of a buffer that starts off a cache line several
// times slower.
struct ChunkBuffer {
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> mem{static_cast<uint8_t*>(
        std::aligned_alloc(4096, (size_t(kChunkPages) * nand::kPageBytes + 4095) / 4096 * 4096))};
    ChunkBuffer() {
        if (!mem) throw std::bad_alloc();
    }
    uint8_t* data() { return mem.get(); }
};

// An erased page reads all 0xFF and takes no memory.
bool Erased(const uint8_t* page) {
    static const std::vector<uint8_t> blank(nand::kPageBytes, 0xFF);
    return std::memcmp(page, blank.data(), nand::kPageBytes) == 0;
}

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Pages [first, end) of the device file open on fd into pages.
void LoadPages(int fd, const std::string& path, uint32_t first, uint32_t end,
               nand::PageArray& pages) {
    ChunkBuffer buf;
    for (; first < end; first += kChunkPages) {
        const uint32_t n = std::min(kChunkPages, end - first);
        const size_t len = size_t(n) * nand::kPageBytes;
        const off_t at = off_t(uint64_t(first) * nand::kPageBytes);
        size_t got = 0;
        while (got < len) {
            const ssize_t r = ::pread(fd, buf.data() + got, len - got, at + off_t(got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw DeviceFileError(Errno("cannot read device file", path));
            if (r == 0) throw DeviceFileError("device file " + path + " is truncated");
            got += size_t(r);
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = buf.data() + size_t(i) * nand::kPageBytes;
            if (Erased(p)) continue;
            be16_n(pages.Store(first + i), p, nand::kPageWords);
        }
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::string SocketFileName(int socket) { return "socket" + std::to_string(socket) + ".nand"; }

std::string DeviceFilePath(const std::string& dir, int dut) {
    std::string d = dir.empty() ? "." : dir;
    if (d.back() != '/') d += '/';
    return d + SocketFileName(4 - dut);
}

uint64_t DeviceFileBytes(uint32_t blocks) { return uint64_t(blocks) * kBlockBytes; }

nand::PageArray LoadDeviceFile(const std::string& path, uint32_t blocks) {
    Fd f;
    // Non-blocking, so that a FIFO in a socket's place is refused, not waited on.
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) throw DeviceFileError(Errno("cannot open device file", path));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw DeviceFileError(Errno("cannot read device file", path));
    if (!S_ISREG(st.st_mode))
        throw DeviceFileError("device file " + path + " is not a regular file");
    const uint64_t want = DeviceFileBytes(blocks);
    const uint64_t have = uint64_t(st.st_size);
    if (have < want)
        throw DeviceFileError("device file " + path + " is truncated: " + std::to_string(have) +
                              " of " + std::to_string(want) + " bytes");
    if (have > want)
        throw DeviceFileError("device file " + path + " is not a dump of this device: " +
                              std::to_string(have) + " bytes, expected " + std::to_string(want));

    // A whole device is read in two halves at once: most of a load's time
    // is the kernel handing over the fresh memory its pages take, and one
    // thread cannot keep the memory busy.
    const uint32_t total = blocks * nand::kPagesPerBlock;
    const uint32_t parts = total >= kSplitPages ? 2 : 1;
    const uint32_t half = total / 2 / kChunkPages * kChunkPages;
    std::vector<nand::PageArray> arrays;
    for (uint32_t k = 0; k < parts; ++k) arrays.emplace_back(total);
    std::vector<std::exception_ptr> errors(parts);
    auto load = [&](uint32_t k) {
        try {
            const uint32_t first = parts == 1 || k == 0 ? 0 : half;
            const uint32_t end = parts == 1 || k == 1 ? total : half;
            LoadPages(f.fd, path, first, end, arrays[k]);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::thread second;
    if (parts == 2) {
        try {
            second = std::thread(load, 1);
        } catch (const std::system_error&) {
            load(1);  // no thread to be had: both halves on this one
        }
    }
    load(0);
    if (second.joinable()) second.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    for (uint32_t k = 1; k < parts; ++k) arrays[0].Absorb(std::move(arrays[k]));
    return std::move(arrays[0]);
}

void SaveDeviceFile(const std::string& path, const nand::Device& device) {
    PendingFile out;
    if (auto err = out.Open(path); !err.empty()) throw DeviceFileError(err);
    const uint32_t total = device.pages();
    ChunkBuffer buf;
    for (uint32_t first = 0; first < total; first += kChunkPages) {
        const uint32_t n = std::min(kChunkPages, total - first);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* p = buf.data() + size_t(i) * nand::kPageBytes;
            if (const uint16_t* words = device.PageData(first + i))
                put_be16_n(p, words, nand::kPageWords);
            else
                std::memset(p, 0xFF, nand::kPageBytes);
        }
        if (auto err = out.Write(buf.data(), size_t(n) * nand::kPageBytes); !err.empty())
            throw DeviceFileError(err);
    }
    if (auto err = out.Commit(); !err.empty()) throw DeviceFileError(err);
}

}  // namespace sim
