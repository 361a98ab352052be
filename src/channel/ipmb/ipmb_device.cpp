// The IPMB device operations: the device-table driver of the IPMB class, over the host's I2C controller
// calls. The low byte of a row's first parameter names the controller.
#include "ipmistack/ipmb.h"
#include "platform/hardware_drivers.h"

namespace {

// Results of the operations, as the IPMB wrappers of the hardware access layer pass them on.
constexpr uint32_t kIpmbOk = 0;
constexpr uint32_t kIpmbFailure = 1;
constexpr uint32_t kIpmbBusy = 2;
// Bit 7 of the send flags: the caller waits for the outcome.
constexpr uint8_t kSendSynchronous = 0x80;

constexpr uint8_t Controller(uint16_t param1) { return static_cast<uint8_t>(param1 & 0xFF); }

uint32_t IPMBInit(uint16_t param1, uint16_t param2, uint32_t /*param3*/, uint8_t ownAddress, LxEventFlags* events,
                  uint32_t receiveMask, uint32_t transmitDoneMask, uint32_t transmitFailedMask, uint8_t* buffer) {
  switch (I2CGetStatus(Controller(param1), param2)) {
    case kI2CStatusAbsent:
      return kIpmbFailure;
    case kI2CStatusNotStarted:
      return I2CInit(Controller(param1), ownAddress, events, receiveMask, transmitDoneMask, transmitFailedMask, buffer);
    default:
      return kIpmbOk;  // already running
  }
}

uint32_t IPMBGetInfo(uint16_t param1, uint16_t /*param2*/, uint32_t /*param3*/, uint16_t* size, uintptr_t value) {
  return I2CGetInfo(Controller(param1), size, value);
}

uint32_t IPMBMsgSend(uint16_t param1, uint16_t param2, uint32_t /*param3*/, uint16_t length, uint8_t flags,
                     const uint8_t* data) {
  switch (I2CGetStatus(Controller(param1), param2)) {
    case kI2CStatusReady:
      return I2CStart(Controller(param1), (flags & kSendSynchronous) != 0 ? 1 : 0, static_cast<uint8_t>(length & 0xFF),
                      data);
    case kI2CStatusBusy:
      return kIpmbBusy;
    default:
      return kIpmbFailure;
  }
}

uint32_t IPMBMsgGet(uint16_t param1, uint16_t /*param2*/, uint32_t /*param3*/, uint16_t* length, uint8_t* buffer) {
  uint8_t byteLength = 0;
  if (I2CReadMsg(Controller(param1), &byteLength, buffer, 0) != kI2COk) return kIpmbFailure;
  *length = byteLength;
  return kIpmbOk;
}

}  // namespace

const IPMBDeviceIOAPI G_sONCHIP_IPMB_IOAPI = {IPMBInit, IPMBGetInfo, IPMBMsgSend, IPMBMsgGet};

uint32_t IPMBStatusGet(uint16_t param1, uint16_t param2, uint32_t /*param3*/, uintptr_t /*value*/) {
  switch (I2CGetStatus(Controller(param1), param2)) {
    case kI2CStatusReady:
      return kIpmbOk;
    case kI2CStatusBusy:
      return kIpmbBusy;
    default:
      return kIpmbFailure;
  }
}

// The controller is enabled by its start and stays so: there is nothing to switch.
uint32_t IPMBEnable(uint16_t /*param1*/, uint16_t /*param2*/, uint32_t /*param3*/) { return kIpmbOk; }
uint32_t IPMBDisable(uint16_t /*param1*/, uint16_t /*param2*/, uint32_t /*param3*/) { return kIpmbOk; }
