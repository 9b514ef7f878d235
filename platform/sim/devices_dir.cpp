#include "devices_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "byteorder.h"
#include "safe_file.h"

namespace sim {

namespace {
constexpr uint32_t kBlockBytes = nand::kPagesPerBlock * nand::kPageBytes;
constexpr uint32_t kChunkBlocks = 32;

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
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

std::vector<std::unique_ptr<uint16_t[]>> LoadDeviceFile(const std::string& path, uint32_t blocks) {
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

    std::vector<std::unique_ptr<uint16_t[]>> pages(size_t(blocks) * nand::kPagesPerBlock);
    std::vector<uint8_t> buf(size_t(kChunkBlocks) * kBlockBytes);
    static const std::vector<uint8_t> blank(nand::kPageBytes, 0xFF);
    uint32_t page_index = 0;
    for (uint32_t b = 0; b < blocks; b += kChunkBlocks) {
        const size_t len = size_t(std::min(kChunkBlocks, blocks - b)) * kBlockBytes;
        size_t got = 0;
        while (got < len) {
            const ssize_t n = ::read(f.fd, buf.data() + got, len - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw DeviceFileError(Errno("cannot read device file", path));
            if (n == 0) throw DeviceFileError("device file " + path + " is truncated");
            got += size_t(n);
        }
        for (size_t off = 0; off < len; off += nand::kPageBytes, ++page_index) {
            const uint8_t* p = buf.data() + off;
            if (std::memcmp(p, blank.data(), nand::kPageBytes) == 0) continue;
            auto words = std::make_unique<uint16_t[]>(nand::kPageWords);
            for (uint32_t i = 0; i < nand::kPageWords; ++i) words[i] = be16(p + 2 * i);
            pages[page_index] = std::move(words);
        }
    }
    return pages;
}

void SaveDeviceFile(const std::string& path, const nand::Device& device) {
    PendingFile out;
    if (auto err = out.Open(path); !err.empty()) throw DeviceFileError(err);
    const uint32_t blocks = device.blocks();
    std::vector<uint8_t> buf(size_t(kChunkBlocks) * kBlockBytes);
    uint32_t page_index = 0;
    for (uint32_t b = 0; b < blocks; b += kChunkBlocks) {
        const size_t len = size_t(std::min(kChunkBlocks, blocks - b)) * kBlockBytes;
        std::memset(buf.data(), 0xFF, len);
        for (size_t off = 0; off < len; off += nand::kPageBytes, ++page_index) {
            const uint16_t* words = device.PageData(page_index);
            if (!words) continue;
            for (uint32_t i = 0; i < nand::kPageWords; ++i)
                put_be16(buf.data() + off + 2 * i, words[i]);
        }
        if (auto err = out.Write(buf.data(), len); !err.empty()) throw DeviceFileError(err);
    }
    if (auto err = out.Commit(); !err.empty()) throw DeviceFileError(err);
}

}  // namespace sim
