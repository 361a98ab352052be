// The OEM LAN parameters of the network mode: the mode and NC-SI channel (staged for the delayed apply), the
// networking mode type, the synchronisation of settings between modes, and the NC-SI package priorities.
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/platform_family.h"
#include "ipmistack/command.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "network/oem_lan.h"
#include "platform/log_service.h"

namespace {

constexpr uint8_t kFirstDevice = 0;
constexpr uint32_t kMaxNetMode = 32;
constexpr uint32_t kModeDedicated = 1;
constexpr uint32_t kModeShared = 2;
constexpr uint32_t kModeSharedOption1 = 3;
constexpr uint32_t kModeSharedOption2 = 4;
constexpr uint8_t kModeSharedOption1ChannelBit = 0x40;
constexpr uint32_t kConfigKindNetwork = 1;
constexpr uint32_t kSynchronisedConfigId = 1;
constexpr uint8_t kCurrentModeSelector = 0xFF;
constexpr uint32_t kMaxPackages = kNetModePriorityListBytes / sizeof(NetModePriorityEntry);
constexpr const char* kSynchNotice = "1,s,ipmi,s,setting_changed,s,netsettingsync";
constexpr const char* kFailoverNotice = "1,s,ipmi,s,setting_changed,s,netfailovermode";

bool FamilyUnsetOrDustmere() {
  const PlatformFamily family = CurrentPlatformFamily();
  return family == PlatformFamily::kUnset || family == PlatformFamily::kDustmere;
}

bool IsVorn(const char* feature) {
  const char* codename = std::getenv("YOR_CODENAME");
  if (codename == nullptr || strcasecmp(codename, "vorn") != 0) return false;
  rz_log(kOemLanLogCategory, "%s : platform vorn doesn't support netmode switch\n", feature);
  return true;
}

// The channel as the mode takes it, or nothing when the mode cannot have it.
bool ModeChannel(uint32_t mode, uint32_t& channel) {
  uint32_t count = 0;
  const bool counted = qorv_porlux_getMAXNCSIChannelByMode(mode, &count) == kNetMgrOk;
  if (FamilyUnsetOrDustmere()) return mode == kModeDedicated && counted && channel < count;
  if (!counted) return false;
  if (mode != kModeShared && channel >= count) return false;
  if (mode == kModeSharedOption1) channel |= kModeSharedOption1ChannelBit;
  const char* networkFamily = std::getenv("NETWORK_FAMILY");
  if (mode == kModeShared && networkFamily != nullptr && std::strcmp(networkFamily, "qek") == 0) channel = 1;
  return true;
}

struct PackageList {
  NetModePriorityEntry entries[kMaxPackages];
  uint32_t count;
};

bool ReadPackages(PackageList& list) {
  list.count = 0;
  if (qorv_porlux_getAllNetModePriorityData(list.entries, &list.count, sizeof list.entries) != kNetMgrOk) {
    return false;
  }
  list.count = std::min<uint32_t>(list.count, kMaxPackages);
  if (FamilyUnsetOrDustmere()) list.count = std::min<uint32_t>(list.count, 1);
  return true;
}

// Which environment switch lets each networking mode type in, and what its refusal says.
struct NetworkingModeRow {
  uint32_t type;
  const char* variable;                          // null: always available
  void (*logRefusal)(const char* op, int line);  // the mode's own line in the host log
};
// clang-format off
constexpr NetworkingModeRow kNetworkingModes[] = {
    {2, "ONBOARD_NCSI_SUPPORT", [](const char* op, int line) {
       rz_log(kOemLanLogCategory, "%s(%d): shared mode is not supported\n", op, line);
     }},
    {1, nullptr, [](const char* op, int line) {
       rz_log(kOemLanLogCategory, "%s(%d): dedicated mode is not supported\n", op, line);
     }},
    {3, "EXLOM_NCSI_SUPPORT", [](const char* op, int line) {
       rz_log(kOemLanLogCategory, "%s(%d): shared option mode 1 is not supported\n", op, line);
     }},
    {4, "PLT_NETMODE1_CHLSHIFT_EN", [](const char* op, int line) {
       rz_log(kOemLanLogCategory, "%s(%d): shared option mode 2 is not supported\n", op, line);
     }},
};
// clang-format on
constexpr uint8_t kShiftModeValue = 3;

}  // namespace

uint32_t OEMLANSetNetIf(uint8_t /*ignored*/, std::span<const uint8_t> data) {
  if (DelayApplyRunning(kFirstDevice) || IsVorn("supprot_netmode_switch")) return kOemFailed;
  uint32_t mode = data[0] + 1u;
  if (mode > kMaxNetMode) mode = 1;
  uint32_t channel = data.size() != 1 ? data[1] : 0;
  if (!ModeChannel(mode, channel)) return kOemFailed;
  if (IsValidNetMode(mode) == 0) return kOemFailed;
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (DelayApplyRunning(kFirstDevice)) return kOemFailed;  // looked at again where the apply cannot start
  NetworkConfigRecord& record = G_network_config[kFirstDevice];
  record.requestedMode = static_cast<uint8_t>(mode);
  record.requestedNCSIChannel = channel;
  return LANIPCfgSetDirtyFlag(kFirstDevice, kDirtyNetworkMode) == kDelayedApplyOk ? kOemOk : kOemFailed;
}

