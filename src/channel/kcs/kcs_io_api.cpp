// The on-chip KCS driver table of the KCS device class: each operation passes the low byte of the row's
// first parameter to the host-interface driver as its hardware channel.
#include "channel/kcs/kcs.h"
#include "hal/device_rows.h"
#include "platform/hardware_drivers.h"

namespace {

constexpr uint8_t HardwareChannel(uint16_t param1) { return static_cast<uint8_t>(param1 & 0xFF); }

uint32_t ResultOf(int driverResult) { return driverResult == 0 ? kRawOk : kRawFailure; }

uint32_t KCSInit(uint16_t param1, uint16_t param2, uint32_t param3, LxEventFlags* events, uint32_t receiveMask,
                 uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer) {
  return static_cast<uint32_t>(HIFInit(HardwareChannel(param1), static_cast<uint8_t>(param2 & 0xFF),
                                       static_cast<uint16_t>(param3 & 0xFFFF), events, receiveMask, transmitDoneMask,
                                       transmitFailedMask, buffer));
}

uint32_t KCSGetInfo(uint16_t param1, uint16_t, uint32_t, uint16_t* bufferSize, uintptr_t value) {
  return static_cast<uint32_t>(HIFGetInfo(HardwareChannel(param1), bufferSize, value));
}

uint32_t KCSMsgSend(uint16_t param1, uint16_t, uint32_t, uint16_t length, uint8_t mode, const uint8_t* data) {
  return static_cast<uint32_t>(HIFWriteMsg(HardwareChannel(param1), mode, static_cast<uint8_t>(length & 0xFF), data));
}

uint32_t KCSMsgGet(uint16_t param1, uint16_t, uint32_t, uint16_t* length, uint8_t* buffer) {
  uint8_t byteLength = 0;
  if (HIFReadMsg(HardwareChannel(param1), &byteLength, buffer, 0) != 0) return kRawFailure;
  *length = byteLength;
  return kRawOk;
}

uint32_t KCSGetBAR(uint16_t param1, uint16_t, uint32_t, uint32_t* address) {
  return ResultOf(HIFGetBAR(HardwareChannel(param1), address));
}

uint32_t KCSSetBAR(uint16_t param1, uint16_t, uint32_t, uint32_t address) {
  return ResultOf(HIFSetBAR(HardwareChannel(param1), address));
}

}  // namespace

const KCSDeviceIOAPI G_sONCHIP_KCS_IOAPI = {KCSInit, KCSGetInfo, KCSMsgSend, KCSMsgGet, KCSGetBAR, KCSSetBAR};

// Not a slot of the table: the interface's status, read straight from its driver.
uint32_t KCSStatusGet(uint8_t device, uint32_t* status) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kKCS, device);
  if (row == nullptr) return kRawFailure;
  return static_cast<uint32_t>(HIFGetStatus(HardwareChannel(row->u16Param1), status));
}
