// "ipmi_function_getsdrinfo": tells other firmware processes where the SDR file is and where each record
// starts in it, as {record count, path length, path, one u16 offset per record}.
#include <cstring>

#include "core/byte_io.h"
#include "platform/platform_hal.h"
#include "sdr/sdr_internal.h"

namespace {

constexpr uint32_t kPathBufferBytes = 80;
constexpr const char kSection[] = "SDR";
constexpr const char kKey[] = "file";

}  // namespace

uint32_t GetSDRInfoViaYVO(uint32_t* length, uint32_t bufferSize, const void*, void* buffer) {
  if (buffer == nullptr || length == nullptr || *length != 0) return kSDRFailed;
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::memset(bytes, 0, bufferSize);
  const uint16_t count = G_sSDRCtrlInfo.u16RecordCount.load();
  if (count == 0) {
    *length = bufferSize;
    return kSDROk;
  }

  char path[kPathBufferBytes] = {};
  uint32_t pathLength = sizeof path;
  if (HWGetConfigureValue(kSection, sizeof kSection - 1, kKey, sizeof kKey - 1, path, &pathLength) == 1) {
    return kSDRFailed;
  }
  if (pathLength > sizeof path) pathLength = sizeof path;
  // Every field is checked against the caller's buffer before it is written.
  ByteWriter out(bytes, bufferSize);
  out.U8(static_cast<uint8_t>(count));
  if (bufferSize >= 3 && pathLength > bufferSize - 3) pathLength = bufferSize - 3;
  out.U8(static_cast<uint8_t>(pathLength)).Bytes({reinterpret_cast<const uint8_t*>(path), pathLength});
  for (uint16_t i = 0; i < count && out.Ok(); ++i) {
    uint16_t offset = 0;
    if (!GetSDROffset(i, &offset)) {
      *length = 0;
      return kSDRFailed;
    }
    out.U16Le(offset);
  }
  if (!out.Ok()) {
    *length = 0;
    return kSDRFailed;
  }
  *length = static_cast<uint32_t>(out.Size());
  return kSDROk;
}
