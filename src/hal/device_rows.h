// Finding a device's row in the host's device table, and calling one slot of its driver with the row's
// three parameters in front of the caller's arguments.
#pragma once

#include <cstdint>

#include "ipmistack/hal.h"
#include "platform/device_table.h"

// The class's count word; 0 without a header.
uint16_t DeviceCount(DeviceClass deviceClass);
// The row of device `index` of the class, or null when the index is not below the class's count.
const DeviceTableEntry* DeviceRow(DeviceClass deviceClass, uint32_t index);

// Calls api->*slot with the row's parameters and args; 1 when the table or the slot is missing or the
// driver fails, else 0.
template <typename Api, typename Op, typename... Args>
uint32_t CallRowSlot(const DeviceTableEntry& row, const Api* api, Op Api::*slot, Args... args) {
  if (api == nullptr || api->*slot == nullptr) return kRawFailure;
  return (api->*slot)(row.u16Param1, row.u16Param2, row.u32Param3, args...) == 0 ? kRawOk : kRawFailure;
}

// The same for a device named by class and index; 1 for a bad index.
template <typename Api, typename Op, typename... Args>
uint32_t CallDeviceSlot(DeviceClass deviceClass, uint32_t index, const Api* DeviceIOAPI::*table, Op Api::*slot,
                        Args... args) {
  const DeviceTableEntry* row = DeviceRow(deviceClass, index);
  if (row == nullptr) return kRawFailure;
  return CallRowSlot(*row, row->psIOAPI.*table, slot, args...);
}
