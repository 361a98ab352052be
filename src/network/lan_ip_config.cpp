// The LAN IP configuration record: its registration and sizing, the packing of its five stored modules, loading
// a device (a module that fails its checksum takes its defaults, which are stored at once so that the next
// start finds them), and the module and whole-device writers with the image that lets equal writes be skipped.
#include "network/lan_ip_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "network/delayed_apply.h"
#include "network/lan_adapter.h"
#include "user/user_lockout.h"

LANIPCfgInfo* G_asLANIPCfgInfo = nullptr;
NetworkConfigRecord* G_network_config = nullptr;
uint16_t* G_pu16CurrentMTU = nullptr;
uint8_t G_u8LANAbsIfNum = 0;
LxSemaphore G_txLANIPCfgSemaphore = nullptr;
uint8_t G_u8PSLANIPCfgID = kPSInvalidId;

namespace {

constexpr uint8_t kDefaultClassLAN = 1;
constexpr uint8_t kDefaultInstanceMask = 7;
constexpr uint8_t kWriteTries = 3;
constexpr uint32_t kImageBytes = 16384;

// Default-value parameters of the LAN class.
constexpr uint8_t kDefIPAddress = 3;
constexpr uint8_t kDefAddressSource = 4;
constexpr uint8_t kDefSubnetMask = 6;
constexpr uint8_t kDefIPv4Header = 7;
constexpr uint8_t kDefArpControl = 10;
constexpr uint8_t kDefGratuitousInterval = 11;
constexpr uint8_t kDefGateway = 12;
constexpr uint8_t kDefGatewayMAC = 13;
constexpr uint8_t kDefBackupGateway = 14;
constexpr uint8_t kDefBackupGatewayMAC = 15;
constexpr uint8_t kDefVLANId = 20;

constexpr uint8_t kPresetTTL = 0x40;
constexpr uint8_t kPresetHeaderFlags = 0x40;
constexpr uint8_t kPresetTypeOfService = 0x10;
constexpr uint8_t kPresetArpControl = kArpReplies;
constexpr uint8_t kPresetGratuitousInterval = 3;
constexpr uint32_t kLockoutReloadDefaults = 1;

uint8_t S_u8MemoryId = 0;
uint8_t* S_pu8PSImage = nullptr;  // what the record holds, as far as this process wrote it

uint8_t DeviceCount() { return static_cast<uint8_t>(LANGetChannelInstNum()); }

uint16_t DeviceOffset(uint8_t devId) { return static_cast<uint16_t>(devId * kLANIPCfgPSRecordBytes); }

uint32_t RoundUp4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

void KeepUsableAddress(uint8_t (&address)[kIPv4Bytes]) {
  if (NetIsIPAddrValid(address) == kNetAddressInvalid) std::memset(address, 0, kIPv4Bytes);
}

template <size_t N>
void Default(uint8_t devId, uint8_t parameter, uint8_t (&out)[N]) {
  RawGetDefault(static_cast<uint8_t>(devId & kDefaultInstanceMask), kDefaultClassLAN, parameter, N, out);
}

void DefaultByte(uint8_t devId, uint8_t parameter, uint8_t& out) {
  uint8_t value[1] = {out};
  Default(devId, parameter, value);
  out = value[0];
}

bool EnsureImage() {
  if (S_pu8PSImage == nullptr) S_pu8PSImage = static_cast<uint8_t*>(MemAlloc(S_u8MemoryId, kImageBytes));
  return S_pu8PSImage != nullptr;
}

bool WriteTried(uint16_t offset, uint16_t length, const uint8_t* data) {
  for (uint8_t attempt = 0; attempt < kWriteTries; ++attempt) {
    if (PSMgrWrite(G_u8PSLANIPCfgID, offset, length, data) == kPSOk) return true;
  }
  return false;
}

}  // namespace

