// NVRAM access: the board's non-volatile devices, grouped by type in the device table and named by a
// 16-bit ID (index << 8 | type). Accesses are checked against the size the row encodes, driver failures
// show in the self-test result, and the whole family can be switched off for good when the BMC stops.
#include <atomic>

#include "core/services.h"
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

constexpr uint8_t kTypeCount = 5;
constexpr uint8_t kTypeSel = 0;
constexpr uint8_t kTypeSdr = 1;
constexpr uint8_t kTypeFru = 2;
constexpr uint8_t kTypeWithoutSelfTest = 4;
constexpr DeviceClass kTypeClass[kTypeCount] = {DeviceClass::kNVRAMType0, DeviceClass::kNVRAMType1,
                                                DeviceClass::kNVRAMType2, DeviceClass::kNVRAMType3,
                                                DeviceClass::kNVRAMType4};
// Self-test detail bit of each type's failures, in type order.
constexpr uint8_t C_au8ErrorCodeTable[4] = {kSelfTestSelDevice, kSelfTestSdrDevice, kSelfTestFruDevice,
                                            kSelfTestInternalUseArea};

// Bits 11:9 of the second parameter select the unit of the size in the first parameter's low byte.
constexpr uint16_t kSizeUnitMask = 0x0E00;
constexpr uint16_t kSizeUnit256 = 0x0200;
constexpr uint32_t kSmallUnit = 64;
constexpr uint32_t kLargeUnit = 256;

std::atomic<bool> S_bNVRAMDisabled{false};

struct NVRAMDevice {
  uint8_t type;
  const DeviceTableEntry* row;
};

uint32_t DeviceSize(const DeviceTableEntry& row) {
  const uint32_t units = row.u16Param1 & 0xFF;
  return (row.u16Param2 & kSizeUnitMask) == kSizeUnit256 ? units * kLargeUnit : units * kSmallUnit;
}

// Null row for a bad type or index.
NVRAMDevice Lookup(NVRAMDeviceID id) {
  const uint8_t type = static_cast<uint8_t>(id & 0xFF);
  if (type >= kTypeCount) return {type, nullptr};
  return {type, DeviceRow(kTypeClass[type], id >> 8)};
}

bool InRange(uint32_t offset, uint32_t length, uint32_t size) { return offset < size && offset + length <= size; }

NVRAMResult DriverFailure(uint8_t type) {
  if (type != kTypeWithoutSelfTest) SetStdSelfTestError(kSelfTestCorruptedDevice, C_au8ErrorCodeTable[type]);
  return kNVRAMDriverError;
}

void PutSize(uint8_t* info, uint32_t size) {
  info[0] = static_cast<uint8_t>(size & 0xFF);
  info[1] = static_cast<uint8_t>(size >> 8);
}

}  // namespace

void RawNVRAMDisable(void) { S_bNVRAMDisabled.store(true); }

NVRAMResult RawNVRAMInit(NVRAMDeviceID id, uint32_t /*ignored*/, uint8_t* info) {
  if (S_bNVRAMDisabled.load()) return kNVRAMDisabled;
  const NVRAMDevice device = Lookup(id);
  if (device.row == nullptr) return kNVRAMBadDevice;
  if (CallRowSlot(*device.row, device.row->psIOAPI.nvram, &NVRAMDeviceIOAPI::Init, 0u, 0u, info) != kRawOk) {
    return DriverFailure(device.type);
  }
  return kNVRAMOk;
}

NVRAMResult RawNVRAMGetInfo(NVRAMDeviceID id, uint8_t info[4]) {
  if (S_bNVRAMDisabled.load()) return kNVRAMDisabled;
  const NVRAMDevice device = Lookup(id);
  if (device.row == nullptr) return kNVRAMBadDevice;
  if (device.type == kTypeSdr) {
    uint8_t access = 0;
    if (CallRowSlot(*device.row, device.row->psIOAPI.nvram, &NVRAMDeviceIOAPI::GetInfo, 0u, &access) != kRawOk) {
      return kNVRAMDriverError;
    }
    info[2] = access;
  } else if (device.type == kTypeFru) {
    info[2] = 0;  // byte access
    info[3] = static_cast<uint8_t>(DeviceCount(DeviceClass::kNVRAMType2));
  }
  PutSize(info, DeviceSize(*device.row));
  return kNVRAMOk;
}

NVRAMResult RawNVRAMWrite(NVRAMDeviceID id, uint16_t length, uint16_t offset, const void* data) {
  if (S_bNVRAMDisabled.load()) return kNVRAMDisabled;
  if (length == 0) return kNVRAMOk;
  const NVRAMDevice device = Lookup(id);
  if (device.row == nullptr) return kNVRAMBadDevice;
  if (!InRange(offset, length, DeviceSize(*device.row))) return kNVRAMOutOfRange;
  if (CallRowSlot(*device.row, device.row->psIOAPI.nvram, &NVRAMDeviceIOAPI::Write, offset, length, 0u,
                  static_cast<const uint8_t*>(data)) != kRawOk) {
    return DriverFailure(device.type);
  }
  return kNVRAMOk;
}

NVRAMResult RawNVRAMRead(NVRAMDeviceID id, uint16_t length, uint16_t offset, void* data) {
  if (S_bNVRAMDisabled.load()) return kNVRAMDisabled;
  if (length == 0) return kNVRAMOk;
  const NVRAMDevice device = Lookup(id);
  if (device.row == nullptr) return kNVRAMBadDevice;
  if (!InRange(offset, length, DeviceSize(*device.row))) return kNVRAMOutOfRange;
  if (CallRowSlot(*device.row, device.row->psIOAPI.nvram, &NVRAMDeviceIOAPI::Read, offset, length, 0u,
                  static_cast<uint8_t*>(data)) != kRawOk) {
    return DriverFailure(device.type);
  }
  return kNVRAMOk;
}

// Only the SEL device is erased, and its size is counted in 64-byte units whatever the row says.
NVRAMResult RawNVRAMErase(NVRAMDeviceID id, uint16_t length, uint16_t offset) {
  if (S_bNVRAMDisabled.load()) return kNVRAMDisabled;
  if (id != kTypeSel) return kNVRAMBadDevice;
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kNVRAMType0, 0);
  if (row == nullptr) return kNVRAMBadDevice;
  if (!InRange(offset, length, (row->u16Param1 & 0xFFu) * kSmallUnit)) return kNVRAMOutOfRange;
  if (CallRowSlot(*row, row->psIOAPI.nvram, &NVRAMDeviceIOAPI::Erase, offset, length, 0u) != kRawOk) {
    SetStdSelfTestError(kSelfTestCorruptedDevice, kSelfTestSelDevice);
    return kNVRAMDriverError;
  }
  return kNVRAMOk;
}
