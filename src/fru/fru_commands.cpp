// FRU inventory commands of the Storage NetFn: area info, read and write of a FRU device. A FRU device is
// NVRAM device (FRU device ID << 8) | 2; its bytes are the FRU image.
#include "fru/fru_commands.h"

#include <span>

#include "core/byte_io.h"
#include "core/log.h"
#include "fru/fru_nvram.h"
#include "ipmistack/command.h"
#include "ipmistack/fru.h"
#include "ipmistack/hal.h"

namespace {

constexpr uint8_t kNoFRUDevice = 0xFF;
// A read answer must fit one IPMB frame with its count byte; a write carries the same at most.
constexpr uint8_t kMaxReadBytes = 23;
constexpr uint8_t kMaxWriteBytes = 22;
constexpr uint8_t kWriteHeaderBytes = 3;  // device ID, offset
constexpr uint8_t kAccessByBytes = 0x00;
constexpr uint8_t kAreaInfoBytes = 3;  // size (LSB first), access
constexpr uint8_t kNVRAMDisabledVerdict = 0xFB;

uint8_t FRUCompletionCode(NVRAMResult result) {
  switch (result) {
    case kNVRAMOk:
      return kCcOk;
    case kNVRAMDriverError:
      return kCcTimeout;
    case kNVRAMBadDevice:
    case kNVRAMOutOfRange:
      return kCcParameterOutOfRange;
    default:
      return kCcUnspecified;
  }
}

uint8_t RefuseLength() {
  LOG_TRACE(kLogBoth, kLogWarning, "Invalid Value, including invalid Channel ID\n");
  return kCcCannotReturnBytes;
}

ByteReader RequestData(const IPMIMsg* request) { return ByteReader(request->CmdData, request->CmdDataLen); }

}  // namespace

uint8_t FRUCmdsInit(void) {
  uint8_t verdict = 0;
  for (uint16_t device = 0; device < kNoFRUDevice; ++device) {
    uint8_t info[kNVRAMInfoBytes] = {};
    const NVRAMDeviceID id = FRUNVRAMDevice(static_cast<uint8_t>(device));
    const NVRAMResult result = RawNVRAMGetInfo(id, info);
    if (result == kNVRAMBadDevice) break;  // past the last FRU device
    if (result == kNVRAMOk) RawNVRAMInit(id, 0, nullptr);
    verdict = result == kNVRAMOk || result == kNVRAMDriverError ? 0 : kNVRAMDisabledVerdict;
  }
  return verdict;
}

uint8_t CmdGetFRUInvAreaInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t device = RequestData(request).U8();
  if (device == kNoFRUDevice) return kCcInvalidDataField;

  uint8_t info[kNVRAMInfoBytes] = {};
  const NVRAMResult result = RawNVRAMGetInfo(FRUNVRAMDevice(device), info);
  if (result != kNVRAMOk) return FRUCompletionCode(result);

  ByteWriter(respData, kAreaInfoBytes).U8(info[0]).U8(info[1]).U8(kAccessByBytes);
  *respLen = kAreaInfoBytes;
  return kCcOk;
}

uint8_t CmdReadFRUData(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in = RequestData(request);
  const uint8_t device = in.U8();
  const uint16_t offset = in.U16Le();
  const uint8_t count = in.U8();
  if (device == kNoFRUDevice) return kCcInvalidDataField;
  if (count == 0 || count > kMaxReadBytes) return RefuseLength();

  const NVRAMResult result = RawNVRAMRead(FRUNVRAMDevice(device), count, offset, respData + 1);
  if (result != kNVRAMOk) return FRUCompletionCode(result);
  respData[0] = count;
  *respLen = static_cast<uint8_t>(count + 1);
  return kCcOk;
}

uint8_t CmdWriteFRUData(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in = RequestData(request);
  const uint8_t device = in.U8();
  const uint16_t offset = in.U16Le();
  const std::span<const uint8_t> data = in.Rest();
  if (device == kNoFRUDevice) return kCcInvalidDataField;
  if (data.empty() || data.size() > kMaxWriteBytes || request->CmdDataLen < kWriteHeaderBytes) return RefuseLength();

  const auto length = static_cast<uint16_t>(data.size());
  const NVRAMResult result = RawNVRAMWrite(FRUNVRAMDevice(device), length, offset, data.data());
  if (result != kNVRAMOk) return FRUCompletionCode(result);
  respData[0] = static_cast<uint8_t>(length);
  *respLen = 1;
  return kCcOk;
}
