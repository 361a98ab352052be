// LAN hardware access: the host's network-controller driver, reached through the device table.
#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

template <typename Op, typename... Args>
uint32_t Lan(uint32_t index, Op LANDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kLAN, index, &DeviceIOAPI::lan, slot, args...);
}

}  // namespace

uint16_t RawLANNumber(void) { return DeviceCount(DeviceClass::kLAN); }

uint32_t RawLANInit(uint32_t index, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  return Lan(index, &LANDeviceIOAPI::Init, a, b, c, d);
}

uint32_t RawLANConfig(uint32_t index, uintptr_t a, uintptr_t b) { return Lan(index, &LANDeviceIOAPI::Config, a, b); }

uint32_t RawLANLinkEnable(uint32_t index) { return Lan(index, &LANDeviceIOAPI::LinkEnable); }

uint32_t RawLANLinkDisable(uint32_t index) { return Lan(index, &LANDeviceIOAPI::LinkDisable); }

uint32_t RawLANMsgSend(uint32_t index, uint16_t length, const uint8_t* data) {
  return Lan(index, &LANDeviceIOAPI::MsgSend, length, data);
}

// A bad index and a one-byte packet both answer 1: callers tell them apart by the index they checked.
uint32_t RawLANMsgRec(uint32_t index, uint8_t* buffer) {
  const DeviceTableEntry* row = DeviceRow(DeviceClass::kLAN, index);
  if (row == nullptr) return kRawFailure;
  uint16_t length = 0;
  if (CallRowSlot(*row, row->psIOAPI.lan, &LANDeviceIOAPI::MsgRec, &length, buffer) != kRawOk) return 0;
  return length;
}

uint32_t RawLANEnableVLAN(uint32_t index, uint32_t enable) { return Lan(index, &LANDeviceIOAPI::EnableVLAN, enable); }

uint32_t RawLANSetVLANID(uint32_t index, uint32_t vlanId) { return Lan(index, &LANDeviceIOAPI::SetVLANID, vlanId); }

uint32_t RawLANSetVLANPriority(uint32_t index, uint32_t priority) {
  return Lan(index, &LANDeviceIOAPI::SetVLANPriority, priority);
}

uint32_t RawLANSetMac(uint32_t index, const uint8_t* mac) { return Lan(index, &LANDeviceIOAPI::SetMac, mac); }

uint32_t RawLANGetDefaultMAC(uint32_t index, uint8_t* mac) { return Lan(index, &LANDeviceIOAPI::GetDefaultMAC, mac); }

uint32_t RawLANSetIP(uint32_t index, const uint8_t* address) { return Lan(index, &LANDeviceIOAPI::SetIP, address); }

// The network manager owns link state and multicast membership; these stay for callers that still ask.
uint32_t RawLANStatusGet(uint32_t /*index*/, uintptr_t /*value*/) { return kRawOk; }
uint32_t RawLANMultiCastJoin(uint32_t /*index*/, uintptr_t /*value*/) { return kRawOk; }
uint32_t RawLANMultiCastRelease(uint32_t /*index*/, uintptr_t /*value*/) { return kRawOk; }