uint8_t RegisterLANIPCfgPSID(void) {
  G_u8PSLANIPCfgID = RegisterPSTableIndex(static_cast<uint16_t>(kLANIPCfgPSRecordBytes * DeviceCount()));
  return G_u8PSLANIPCfgID;
}

uint32_t CalcLANIPConfigMemSize(uint8_t memoryId) {
  S_u8MemoryId = memoryId;
  const uint32_t n = DeviceCount();
  return RoundUp4(static_cast<uint32_t>(sizeof(LANIPCfgInfo)) * n) +
         static_cast<uint32_t>(sizeof(DelayApplySlot) + sizeof(NetworkConfigRecord)) * n;
}

void LANIPCfgPackMiscData(uint8_t devId, uint8_t out[kMiscModuleBytes]) {
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  ByteWriter(out, kMiscModuleBytes)
      .U8(info.addressSource)
      .U8(info.ttl)
      .U8(info.headerFlags)
      .U8(info.typeOfService)
      .Bytes(info.subnetMask)
      .U8(info.arpControl)
      .U8(info.gratuitousInterval)
      .U8(info.vlanIdLow)
      .U8(info.vlanIdHigh)
      .U8(info.vlanPriority);
}

void LANIPCfgExtractMiscData(uint8_t devId, const uint8_t in[kMiscModuleBytes]) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  ByteReader reader(in, kMiscModuleBytes);
  info.addressSource = reader.U8();
  info.ttl = reader.U8();
  info.headerFlags = reader.U8();
  info.typeOfService = reader.U8();
  reader.CopyTo(info.subnetMask);
  info.arpControl = reader.U8();
  info.gratuitousInterval = reader.U8();
  info.vlanIdLow = reader.U8();
  info.vlanIdHigh = reader.U8();
  info.vlanPriority = reader.U8();
}

uint8_t LANIPCfgPackModule(uint8_t devId, uint8_t module, uint8_t out[kMaxModuleBytes]) {
  const LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  ByteWriter writer(out, kMaxModuleBytes);
  switch (module) {
    case kModuleIPAddress:
      writer.Bytes(info.ipv4Address);
      break;
    case kModuleMAC:
      writer.Bytes(info.mac);
      break;
    case kModuleMisc:
      LANIPCfgPackMiscData(devId, out);
      return kMiscModuleBytes;
    case kModuleGateway:
      writer.Bytes(info.gatewayAddress).Bytes(info.gatewayMAC);
      break;
    case kModuleBackupGateway:
      writer.Bytes(info.backupGatewayAddress).Bytes(info.backupGatewayMAC);
      break;
    default:
      return 0;
  }
  return static_cast<uint8_t>(writer.Size());
}

void LANIPCfgParsePSData(uint8_t devId, uint8_t module, std::span<const uint8_t> bytes) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  ByteReader reader(bytes);
  switch (module) {
    case kModuleIPAddress:
      reader.CopyTo(info.ipv4Address);
      KeepUsableAddress(info.ipv4Address);
      break;
    case kModuleMAC:
      reader.CopyTo(info.mac);
      break;
    case kModuleMisc:
      if (bytes.size() >= kMiscModuleBytes) LANIPCfgExtractMiscData(devId, bytes.data());
      break;
    case kModuleGateway:
      reader.CopyTo(info.gatewayAddress);
      reader.CopyTo(info.gatewayMAC);
      KeepUsableAddress(info.gatewayAddress);
      break;
    case kModuleBackupGateway:
      reader.CopyTo(info.backupGatewayAddress);
      reader.CopyTo(info.backupGatewayMAC);
      KeepUsableAddress(info.backupGatewayAddress);
      break;
    default:
      break;
  }
}

