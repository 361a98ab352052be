// IPMB and KCS hardware access: the channel drivers of the two buses, reached through the device table.
#include "core/services.h"
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

// Receive and send failures on the IPMB show in word 0 of the device self-test mask.
constexpr uint32_t kSelfTestIPMBBit = 0x10;

template <typename Op, typename... Args>
uint32_t Ipmb(uint32_t index, Op IPMBDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kIPMB, index, &DeviceIOAPI::ipmb, slot, args...);
}

template <typename Op, typename... Args>
uint32_t Kcs(uint32_t index, Op KCSDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kKCS, index, &DeviceIOAPI::kcs, slot, args...);
}

}  // namespace

uint16_t RawIPMBNumber(void) { return DeviceCount(DeviceClass::kIPMB); }

uint32_t RawIPMBGetDefaultSA(uint32_t index, uint8_t* slaveAddress) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIPMB, index);
  if (row == nullptr) return kRawFailure;
  *slaveAddress = static_cast<uint8_t>(row->u16Param2 & 0xFF);
  return kRawOk;
}

uint32_t RawIPMBInit(uint32_t index, uint8_t ownAddress, LxEventFlags* events, uint32_t receiveMask,
                     uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer) {
  return Ipmb(index, &IPMBDeviceIOAPI::Init, ownAddress, events, receiveMask, transmitDoneMask, transmitFailedMask,
              buffer);
}

uint32_t RawIPMBGetInfo(uint32_t index, uint16_t* bufferSize, uintptr_t value) {
  return Ipmb(index, &IPMBDeviceIOAPI::GetInfo, bufferSize, value);
}

uint32_t RawIPMBRead(uint32_t index, uint16_t* length, uint32_t /*ignored*/, uint8_t* buffer) {
  const uint32_t result = Ipmb(index, &IPMBDeviceIOAPI::MsgGet, length, buffer);
  if (result != kRawOk) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestIPMBBit);
  return result;
}

// The driver's own code goes back to the caller, who maps busy, NAK and bus errors to completion codes.
uint32_t RawIPMBWrite(uint32_t index, uint16_t length, uint16_t flags, const uint8_t* data) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kIPMB, index);
  const IPMBDeviceIOAPI* api = row == nullptr ? nullptr : row->psIOAPI.ipmb;
  if (api == nullptr || api->MsgSend == nullptr) return kRawFailure;
  const uint32_t result =
      api->MsgSend(row->u16Param1, row->u16Param2, row->u32Param3, length, static_cast<uint8_t>(flags >> 8), data);
  if (result != 0) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestIPMBBit);
  return result;
}

uint16_t RawKCSNumber(void) { return DeviceCount(DeviceClass::kKCS); }

uint32_t RawKCSInit(uint32_t index, LxEventFlags* events, uint32_t receiveMask, uint32_t transmitDoneMask,
                    uint32_t transmitFailedMask, uint8_t* buffer) {
  return Kcs(index, &KCSDeviceIOAPI::Init, events, receiveMask, transmitDoneMask, transmitFailedMask, buffer);
}

uint32_t RawKCSGetInfo(uint32_t index, uint16_t* bufferSize, uintptr_t value) {
  return Kcs(index, &KCSDeviceIOAPI::GetInfo, bufferSize, value);
}

uint32_t RawKCSRead(uint32_t index, uint16_t* length, uint32_t /*ignored*/, uint8_t* buffer) {
  return Kcs(index, &KCSDeviceIOAPI::MsgGet, length, buffer);
}

uint32_t RawKCSWrite(uint32_t index, uint32_t mode, uint32_t /*ignored*/, uint16_t length, const uint8_t* data) {
  return Kcs(index, &KCSDeviceIOAPI::MsgSend, length, static_cast<uint8_t>(mode & 0xFF), data);
}

uint32_t RawKCSGetBAR(uint32_t index, uint32_t* address) { return Kcs(index, &KCSDeviceIOAPI::GetBAR, address); }

uint32_t RawKCSSetBAR(uint32_t index, uint32_t address) { return Kcs(index, &KCSDeviceIOAPI::SetBAR, address); }
