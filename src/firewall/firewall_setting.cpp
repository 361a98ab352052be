// The firewall's stored record: its registration, loading the header at start and each channel's part when
// the channel registers its service, the writes of single parts, and the reset to default.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/platform_family.h"
#include "firewall/firewall.h"
#include "firewall/firewall_record.h"
#include "ipmistack/storage.h"

FirewallState S_sFirewall;
uint8_t G_u8Cmm_Varrix = 0;

namespace {

constexpr uint8_t kWriteTries = 3;
constexpr uint8_t kNoPsId = 0xFF;

uint8_t ExistingChannelCount() {
  uint8_t count = 0;
  for (uint8_t id = 0; id < kFwChannelEntries; ++id) count += IsChannelExist(id) ? 1 : 0;
  return count;
}

uint8_t Checksum(std::span<const uint8_t> bytes) {
  return CalcChecksum(static_cast<uint16_t>(bytes.size()), bytes.data());
}

// The header and offset table the channel table gives.
std::array<uint8_t, kFwAreasStart> BuildHeaderImage() {
  std::array<uint8_t, kFwAreasStart> image{};
  std::array<uint8_t, kFwOffsetTableBytes> offsets{};
  ByteWriter offsetOut(offsets);
  uint16_t next = kFwAreasStart;
  for (uint8_t id = 0; id < kFwChannelEntries; ++id) {
    const bool exists = IsChannelExist(id) != 0;
    offsetOut.U16Be(exists ? next : 0);
    if (exists) next = static_cast<uint16_t>(next + kFwAreaBytes);
  }
  ByteWriter out(image);
  out.U8(kFwChannelEntries);
  for (uint8_t id = 0; id < kFwChannelEntries; ++id) out.U8(ChannelIDToChannelNum(id));
  out.U8(Checksum(offsets))
      .U16Be(G_u16OEMFirewallConfigurableCmdTableSize)
      .U16Be(G_u16OEMFirewallConfigurableSubFnTableSize)
      .U8(G_u8FirewallSettingVersion);
  out.U8(Checksum(out.Written()));
  out.Bytes(offsets);
  return image;
}

bool ReadRecord(uint16_t offset, std::span<uint8_t> out) {
  if (S_sFirewall.psId == kNoPsId) return false;
  return PSMgrRead(S_sFirewall.psId, offset, static_cast<uint16_t>(out.size()), out.data()) == 0;
}

bool WriteRecord(uint16_t offset, std::span<const uint8_t> bytes) {
  if (S_sFirewall.psId == kNoPsId) return false;
  for (uint8_t attempt = 0; attempt < kWriteTries; ++attempt) {
    if (PSMgrWrite(S_sFirewall.psId, offset, static_cast<uint16_t>(bytes.size()), bytes.data()) == 0) return true;
  }
  return false;
}

// The stored header is trusted only when it describes this channel table exactly; its offsets then address
// the areas, so they must be the ones the table gives, or a write could land on another channel's part.
bool StoredHeaderMatches(const std::array<uint8_t, kFwAreasStart>& expected) {
  std::array<uint8_t, kFwAreasStart> stored{};
  if (!ReadRecord(0, std::span(stored).first(kFwHeaderBytes))) return false;
  const std::span<const uint8_t> header = std::span(stored).first(kFwHeaderBytes);
  if (Checksum(header.first(kFwHeaderChecksum)) != header[kFwHeaderChecksum]) return false;
  if (!std::equal(header.begin(), header.end(), expected.begin())) return false;
  if (!ReadRecord(kFwHeaderBytes, std::span(stored).subspan(kFwHeaderBytes))) return false;
  return stored == expected;
}

uint16_t AreaOffset(uint8_t channelId) {
  ByteReader in(std::span<const uint8_t>(S_sFirewall.headerImage).subspan(kFwHeaderBytes + 2 * channelId, 2));
  return in.U16Be();
}

std::array<uint8_t, kFwAreaHeaderBytes> BuildAreaHeader(uint8_t channelId) {
  std::array<uint8_t, kFwAreaHeaderBytes> header{};
  ByteWriter out(header);
  out.U8(ChannelIDToChannelNum(channelId)).U16Be(static_cast<uint16_t>(AreaOffset(channelId) + kFwAreaSubFnRecords));
  out.U8(Checksum(out.Written()));
  return header;
}

void SealMap(FirewallService& service) {
  service.map[kFwMapBytes] = Checksum(std::span(service.map).first(kFwMapBytes));
}

void SetDefaults(FirewallService& service) {
  std::memset(service.map.data(), kFwMapDefaultByte, kFwMapBytes);
  SealMap(service);
  for (uint16_t row = 0; row < G_u16OEMFirewallConfigurableSubFnTableSize; ++row)
    FwSetMask(service, row, kFwMaskAllEnabled);
}

// Takes the channel's stored parts where they are sound; anything else stays at its default.
void LoadChannel(uint8_t channelId, FirewallService& service) {
  const uint16_t area = AreaOffset(channelId);
  const std::array<uint8_t, kFwAreaHeaderBytes> expected = BuildAreaHeader(channelId);
  std::array<uint8_t, kFwAreaHeaderBytes> stored{};
  service.areaHeader = expected;
  service.areaHeaderPending = !(ReadRecord(area, stored) && stored == expected);

  std::array<uint8_t, kFwMapWithChecksumBytes> map{};
  if (ReadRecord(static_cast<uint16_t>(area + kFwAreaMap), map) &&
      Checksum(std::span(map).first(kFwMapBytes)) == map[kFwMapBytes]) {
    service.map = map;
  }
  // A sound stored mask is used as stored: the administrator's choice survives a restart.
  for (uint16_t row = 0; row < G_u16OEMFirewallConfigurableSubFnTableSize; ++row) {
    std::array<uint8_t, kFwSubFnRecordBytes> record{};
    const auto offset = static_cast<uint16_t>(area + kFwAreaSubFnRecords + kFwSubFnRecordBytes * row);
    if (!ReadRecord(offset, record)) continue;
    const std::span<const uint8_t> mask = std::span(record).first(kFwMaskBytes);
    if (Checksum(mask) == record[kFwMaskBytes]) std::copy(mask.begin(), mask.end(), service.masks[row].begin());
  }
}

// A service of a row without an area (offset 0 is the record header) stores nothing.
bool HasArea(uint8_t channelId) { return AreaOffset(channelId) != 0; }

bool WriteAreaHeader(uint8_t channelId, FirewallService& service) {
  if (!HasArea(channelId) || !WriteRecord(AreaOffset(channelId), service.areaHeader)) return false;
  service.areaHeaderPending = 0;
  return true;
}

bool WriteAreaHeaderIfPending(uint8_t channelId, FirewallService& service) {
  return service.areaHeaderPending == 0 || WriteAreaHeader(channelId, service);
}

}  // namespace