uint32_t OEMLANGetNetIf(ByteWriter& out) {
  uint32_t mode = 0, count = 0;
  if (qorv_porlux_netmgetmode(&mode) != kNetMgrOk || mode == 0) return kOemFailed;
  out.U8(static_cast<uint8_t>(mode - 1));
  if (qorv_porlux_getMAXNCSIChannelByMode(mode, &count) != kNetMgrOk) return kOemFailed;
  if (count == 0) return kOemOk;
  NetModeDevDesc device{};
  if (qorv_porlux_netmdevgetdes(mode, 1, &device) != kNetMgrOk) return kOemFailed;
  out.U8(device.ncsiChannel % 32);
  return kOemOk;
}

uint32_t OEMLANSetNetworkingMode(std::span<const uint8_t> data) {
  if (data.size() != 1) {
    rz_log(kOemLanLogCategory, "%s(%d): invalid data length (%d)\n", __func__, __LINE__, static_cast<int>(data.size()));
    return kOemFailed;
  }
  if (data[0] >= std::size(kNetworkingModes)) {
    rz_log(kOemLanLogCategory, "%s(%d): invalid data (%x)\n", __func__, __LINE__, data[0]);
    return kOemFailed;
  }
  const NetworkingModeRow& row = kNetworkingModes[data[0]];
  const char* switchValue = row.variable != nullptr ? std::getenv(row.variable) : "";
  bool available = switchValue != nullptr;
  if (available && data[0] == kShiftModeValue) available = std::strcmp(switchValue, "0") != 0;
  if (!available || qorv_porlux_setNetModeType(row.type) != kNetMgrOk) {
    row.logRefusal(__func__, __LINE__);
    return kOemFailed;
  }
  return kOemOk;
}

uint32_t OEMLANGetNetworkingMode(uint8_t selector, uint8_t* completionCode, ByteWriter& out) {
  uint32_t mode = selector + 1u;
  if (selector == kCurrentModeSelector) {
    if (qorv_porlux_netmgetmode(&mode) != kNetMgrOk) return kOemFailed;
  } else if (selector > 3) {
    *completionCode = kCcInvalidDataField;
    return kOemOk;
  }
  NetModeDevDesc device{};
  if (qorv_porlux_netmdevgetdes(mode, 1, &device) != kNetMgrOk) return kOemFailed;
  out.U8(static_cast<uint8_t>(mode - 1));
  if (mode == kModeDedicated || mode == kModeSharedOption2) {
    out.U8(0).U8(device.ncsiChannel);
  } else if (mode == kModeShared) {
    out.U8(0xFF).U8(0xFF);
  } else if (mode == kModeSharedOption1) {
    out.U8(device.ncsiChannel >> 5).U8(device.ncsiChannel & 0x07);
  } else {
    return kOemFailed;
  }
  return kOemOk;
}

uint32_t OEMLANSetNetworkSettingSynch(std::span<const uint8_t> data) {
  if (IsVorn("supprot_netconf_sync")) return kOemFailed;
  uint32_t mask = 0;
  if (qorv_porlux_netmgetmodemask(&mask) != kNetMgrOk) return kOemFailed;
  rz_log(kOemLanLogCategory, "OEMLANSetNetIf() AvailableNetModeBitMask = 0x%x\n", mask);
  const int supported = std::popcount(mask & 0xFFu);
  rz_log(kOemLanLogCategory, "OEMLANSetNetIf() u8SupportedModeNum = 0x%x\n", supported);
  const uint32_t modes = supported >= 2 ? 2 : 1;
  for (uint32_t mode = 1; mode <= modes; ++mode) {
    int32_t status = kNetMgrOk;
    if (data[0] == 1) status = qorv_porlux_setConfigIDByMode(mode, kConfigKindNetwork, mode);
    if (data[0] == 0) status = qorv_porlux_setConfigIDByMode(mode, kConfigKindNetwork, kSynchronisedConfigId);
    if (status != kNetMgrOk) return kOemFailed;
  }
  NotifySettingChanged(kSynchNotice);
  return kOemOk;
}

uint32_t OEMLANGetNetworkSettingSynch(ByteWriter& out) {
  uint32_t mode = 0, id = 0;
  if (qorv_porlux_netmgetmode(&mode) != kNetMgrOk) return kOemFailed;
  if (qorv_porlux_getConfigID(kModeShared, kConfigKindNetwork, &id) != kNetMgrOk) return kOemFailed;
  out.U8(id != kSynchronisedConfigId ? 1 : 0);
  return kOemOk;
}

uint32_t OEMLANGetLogicalPkgData(ByteWriter& out) {
  PackageList list{};
  if (!ReadPackages(list)) return kOemFailed;
  for (uint32_t i = 0; i < list.count; ++i) {
    out.U8(static_cast<uint8_t>((list.entries[i].priority << 4) | (i & 0x0F)));
  }
  return kOemOk;
}

uint32_t OEMLANGetLogicalPkgInventory(ByteWriter& out) {
  PackageList list{};
  if (!ReadPackages(list)) return kOemFailed;
  for (uint32_t i = 0; i < list.count; ++i) {
    uint32_t ncsiMode = 0;
    if (qorv_porlux_getNCSIMode(list.entries[i].mode, &ncsiMode) != kNetMgrOk) return kOemFailed;
    const uint8_t package = ncsiMode == 1 ? static_cast<uint8_t>(list.entries[i].package << 4) : 0;
    out.U8(static_cast<uint8_t>(package | (i & 0x0F)));
  }
  return kOemOk;
}

uint32_t OEMLANSetLogicalPkgData(std::span<const uint8_t> data) {
  for (const uint8_t byte : data) {
    if (qorv_porlux_setMCADPriorityByMode((byte & 0x0Fu) + 1, byte >> 4) != kNetMgrOk) return kOemFailed;
  }
  NotifySettingChanged(kFailoverNotice);
  return kOemOk;
}