void GenerateDefaultLANIPCfg(uint8_t devId, uint8_t module) {
  LANIPCfgInfo& info = G_asLANIPCfgInfo[devId];
  switch (module) {
    case kModuleIPAddress:
      Default(devId, kDefIPAddress, info.ipv4Address);
      KeepUsableAddress(info.ipv4Address);
      break;
    case kModuleMAC:  // the MAC has no default: it keeps what the record holds
      break;
    case kModuleMisc: {
      DefaultByte(devId, kDefAddressSource, info.addressSource);
      Default(devId, kDefSubnetMask, info.subnetMask);
      uint8_t header[3] = {kPresetTTL, kPresetHeaderFlags, kPresetTypeOfService};
      Default(devId, kDefIPv4Header, header);
      info.ttl = header[0];
      info.headerFlags = header[1];
      info.typeOfService = header[2];
      info.arpControl = kPresetArpControl;
      DefaultByte(devId, kDefArpControl, info.arpControl);
      info.gratuitousInterval = kPresetGratuitousInterval;
      DefaultByte(devId, kDefGratuitousInterval, info.gratuitousInterval);
      uint8_t vlan[2] = {info.vlanIdLow, info.vlanIdHigh};
      Default(devId, kDefVLANId, vlan);
      info.vlanIdLow = vlan[0];
      info.vlanIdHigh = vlan[1];
      // The lockout policy is kept with the LAN settings' defaults: a LAN record taken back to its defaults
      // takes the policy back with it.
      UserAccountLockoutInit(kLockoutReloadDefaults);
      break;
    }
    case kModuleGateway:
      Default(devId, kDefGateway, info.gatewayAddress);
      KeepUsableAddress(info.gatewayAddress);
      Default(devId, kDefGatewayMAC, info.gatewayMAC);
      break;
    case kModuleBackupGateway:
      Default(devId, kDefBackupGateway, info.backupGatewayAddress);
      KeepUsableAddress(info.backupGatewayAddress);
      Default(devId, kDefBackupGatewayMAC, info.backupGatewayMAC);
      break;
    default:
      break;
  }
}

void LANIPCfgInitData(uint8_t devId) {
  for (uint8_t module = 0; module < kLANIPCfgModules; ++module) {
    const uint8_t size = au8LANIPCfgModuleSizeTable[module];
    const uint16_t offset = static_cast<uint16_t>(DeviceOffset(devId) + au16LANIPCfgModuleOffsetTable[module]);
    uint8_t stored[kMaxModuleBytes + 1] = {};
    const bool read = PSMgrRead(G_u8PSLANIPCfgID, offset, static_cast<uint16_t>(size + 1), stored) == kPSOk;
    // From here on the image mirrors what the record holds, so that only real changes are written.
    if (read && EnsureImage()) std::memcpy(S_pu8PSImage + offset, stored, size + 1u);
    if (read && stored[size] == CalcChecksum(size, stored)) {
      LANIPCfgParsePSData(devId, module, std::span<const uint8_t>(stored, size));
      continue;
    }
    // Defaults that stay unstored would be generated again at every start, and defaulting module 2 also
    // resets policies kept elsewhere: the defaults become the stored module now.
    GenerateDefaultLANIPCfg(devId, module);
    uint8_t packed[kMaxModuleBytes] = {};
    LANIPCfgPackModule(devId, module, packed);
    if (LANIPCfgUpdatePS(offset, size, packed) != kLANIPCfgOk) {
      LOG_TRACE(kLogSyslog, kLogWarning, "LAN device %u: defaults of module %u not stored\n", devId, module);
    }
  }
}

uint32_t LANIPCfgUpdatePS(uint16_t offset, uint8_t size, const uint8_t* data) {
  if (!EnsureImage() || size == 0 || size > kMaxModuleBytes || data == nullptr) return kLANIPCfgFailed;
  if (static_cast<uint32_t>(offset) + size + 1 > kImageBytes) return kLANIPCfgFailed;
  uint8_t image[kMaxModuleBytes + 1] = {};
  std::memcpy(image, data, size);
  image[size] = CalcChecksum(size, data);
  uint8_t* const held = S_pu8PSImage + offset;
  if (std::equal(image, image + size + 1, held)) {
    std::printf("%s : setting is the same, skipped it ...\n", "LANIPCfgUpdatePS");
    return kLANIPCfgOk;
  }
  // The image must show only what the record holds: a failed write leaves it, so a retry writes again.
  if (!WriteTried(offset, static_cast<uint16_t>(size + 1), image)) return kLANIPCfgFailed;
  std::memcpy(held, image, size + 1u);
  return kLANIPCfgOk;
}