bool FwMapBit(const FirewallService& service, uint16_t index) {
  const uint8_t bit = (index % 2 == 0) ? 0x01 : 0x10;
  return (service.map[index / 2] & bit) != 0;
}

void FwSetMapBit(FirewallService& service, uint16_t index, bool enabled) {
  const uint8_t bit = (index % 2 == 0) ? 0x01 : 0x10;
  uint8_t& byte = service.map[index / 2];
  byte = enabled ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

uint32_t FwMask(const FirewallService& service, uint16_t row) { return ByteReader(service.masks[row]).U32Le(); }

void FwSetMask(FirewallService& service, uint16_t row, uint32_t mask) { ByteWriter(service.masks[row]).U32Le(mask); }

int32_t FwConfigurableCmdIndex(uint16_t key) {
  const std::span<const uint16_t> keys = G_asOEMFirewallCfgCmdTable;
  const auto hit = std::lower_bound(keys.begin(), keys.end(), key);
  return (hit != keys.end() && *hit == key) ? static_cast<int32_t>(hit - keys.begin()) : -1;
}

int32_t FwConfigurableSubFnRow(uint16_t key) {
  const std::span<const FirewallCfgSubFnRow> rows = G_asOEMFirewallCfgSubFnTable;
  for (size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].key == key) return static_cast<int32_t>(row);
  }
  return -1;
}

