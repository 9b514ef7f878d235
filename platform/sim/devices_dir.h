// A devices directory: one file per socket (socket1.nand .. socket4.nand),
// each the device's raw array as a NAND dump tool writes it: every page main
// then spare, each 16-bit word upper byte first, pages in order. A fresh
// device's file is all 0xFF.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nand/nand_device.h"

namespace sim {

// A device file that cannot be used (missing, truncated, foreign, unreadable,
// unwritable); the text names the file.
struct DeviceFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "socket<socket>.nand"; socket = 4 - DUT index.
std::string SocketFileName(int socket);
std::string DeviceFilePath(const std::string& dir, int dut);
// Bytes in the file of a device of this many blocks.
uint64_t DeviceFileBytes(uint32_t blocks);

// Reads a device file into an array for nand::Device::AdoptArray; only pages
// that are not all 0xFF take memory. Throws DeviceFileError and changes nothing.
nand::PageArray LoadDeviceFile(const std::string& path, uint32_t blocks);
// Writes the device's array to a temporary file beside path (a name of its
// own, see PendingFile) and renames it into place, so the old file stays
// whole until the new one is.
void SaveDeviceFile(const std::string& path, const nand::Device& device);

}  // namespace sim