uint32_t LANIPCfgUpdateAllPS(uint8_t devId) {
  if (devId >= DeviceCount() || G_asLANIPCfgInfo == nullptr) return kLANIPCfgFailed;
  uint8_t record[kLANIPCfgPSRecordBytes] = {};
  for (uint8_t module = 0; module < kLANIPCfgModules; ++module) {
    uint8_t packed[kMaxModuleBytes] = {};
    const uint8_t size = LANIPCfgPackModule(devId, module, packed);
    uint8_t* const at = record + au16LANIPCfgModuleOffsetTable[module];
    std::memcpy(at, packed, size);
    at[size] = CalcChecksum(size, packed);
  }
  if (!WriteTried(DeviceOffset(devId), kLANIPCfgPSRecordBytes, record)) return kLANIPCfgFailed;
  if (EnsureImage()) std::memcpy(S_pu8PSImage + DeviceOffset(devId), record, sizeof record);
  return kLANIPCfgOk;
}

uint32_t LANIPCfgCreateRecords(void) {
  const uint8_t n = DeviceCount();
  if (n == 0) return kLANIPCfgOk;
  G_asLANIPCfgInfo = static_cast<LANIPCfgInfo*>(MemAlloc(S_u8MemoryId, RoundUp4(sizeof(LANIPCfgInfo) * n)));
  void* const slots = MemAlloc(S_u8MemoryId, static_cast<uint32_t>(sizeof(DelayApplySlot) * n));
  void* const staging = MemAlloc(S_u8MemoryId, static_cast<uint32_t>(sizeof(NetworkConfigRecord) * n));
  if (G_asLANIPCfgInfo == nullptr || slots == nullptr || staging == nullptr) return kLANIPCfgFailed;
  G_asDelayApplySM = static_cast<DelayApplySlot*>(slots);
  G_network_config = static_cast<NetworkConfigRecord*>(staging);
  for (uint8_t d = 0; d < n; ++d) {
    new (&G_asDelayApplySM[d]) DelayApplySlot{};
    NetworkConfigRecord& record = *new (&G_network_config[d]) NetworkConfigRecord{};
    uint32_t globalSize = sizeof(NetGlobalConfig);
    uint32_t ifSize = sizeof(NetIfConfig);
    if (qorv_porlux_glbconfdatainit(&record.global, &globalSize) != kNetMgrOk) return kLANIPCfgFailed;
    if (qorv_porlux_ifconfdatainit(&record.ifConfig, &ifSize) != kNetMgrOk) return kLANIPCfgFailed;
    record.requestedMode = 0;
    record.requestedNCSIChannel = kNoNCSIChannel;
  }
  G_pu16CurrentMTU = static_cast<uint16_t*>(MemAlloc(S_u8MemoryId, static_cast<uint32_t>(sizeof(uint16_t) * n)));
  G_psLANAbsIfDescTable =
      static_cast<LANAbsIfDesc*>(MemAlloc(S_u8MemoryId, static_cast<uint32_t>(sizeof(LANAbsIfDesc) * n)));
  if (G_pu16CurrentMTU == nullptr || G_psLANAbsIfDescTable == nullptr) {
    LOG_TRACE(kLogBoth, kLogError, "Something worng about Memory Allocation\n");
    return kLANIPCfgFailed;
  }
  for (uint8_t d = 0; d < n; ++d) LANIPCfgInitData(d);
  return LANIPCfgInitDelayApplySM() == kDelayedApplyOk ? kLANIPCfgOk : kLANIPCfgFailed;
}
