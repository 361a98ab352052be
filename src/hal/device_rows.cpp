// Row lookup over the host's device-table header: a class's count word, then its first-row word.
#include "hal/device_rows.h"

uint16_t DeviceCount(DeviceClass deviceClass) {
  if (G_sIOTableHeaderVer3Ptr == nullptr) return 0;
  return G_sIOTableHeaderVer3Ptr[static_cast<uint16_t>(deviceClass)];
}

const DeviceTableEntry* DeviceRow(DeviceClass deviceClass, uint32_t index) {
  if (G_sIOTablePtr == nullptr || index >= DeviceCount(deviceClass)) return nullptr;
  const uint16_t firstRow = G_sIOTableHeaderVer3Ptr[static_cast<uint16_t>(deviceClass) + 1];
  return &G_sIOTablePtr[firstRow + index];
}
