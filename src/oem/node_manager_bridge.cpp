// What the bridge asks of the node manager proxy: where the Management Engine sits on the IPMB (from the node
// manager record of the SDR area) and whether the native node-manager interface is on. Kept apart from the
// commands so that a program may stand in for these two alone.
#include <array>

#include "ipmistack/hal.h"
#include "oem/node_manager.h"
#include "sdr/sdr.h"

namespace {

constexpr NVRAMDeviceID kSDRArea = 1;
constexpr uint16_t kWalkChunk = 64;
constexpr uint32_t kLastAddressable = 0xFFFF;
constexpr uint8_t kNoAddress = 1;
constexpr uint32_t kRecordOverhead = 7;  // header, and the stored check bytes after the body
constexpr uint8_t kRecordTypeOEM = 0xC0;
constexpr std::array<uint8_t, 3> kIntelManufacturer = {0x57, 0x01, 0x00};
constexpr uint8_t kSubtypeNodeManager = 0x0D;
constexpr size_t kOffType = 3;
constexpr size_t kOffLength = 4;
constexpr size_t kOffManufacturer = 5;
constexpr size_t kOffSubtype = 8;
constexpr size_t kOffMEAddress = 10;

bool IsNodeManagerRecord(const std::array<uint8_t, kWalkChunk>& r) {
  return r[kOffType] == kRecordTypeOEM && r[kOffManufacturer] == kIntelManufacturer[0] &&
         r[kOffManufacturer + 1] == kIntelManufacturer[1] && r[kOffManufacturer + 2] == kIntelManufacturer[2] &&
         r[kOffSubtype] == kSubtypeNodeManager;
}

}  // namespace

uint32_t NMNICheckEnable() { return G_u32NMNIEnable.load(); }

uint8_t NMPTGetMESlaveAddress() {
  // The offset is wider than a device address, so an area close to 64 KB ends the walk instead of wrapping it.
  uint32_t offset = GetSDRAreaHeaderSize();
  while (offset <= kLastAddressable) {
    std::array<uint8_t, kWalkChunk> record{};
    if (RawNVRAMRead(kSDRArea, kWalkChunk, static_cast<uint16_t>(offset), record.data()) != kNVRAMOk) break;
    if (IsNodeManagerRecord(record)) return record[kOffMEAddress];
    offset += record[kOffLength] + kRecordOverhead;
  }
  return kNoAddress;
}
