// The board's LAN channel driver: sends responses within their sessions, and at start sets up the session
// service of each LAN channel from the channel's stored record, filling in and storing defaults for any block
// of the record that does not check out (a first start, or a damaged area).
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "ipmistack/channel.h"
#include "ipmistack/firewall.h"
#include "ipmistack/lan_services.h"
#include "ipmistack/lan_session.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "platform/host_lan_channel.h"

LANChannelInstance* G_aLANInstances[16] = {};

namespace {

constexpr uint32_t kChannelIds = 16;

// Defaults of a channel without a stored record: always available, administrator at most, every login with
// MD5 or a straight password but none without authentication, each cipher suite up to administrator, no keys.
// The OEM level has no types: Set LAN Configuration refuses any there, and a client changes one level by writing
// back all five it read.
constexpr uint8_t kDefaultAccess = 0x02;
constexpr uint8_t kDefaultPrivilegeLimit = 0x04;
constexpr uint8_t kAuthTypeMD5 = 0x04;
constexpr uint8_t kAuthTypePassword = 0x10;
constexpr uint8_t kDefaultAuthTypes = kAuthTypeMD5 | kAuthTypePassword;
constexpr uint8_t kNoAuthTypes = 0x00;
constexpr uint8_t kDefaultCipherPrivilege = 0x04;
constexpr uint8_t kTrafficOn = 1;
constexpr uint8_t kKrLocked = 1;

constexpr uint32_t kAuthTypeBytes = 5;
constexpr uint32_t kCipherModuleBytes = 11;  // reserved byte, then 20 privileges two to a byte
constexpr uint32_t kAccessModuleBytes = 2;
constexpr uint32_t kKeyBytes = 20;
constexpr uint32_t kKeyModuleBytes = kKeyBytes + 1;

std::array<LANChannelInstance, kMaxLANServices> S_asInstances{};

using Record = std::array<uint8_t, kLANChannelPSRecordBytes>;

// The module at offset (data, then checksum) when it checks out; otherwise the defaults, stored for the next
// start.
std::span<const uint8_t> LoadModule(const LANChannelInstance& instance, Record& record, uint16_t offset, uint32_t size,
                                    std::span<const uint8_t> defaults) {
  const std::span<uint8_t> module(record.data() + offset, size + 1);
  if (CalcChecksum(static_cast<uint16_t>(size), module.data()) == module[size]) return module.first(size);
  std::copy(defaults.begin(), defaults.end(), module.begin());
  module[size] = CalcChecksum(static_cast<uint16_t>(size), module.data());
  const uint16_t at = static_cast<uint16_t>(instance.instanceIndex * kLANChannelPSRecordBytes + offset);
  if (PSMgrWrite(G_u8PSLANCfgID, at, static_cast<uint16_t>(module.size()), module.data()) != kPSOk) {
    std::fprintf(stderr, "board: LAN channel %u: its defaults could not be stored\n", instance.channelId);
  }
  return module.first(size);
}

void UnpackCipherPrivileges(std::span<const uint8_t> module, uint8_t (&out)[kLANCipherPrivBytes]) {
  for (uint32_t entry = 0; entry < kLANCipherPrivBytes; ++entry) {
    const uint8_t packed = module[1 + entry / 2];
    out[entry] = entry % 2 == 0 ? packed & 0x0F : packed >> 4;
  }
}

struct ModuleDefaults {
  std::array<uint8_t, kCipherModuleBytes> cipher{};
  std::array<uint8_t, kAuthTypeBytes> auth = {kDefaultAuthTypes, kDefaultAuthTypes, kDefaultAuthTypes,
                                              kDefaultAuthTypes, kNoAuthTypes};
  std::array<uint8_t, kAccessModuleBytes> access = {kDefaultAccess, kDefaultPrivilegeLimit};
  std::array<uint8_t, kKeyModuleBytes> key{};
  ModuleDefaults() {
    std::fill(cipher.begin() + 1, cipher.end(),
              static_cast<uint8_t>(kDefaultCipherPrivilege | kDefaultCipherPrivilege << 4));
  }
};

// The modules of a record, each checked against its defaults, taken into the instance.
struct ChannelSettings {
  std::span<const uint8_t> auth;
  std::span<const uint8_t> kr;
  std::span<const uint8_t> kg;
};
ChannelSettings LoadSettings(LANChannelInstance& instance, Record& record) {
  const ModuleDefaults defaults;
  UnpackCipherPrivileges(LoadModule(instance, record, kLANPSCipherPrivOffset, kCipherModuleBytes, defaults.cipher),
                         instance.cipherPriv);
  const ChannelSettings settings{
      .auth = LoadModule(instance, record, kLANPSAuthTypeOffset, kAuthTypeBytes, defaults.auth),
      .kr = LoadModule(instance, record, kLANPSKrOffset, kKeyModuleBytes, defaults.key),
      .kg = LoadModule(instance, record, kLANPSKgOffset, kKeyModuleBytes, defaults.key)};
  const auto access = LoadModule(instance, record, kLANPSAccessOffset, kAccessModuleBytes, defaults.access);
  instance.nvAccess = access[0];
  instance.nvPrivilege = access[1];
  instance.krLocked = settings.kr[kKeyBytes] == kKrLocked ? kKrLocked : 0;
  return settings;
}

void ApplySettings(const LANChannelInstance& instance, const ChannelSettings& settings) {
  IPMISessionCtrlSetChannelAccess(instance.channelId, instance.nvAccess, instance.nvPrivilege);
  IPMISessionCtrlSetAuthTypeEnables(instance.channelId, settings.auth.data());
  IPMISessionCtrlSetSecurityKey(instance.channelId, settings.kr.data(), settings.kg.data());
}

// A record whose every module holds its defaults and checksum.
void FillDefaults(Record& record) {
  const ModuleDefaults defaults;
  const auto put = [&record](uint16_t offset, std::span<const uint8_t> module) {
    std::copy(module.begin(), module.end(), record.begin() + offset);
    record[offset + module.size()] = CalcChecksum(static_cast<uint16_t>(module.size()), record.data() + offset);
  };
  put(kLANPSAuthTypeOffset, defaults.auth);
  put(kLANPSCipherPrivOffset, defaults.cipher);
  put(kLANPSAccessOffset, defaults.access);
  put(kLANPSKrOffset, defaults.key);
  put(kLANPSKgOffset, defaults.key);
}

struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
using ServiceMemory = std::unique_ptr<void, FreeMemory>;

// Sets the channel's session service up; false when it could not be made (the channel then stays without LAN).
bool StartChannel(LANChannelInstance& instance, uint8_t devId, Record& record) {
  const ChannelSettings settings = LoadSettings(instance, record);

  // Zeroed. Once handed to its service, each is kept for the life of the process (the service's timers and
  // threads point into it); memory that no service took is freed.
  ServiceMemory table(std::calloc(1, IPMISessionCtrlQueryServiceMemSize()));
  ServiceMemory firewall(std::calloc(1, FirewallQueryServiceMemSize()));
  if (table == nullptr || firewall == nullptr) return false;
  const uint8_t channelId = instance.channelId;
  CipherSuiteMgrRegisterChannelPriv(channelId, instance.cipherPriv);
  // A service that fails part of the way may already run a thread on its memory, so the table stays.
  const uint32_t created =
      IPMISessionCtrlCreateService(channelId, devId, reinterpret_cast<uintptr_t>(&instance), table.get());
  static_cast<void>(table.release());
  if (created != kSessionOk) return false;
  // In listen mode 1 nothing else turns the channel's traffic on.
  IPMISessionCtrlSetChannelTraffic(channelId, kTrafficOn);
  ApplySettings(instance, settings);
  G_aLANInstances[channelId] = &instance;
  if (FirewallRegisterService(channelId, firewall.get()) != kFirewallRegistered) {
    std::fprintf(stderr, "board: LAN channel %u: no firewall service, so its commands are not filtered\n", channelId);
    return true;
  }
  static_cast<void>(firewall.release());
  return true;
}

}  // namespace