// A rebuilt header goes out with every area behind it, so that no part written for another layout or an
// earlier table can pass for this channel's settings later.
bool FwWriteHeaderIfRebuilt() {
  if (!S_sFirewall.headerRebuilt) return true;
  std::vector<uint8_t> record(FwRecordBytes(ExistingChannelCount()), 0);
  ByteWriter out(record);
  out.Bytes(S_sFirewall.headerImage);
  FirewallService defaults{};
  SetDefaults(defaults);
  for (uint8_t id = 0; id < kFwChannelEntries; ++id) {
    if (!HasArea(id)) continue;
    const FirewallService& service = S_sFirewall.services[id] != nullptr ? *S_sFirewall.services[id] : defaults;
    const std::span<const uint8_t> map = std::span(service.map).first(kFwMapBytes);
    out.Bytes(BuildAreaHeader(id)).Bytes(map).U8(Checksum(map));
    for (const auto& mask : service.masks) out.Bytes(mask).U8(Checksum(mask));
  }
  if (!out.Ok() || !WriteRecord(0, record)) return false;
  for (FirewallService* service : S_sFirewall.services) {
    if (service != nullptr) service->areaHeaderPending = 0;
  }
  S_sFirewall.headerRebuilt = false;
  return true;
}

bool FwWriteMap(uint8_t channelId) {
  FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr || !HasArea(channelId) || !WriteAreaHeaderIfPending(channelId, *service)) return false;
  SealMap(*service);
  return WriteRecord(static_cast<uint16_t>(AreaOffset(channelId) + kFwAreaMap), service->map);
}

bool FwWriteSubFnRecord(uint8_t channelId, uint16_t row) {
  FirewallService* const service = S_sFirewall.services[channelId];
  if (service == nullptr || !HasArea(channelId) || !WriteAreaHeaderIfPending(channelId, *service)) return false;
  std::array<uint8_t, kFwSubFnRecordBytes> record{};
  ByteWriter(record).Bytes(service->masks[row]).U8(Checksum(service->masks[row]));
  const auto offset = static_cast<uint16_t>(AreaOffset(channelId) + kFwAreaSubFnRecords + kFwSubFnRecordBytes * row);
  return WriteRecord(offset, record);
}

// A table without channels still gets its record (the header alone), so that every row of the storage's
// table registers.
uint8_t RegisterFirewallSettingPSID(void) {
  const uint8_t id = RegisterPSTableIndex(FwRecordBytes(ExistingChannelCount()));
  const std::lock_guard lock(S_sFirewall.lock);
  S_sFirewall.psId = id;
  return id;
}

uint8_t FirewallInit(void) {
  const std::array<uint8_t, kFwAreasStart> expected = BuildHeaderImage();
  const bool managementModule = PlatformFamilyIs(PlatformFamily::kKelvane);
  const std::lock_guard lock(S_sFirewall.lock);
  S_sFirewall.services.fill(nullptr);
  S_sFirewall.headerImage = expected;
  S_sFirewall.headerAccepted = StoredHeaderMatches(expected);
  // Nothing is written until the first change or reset.
  S_sFirewall.headerRebuilt = !S_sFirewall.headerAccepted;
  G_u8Cmm_Varrix = managementModule ? 1 : 0;
  return kInitRowOk;
}

uint32_t FirewallQueryServiceMemSize(void) { return kFirewallServiceMemBytes; }

uint32_t FirewallRegisterService(uint8_t channelId, void* memory) {
  if (channelId >= kFwChannelEntries || memory == nullptr) return kFirewallRefused;
  const std::lock_guard lock(S_sFirewall.lock);
  auto* const service = new (memory) FirewallService{};
  SetDefaults(*service);
  if (S_sFirewall.headerAccepted && HasArea(channelId)) {
    LoadChannel(channelId, *service);
  } else {
    service->areaHeader = BuildAreaHeader(channelId);
    service->areaHeaderPending = 1;
  }
  S_sFirewall.services[channelId] = service;
  return kFirewallRegistered;
}

void FirewallUnregisterService(uint8_t channelId) {
  if (channelId >= kFwChannelEntries) return;
  const std::lock_guard lock(S_sFirewall.lock);
  S_sFirewall.services[channelId] = nullptr;
}

uint32_t ResetFirewallSettingToDefault(void) {
  const std::array<uint8_t, kFwAreasStart> image = BuildHeaderImage();
  const std::lock_guard lock(S_sFirewall.lock);
  S_sFirewall.headerImage = image;
  for (uint8_t id = 0; id < kFwChannelEntries; ++id) {
    FirewallService* const service = S_sFirewall.services[id];
    if (service == nullptr) continue;
    service->areaHeader = BuildAreaHeader(id);
    SetDefaults(*service);
  }
  // The whole record goes out: header, offsets and every channel's area in its default form.
  S_sFirewall.headerRebuilt = true;
  if (!FwWriteHeaderIfRebuilt()) return kFirewallResetWriteFailed;
  S_sFirewall.headerAccepted = true;
  return kFirewallResetOk;
}
