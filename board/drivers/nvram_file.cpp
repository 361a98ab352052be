// File-backed NVRAM: each device is a file under /flash/data0. Bytes the file does not hold yet (a new
// or truncated file) read as zeros, so a damaged file costs only the records it no longer covers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "drivers/drivers.h"

namespace {

constexpr const char* kPaths[] = {
    "/flash/data0/nvram_sel.bin",
    "/flash/data0/nvram_sdr.bin",
    "/flash/data0/nvram_fru.bin",
    "/flash/data0/nvram_ps.bin",
};
constexpr uint32_t kFileCount = sizeof(kPaths) / sizeof(kPaths[0]);
constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kErasedByte = 0xFF;

// One lock for all files: accesses are short, and the library may reach one device from many tasks.
std::mutex g_fileLock;

class OpenFile {
 public:
  explicit OpenFile(uint32_t file)
      : fd_(file < kFileCount ? open(kPaths[file], O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

bool ReadAll(int fd, uint16_t offset, uint16_t length, uint8_t* data) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, data + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  std::memset(data + done, 0, length - done);
  return true;
}

bool WriteAll(int fd, uint16_t offset, uint16_t length, const uint8_t* data) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pwrite(fd, data + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t FileInit(uint16_t, uint16_t, uint32_t file, uint32_t, uint32_t, uint8_t*) {
  const std::lock_guard lock(g_fileLock);
  return OpenFile(file).Fd() >= 0 ? kOk : kFailed;
}

uint32_t FileWrite(uint16_t, uint16_t, uint32_t file, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  const std::lock_guard lock(g_fileLock);
  const OpenFile f(file);
  return f.Fd() >= 0 && WriteAll(f.Fd(), offset, length, data) ? kOk : kFailed;
}

uint32_t FileRead(uint16_t, uint16_t, uint32_t file, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  const std::lock_guard lock(g_fileLock);
  const OpenFile f(file);
  return f.Fd() >= 0 && ReadAll(f.Fd(), offset, length, data) ? kOk : kFailed;
}

// Byte access, no erase-block granularity.
uint32_t FileGetInfo(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0;
  return kOk;
}

uint32_t FileErase(uint16_t, uint16_t, uint32_t file, uint16_t offset, uint16_t length, uint32_t) {
  uint8_t erased[256];
  std::memset(erased, kErasedByte, sizeof(erased));
  const std::lock_guard lock(g_fileLock);
  const OpenFile f(file);
  if (f.Fd() < 0) return kFailed;
  for (uint32_t done = 0; done < length;) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(sizeof(erased), length - done));
    if (!WriteAll(f.Fd(), static_cast<uint16_t>(offset + done), chunk, erased)) return kFailed;
    done += chunk;
  }
  return kOk;
}

}  // namespace

const NVRAMDeviceIOAPI G_sBoardNVRAMFileIOAPI = {FileInit, FileWrite, FileRead, FileGetInfo, FileErase};

const char* BoardNVRAMPath(BoardNVRAMFile file) {
  const auto index = static_cast<uint32_t>(file);
  return index < kFileCount ? kPaths[index] : nullptr;
}