// Weak only so that a test program with a LAN row of its own may supply its own send operation.
__attribute__((weak)) uint32_t LANChannelSendMsg(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg) {
  switch (IPMISessionCtrlSendIPMIMsg(channelId, sessionSlot, msg)) {
    case kSessionOk:
      return kChannelOk;
    case kSessionBusy:
      return kChannelBusy;
    default:
      return kChannelFailure;
  }
}

uint8_t HostLANChannelInit(void) {
  // Every service takes 16 of the 64 session events, so no more than four LAN channels can have one; and the
  // stored record holds one instance per NIC, so a LAN channel beyond the NICs has nowhere to keep its settings.
  const uint32_t devices = std::min<uint32_t>({LANGetChannelInstNum(), LANGetNICInstNum(), kMaxLANServices});
  for (uint32_t dev = 0; dev < devices; ++dev) {
    const uint8_t devId = static_cast<uint8_t>(dev);
    const uint8_t channelId = DevIDToChannelID(devId);
    if (channelId >= kChannelIds) continue;
    LANChannelInstance& instance = S_asInstances[dev];
    instance = {};
    instance.channelId = channelId;
    instance.instanceIndex = devId;
    Record record{};
    const uint16_t offset = static_cast<uint16_t>(dev * kLANChannelPSRecordBytes);
    if (PSMgrRead(G_u8PSLANCfgID, offset, kLANChannelPSRecordBytes, record.data()) != kPSOk) record.fill(0);
    const bool started = StartChannel(instance, devId, record);
    // Only the first LAN channel is mapped to an interface without an interface-map section: the others have
    // no listen mode and no service, and stay without LAN.
    if (!started) std::fprintf(stderr, "board: LAN channel %u has no session service\n", channelId);
    OPENSSL_cleanse(record.data(), record.size());  // it held the channel keys
  }
  LANChannelRegisterPowerCBFunc();
  return 0;
}

uint32_t LANChannelResetToDefault(void) {
  uint32_t result = 0;
  for (LANChannelInstance& instance : S_asInstances) {
    if (instance.channelId >= kChannelIds || G_aLANInstances[instance.channelId] != &instance) continue;
    Record record{};
    FillDefaults(record);
    const uint16_t offset = static_cast<uint16_t>(instance.instanceIndex * kLANChannelPSRecordBytes);
    if (PSMgrWrite(G_u8PSLANCfgID, offset, kLANChannelPSRecordBytes, record.data()) != kPSOk) result = 1;
    const ChannelSettings settings = LoadSettings(instance, record);
    CipherSuiteMgrRegisterChannelPriv(instance.channelId, instance.cipherPriv);
    ApplySettings(instance, settings);
  }
  return result;
}
