// Host power control and power supplies, reached through the device table.
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

template <typename Op, typename... Args>
uint32_t Power(uint32_t index, Op PowerDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kPower, index, &DeviceIOAPI::power, slot, args...);
}

template <typename Op, typename... Args>
uint32_t Psu(uint32_t index, Op PSUDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kPSU, index, &DeviceIOAPI::psu, slot, args...);
}

}  // namespace

uint32_t RawPowerInit(uint32_t index, uint32_t /*ignored*/) { return Power(index, &PowerDeviceIOAPI::Init); }

uint32_t RawPowerGetInfo(uint32_t index, uint32_t /*ignored*/, PowerStateCallback onChange) {
  return Power(index, &PowerDeviceIOAPI::GetInfo, onChange);
}

uint32_t RawPowerOn(uint32_t index, uint32_t, uint32_t) { return Power(index, &PowerDeviceIOAPI::On); }

uint32_t RawPowerOff(uint32_t index, uint32_t, uint32_t) { return Power(index, &PowerDeviceIOAPI::Off); }

uint32_t RawPowerReset(uint32_t index, uint32_t, uint32_t) { return Power(index, &PowerDeviceIOAPI::Reset); }

uint32_t RawPowerCycle(uint32_t index, uint32_t offSeconds) {
  return Power(index, &PowerDeviceIOAPI::Cycle, offSeconds);
}

uint32_t RawPowerStatus(uint32_t index, uint32_t /*ignored*/, uint8_t* state) {
  return Power(index, &PowerDeviceIOAPI::Status, state);
}

uint16_t RawPSUGetNumber(void) { return DeviceCount(DeviceClass::kPSU); }

uint32_t RawPSUInit(uint32_t index, uint32_t /*ignored*/) { return Psu(index, &PSUDeviceIOAPI::Init, index, 0u); }

uint32_t RawPSUGetInfo(uint32_t index, uint32_t, PSURequest* request) {
  return Psu(index, &PSUDeviceIOAPI::GetInfo, request);
}

uint32_t RawPSURead(uint32_t index, uint32_t, PSURequest* request) {
  return Psu(index, &PSUDeviceIOAPI::Read, request);
}

uint32_t RawPSUWrite(uint32_t index, uint32_t, PSURequest* request) {
  return Psu(index, &PSUDeviceIOAPI::Write, request);
}

uint32_t RawPSUCommand(uint32_t index, uint32_t, PSURequest* request) {
  return Psu(index, &PSUDeviceIOAPI::Command, request);
}

// One alert routine serves every supply, so it is handed to the first row's driver alone.
uint32_t RawPSUAlertISRRegister(PSUAlertISR isr) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kPSU, 0);
  if (row == nullptr || row->psIOAPI.psu == nullptr || row->psIOAPI.psu->AlertISRRegister == nullptr) {
    return kRawFailure;
  }
  return row->psIOAPI.psu->AlertISRRegister(isr) == 0 ? kRawOk : kRawFailure;
}
