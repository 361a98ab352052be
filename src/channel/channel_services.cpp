// Channel-dependent common services: system-interface tests and the per-channel system GUID.
#include "channel/channel_services.h"

#include <algorithm>
#include <cstring>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"

namespace {

constexpr const char* kUEFIInterfaceNames[] = {"MBOX", "KCS-SMM"};

// Channel numbers on which a requester sees the additional UUID in place of the system GUID.
constexpr uint8_t kAdditionalUUIDChannelNumbers[] = {1, 4, 7, 8, 10, 11, 12, 15};

constexpr const char* kManufactureModeKey = "wyl_manufacture_mode";
constexpr const char* kAdditionalUUIDValidKey = "wyl_additional_UUID_valid";
constexpr const char* kAdditionalUUID1Key = "wyl_additional_UUID1";
constexpr const char* kAdditionalUUID2Key = "wyl_additional_UUID2";
constexpr uint32_t kManufactureModeOn = 1;
constexpr uint32_t kAdditionalUUIDValid = 1;

bool ReportsAdditionalUUID(uint8_t channelId) {
  const uint8_t number = ChannelIDToChannelNum(channelId);
  return std::find(std::begin(kAdditionalUUIDChannelNumbers), std::end(kAdditionalUUIDChannelNumbers), number) !=
         std::end(kAdditionalUUIDChannelNumbers);
}

// A key that cannot be read counts as 0.
uint32_t IntKeyOrZero(const char* key) {
  uint32_t value = 0;
  return yvo_config_get_int(key, &value) != 0 ? value : 0;
}

}  // namespace

uint32_t IsSystemInterface(uint8_t channelId) {
  return GetChannelMediumType(channelId) == kMediumSystemInterface ? 1 : 0;
}

uint32_t IsUEFIInterface(uint8_t channelId) {
  const char* name = GetInterfaceName(channelId);
  if (name == nullptr) return 0;
  for (const char* uefiName : kUEFIInterfaceNames) {
    if (std::strncmp(name, uefiName, kChannelNameBytes) == 0) return 1;
  }
  return 0;
}

uint32_t IsMsgFromSystemInterface(const IPMIMsg& msg) {
  return IsSystemInterface(ChannelHandleToChannelID(msg.SrcChn));
}

void WylGetSysGUID(uint8_t channelId, uint8_t guid[kSysGUIDBytes]) {
  GetSysGUID(guid);
  if (!ReportsAdditionalUUID(channelId)) return;
  if (IntKeyOrZero(kManufactureModeKey) == kManufactureModeOn) return;

  uint32_t valid = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  if (yvo_config_get_int(kAdditionalUUIDValidKey, &valid) == 0) return;
  if (yvo_config_get_int64(kAdditionalUUID1Key, &first) == 0) return;
  if (yvo_config_get_int64(kAdditionalUUID2Key, &second) == 0) return;
  if (valid != kAdditionalUUIDValid) return;
  ByteWriter(guid, kSysGUIDBytes).U64Le(first).U64Le(second);
}

void GetChannelSysGUID(uint8_t channelId, uint8_t guid[kSysGUIDBytes]) {
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) {
    WylGetSysGUID(channelId, guid);
  } else {
    GetSysGUID(guid);
  }
}
