// The alert destinations in RAM and in configuration keys: key access, the load at start and the one-time
// move of the older persistent record (or its defaults) into the keys.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/byte_io.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/network.h"
#include "ipmistack/storage.h"
#include "pef/lan_alert.h"
#include "platform/config_framework.h"

namespace {

// Keeps each LAN instance's community, destination types and addresses in a RAM table that reads
// are served from, with configuration keys as the lasting copy. At start the keys are probed; if
// none holds a value, the older record or its defaults are converted into keys, and RAM is then
// loaded from the keys. Later changes write the key first and RAM second, so a failed write leaves
// the old value in force. One lock guards the table and is not held during key access.
// RegisterLANPEFConfigPSID has to run before InitLANPEFConfig, which loads the older record by the
// registered ID.
constexpr uint8_t kDefaultClassLANAlert = 1;
constexpr uint8_t kDefaultCommunity = 16;
constexpr uint8_t kDefaultDestType = 18;
constexpr uint8_t kDefaultDestAddr = 19;
// The community used where the default-value table has none; the board keeps it as a setting.
constexpr const char* kDefaultCommunitySetting = "pet_str_default_community_string";

// Older record layout, per instance.
constexpr size_t kOldCommunity = 0;
// Four types of 3 bytes fill 18-29, four addresses of 12 bytes fill 30-77, four IPv6 types fill
// 78-89 and four text entries of 51 bytes fill 90-293. The last 4 of the 298 bytes are not read.
constexpr size_t kOldTypes = 18;
constexpr size_t kOldAddresses = 30;
constexpr size_t kOldAddressBytes = 12;
constexpr size_t kOldIPv6Types = 78;
constexpr size_t kOldIPv6 = 90;
// One length byte, then up to 50 characters.
constexpr size_t kOldIPv6Bytes = 51;
constexpr size_t kOldIPv6TextMax = 50;
// The older record numbers its IPv4 and IPv6 destinations separately, four each; as keys they
// become sets 1-4 and 5-8.
constexpr uint8_t kOldSetsPerForm = 4;

// Reader results.
constexpr int kReadOk = 0;
constexpr int kReadFailed = -1;
constexpr int kReadMissing = kYvoConfigAbsent;

constexpr int kStored = 1;
constexpr int kNotify = 1;

// A zeroed entry is what an unset destination looks like: type 0 without acknowledge, and an
// address of format 00h, that is, IPv4 with all fields zero.
struct AlertDestination {
  std::array<uint8_t, kCommunityBytes> community{};
  std::array<std::array<uint8_t, kDestTypeBytes>, kLANAlertSets> types{};
  std::array<std::array<uint8_t, kDestAddrBytes>, kLANAlertSets> addresses{};
};

// Not recursive: a function that holds it must not call another that takes it.
std::mutex S_tablesLock;
std::array<AlertDestination, kLANAlertMaxInstances> S_asAlertDest{};
uint8_t S_u8LANPEFPSID = 0xFF;

// Capped at the table's size, so an instance below this count is a valid index into S_asAlertDest.
uint8_t InstanceCount() {
  const uint32_t count = LANGetChannelInstNum();
  return static_cast<uint8_t>(count < kLANAlertMaxInstances ? count : kLANAlertMaxInstances);
}
// Set 0 passes as well; callers that go on to a key leave it out themselves.
bool InRange(uint8_t instance, uint8_t set) { return set <= kLANAlertLastSet && instance < InstanceCount(); }

using KeyName = std::array<char, 48>;
KeyName CommunityKey(uint8_t instance) {
  KeyName key{};
  std::snprintf(key.data(), key.size(), "pet_str_community_string_%02x", instance);
  return key;
}
// Instance in two hex digits, set in one: instance 10, set 5 ends in "_0a_5". The names are the
// link to stored values, so changing a format would orphan the existing keys.
KeyName TypeKey(uint8_t instance, uint8_t set) {
  KeyName key{};
  std::snprintf(key.data(), key.size(), "alert_config_dest_type_selector_%02x_%x", instance, set);
  return key;
}
KeyName AddrKey(uint8_t instance, uint8_t set) {
  KeyName key{};
  std::snprintf(key.data(), key.size(), "alert_config_dest_addr_selector_%02x_%x", instance, set);
  return key;
}

// The 18 community bytes need not end in a NUL: the key takes them as a terminated text.
bool WriteCommunityKey(uint8_t instance, const uint8_t* community) {
  if (instance >= InstanceCount()) return false;
  std::array<char, kCommunityBytes + 1> text{};
  std::memcpy(text.data(), community, kCommunityBytes);
  return yvo_config_set_str(CommunityKey(instance).data(), text.data(), kNotify) == kStored;
}
bool WriteBytesKey(const KeyName& key, uint8_t instance, uint8_t set, const uint8_t* bytes, uint32_t length) {
  if (!InRange(instance, set)) return false;
  return yvo_config_set(key.data(), bytes, length, kNotify) == kStored;
}

// An empty text counts as missing: keys created empty by a probe must not pass for a value.
bool ReadCommunityKey(uint8_t instance, uint8_t* slot) {
  std::array<char, kCommunityBytes + 1> text{};
  if (yvo_config_get_str_n(CommunityKey(instance).data(), text.data(), text.size()) == 0) return false;
  const size_t length = strnlen(text.data(), kCommunityBytes);
  if (length == 0) return false;
  std::memset(slot, 0, kCommunityBytes);
  std::memcpy(slot, text.data(), length);
  return true;
}

// kReadOk, kReadMissing (slot cleared, the key created empty), kReadFailed, or the framework's own result.
int ReadBytesKey(const KeyName& key, uint8_t set, uint8_t* slot, uint32_t expected) {
  if (set > kLANAlertLastSet) return kReadFailed;
  // Goes in as the size wanted and comes back as the size found, which the checks below compare.
  uint32_t length = expected;
  const int result = yvo_config_get(key.data(), slot, &length);
  // This is how a key created empty by an earlier call reads back: present, but without a value.
  if (result == kReadOk && length == 0) {
    std::memset(slot, 0, expected);
    return kReadMissing;
  }
  if (result == kReadOk && length != expected) {
    std::memset(slot, 0, expected);
    return kReadFailed;
  }
  if (result == kReadMissing) {
    std::memset(slot, 0, expected);
    return yvo_config_set_str(key.data(), "", kNotify) == kStored ? kReadMissing : kReadFailed;
  }
  return result;
}

// Loads every instance from the keys into a fresh table; false when a type or address cannot be read.
bool LoadFromKeys() {
  std::array<AlertDestination, kLANAlertMaxInstances> loaded{};
  const uint8_t count = InstanceCount();
  for (uint8_t i = 0; i < count; ++i) {
    AlertDestination& dest = loaded[i];
    if (!ReadCommunityKey(i, dest.community.data())) dest.community.fill(0);
    for (uint8_t set = 1; set <= kLANAlertLastSet; ++set) {
      // Only kReadFailed stops the load. A missing key is normal for a destination that was never
      // set.
      if (ReadBytesKey(TypeKey(i, set), set, dest.types[set].data(), kDestTypeBytes) == kReadFailed) return false;
      if (ReadBytesKey(AddrKey(i, set), set, dest.addresses[set].data(), kDestAddrBytes) == kReadFailed) {
        return false;
      }
    }
  }
  const std::lock_guard lock(S_tablesLock);
  S_asAlertDest = loaded;
  return true;
}

// The 17-byte IPv6 form of an older text entry, or zeros when it is empty or not an address.
std::array<uint8_t, kDestAddrBytes> IPv6FromText(ByteReader entry) {
  std::array<uint8_t, kDestAddrBytes> address{};
  const uint8_t length = entry.U8();
  if (!entry.Ok() || length == 0) return address;
  std::array<char, kOldIPv6TextMax + 1> text{};
  // A length byte above 50 is cut to 50, which leaves the last byte of text as the terminating NUL
  // that inet_pton needs.
  const std::span<const uint8_t> chars = entry.Bytes(length < kOldIPv6TextMax ? length : kOldIPv6TextMax);
  std::memcpy(text.data(), chars.data(), chars.size());
  if (inet_pton(AF_INET6, text.data(), address.data() + kDestAddrIPv6) != 1) return {};
  // Set only after the text has parsed. An empty or unreadable entry keeps format 00h, and the
  // IPv6 read path then reports that destination as not set.
  address[kDestAddrFormat] = kDestFormatIPv6;
  return address;
}

// Bytes 1-11 (gateway selector, IPv4 address, MAC address) sit at the same offsets in both forms.
// The old first byte is not carried over; the format is written instead, and bytes 12-16 stay
// zero.
std::array<uint8_t, kDestAddrBytes> IPv4FromOld(std::span<const uint8_t> entry) {
  std::array<uint8_t, kDestAddrBytes> address{};
  address[kDestAddrFormat] = kDestFormatIPv4;
  std::memcpy(address.data() + kDestAddrGateway, entry.data() + kDestAddrGateway, kOldAddressBytes - 1);
  return address;
}

// Needs one whole 298-byte record. The first failed write ends the work, and keys written before
// it stay.
bool WriteInstanceKeys(uint8_t i, std::span<const uint8_t> old) {
  if (!WriteCommunityKey(i, old.data() + kOldCommunity)) return false;
  for (uint8_t k = 1; k <= kOldSetsPerForm; ++k) {
    const uint8_t ipv6Set = static_cast<uint8_t>(k + kOldSetsPerForm);
    // For k = 2, n is 1: the IPv4 type is at 21 and its address at 42, written as set 2; the IPv6
    // type is at 81 and its text at 141, written as set 6.
    const size_t n = k - 1u;
    const auto v4 = IPv4FromOld(old.subspan(kOldAddresses + kOldAddressBytes * n, kOldAddressBytes));
    const auto v6 = IPv6FromText(ByteReader(old.subspan(kOldIPv6 + kOldIPv6Bytes * n, kOldIPv6Bytes)));
    if (!WriteBytesKey(TypeKey(i, k), i, k, old.data() + kOldTypes + kDestTypeBytes * n, kDestTypeBytes) ||
        !WriteBytesKey(TypeKey(i, ipv6Set), i, ipv6Set, old.data() + kOldIPv6Types + kDestTypeBytes * n,
                       kDestTypeBytes) ||
        !WriteBytesKey(AddrKey(i, k), i, k, v4.data(), kDestAddrBytes) ||
        !WriteBytesKey(AddrKey(i, ipv6Set), i, ipv6Set, v6.data(), kDestAddrBytes)) {
      return false;
    }
  }
  return true;
}

bool WriteKeysFromOlderRecord() {
  const uint8_t count = InstanceCount();
  const size_t bytes = static_cast<size_t>(kLANPEFRecordBytes) * count;
  // Zeroed, and at least one byte long even without instances, so a null pointer can only mean
  // that the allocation failed.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]());
  if (buffer == nullptr) {
    LOG_TRACE(kLogSyslog, kLogError, "Something worng about Memory Allocation\n");
    return false;
  }
  // The defaults stand in only when the older record cannot be loaded.
  if (PSMgrLoad(S_u8LANPEFPSID, buffer.get()) != kPSOk) PEFLANCfgResetToDefault(buffer.get(), bytes);
  const std::span<const uint8_t> all(buffer.get(), bytes);
  for (uint8_t i = 0; i < count; ++i) {
    if (!WriteInstanceKeys(i, all.subspan(static_cast<size_t>(kLANPEFRecordBytes) * i, kLANPEFRecordBytes)))
      return false;
  }
  return true;
}

}  // namespace

uint8_t RegisterLANPEFConfigPSID() {
  S_u8LANPEFPSID = RegisterPSTableIndex(static_cast<uint16_t>(kLANPEFRecordBytes * LANGetChannelInstNum()));
  return S_u8LANPEFPSID;
}

uint32_t PEFLANCfgReqMemSize() { return 2900; }

void PEFLANCfgResetToDefault(uint8_t* buffer, size_t bytes) {
  // The IPv6 types and texts have no defaults and stay zero; a text length of 0 then converts to
  // an unset address.
  std::memset(buffer, 0, bytes);
  // Whole records only: a remainder shorter than 298 bytes is cleared but gets no defaults.
  const size_t count = bytes / kLANPEFRecordBytes;
  for (size_t i = 0; i < count && i < kLANAlertMaxInstances; ++i) {
    uint8_t* old = buffer + kLANPEFRecordBytes * i;
    const auto instance = static_cast<uint8_t>(i);
    if (RawGetDefault(instance, kDefaultClassLANAlert, kDefaultCommunity, kCommunityBytes, old + kOldCommunity) != 0) {
      std::array<char, kCommunityBytes + 1> text{};
      // At most 18 characters are copied, without the NUL when all 18 are used. If this setting is
      // missing too, the community stays empty.
      if (yvo_config_get_str_n(kDefaultCommunitySetting, text.data(), text.size()) != 0) {
        std::memcpy(old + kOldCommunity, text.data(), strnlen(text.data(), kCommunityBytes));
      }
    }
    for (uint8_t k = 1; k <= kOldSetsPerForm; ++k) {
      // The instance goes in the low four bits and the destination, counted from 0, in the high
      // four: instance 1 with k = 3 gives 33 (21h). The loop's limit of 16 instances keeps the two
      // from overlapping.
      const auto key0 = static_cast<uint8_t>(instance + 16 * (k - 1));
      uint8_t* type = old + kOldTypes + kDestTypeBytes * (k - 1u);
      uint8_t* address = old + kOldAddresses + kOldAddressBytes * (k - 1u);
      if (RawGetDefault(key0, kDefaultClassLANAlert, kDefaultDestType, kDestTypeBytes, type) != 0) {
        // The slot ends as zeros whatever the failed lookup did to it.
        std::memset(type, 0, kDestTypeBytes);
      }
      if (RawGetDefault(key0, kDefaultClassLANAlert, kDefaultDestAddr, kOldAddressBytes, address) != 0) {
        std::memset(address, 0, kOldAddressBytes);
      }
    }
  }
}

// The first key with a value settles it, so the move does not run again over settings already in
// the keys. The probe can create missing keys, but empty ones, which a later probe still counts as
// missing.
uint8_t IsNewLANPEFConfig() {
  const uint8_t count = InstanceCount();
  for (uint8_t i = 0; i < count; ++i) {
    std::array<uint8_t, kCommunityBytes> community{};
    if (ReadCommunityKey(i, community.data())) return kLANAlertKeysFound;
    for (uint8_t set = 1; set <= kLANAlertLastSet; ++set) {
      // Large enough for either kind: 3 bytes of a type or 17 of an address. The value itself is
      // not used.
      std::array<uint8_t, kDestAddrBytes> slot{};
      if (ReadBytesKey(TypeKey(i, set), set, slot.data(), kDestTypeBytes) == kReadOk) return kLANAlertKeysFound;
      if (ReadBytesKey(AddrKey(i, set), set, slot.data(), kDestAddrBytes) == kReadOk) return kLANAlertKeysFound;
    }
  }
  return kLANAlertNoKeys;
}

uint32_t InitLANPEFConfig() {
  if (IsNewLANPEFConfig() == kLANAlertNoKeys && !WriteKeysFromOlderRecord()) return kLANAlertFailed;
  {
    const std::lock_guard lock(S_tablesLock);
    // Cleared before the load, so if that fails RAM holds zeros. The block ends here because
    // LoadFromKeys takes the same lock.
    S_asAlertDest = {};
  }
  return LoadFromKeys() ? kLANAlertOk : kLANAlertFailed;
}

// Also the reset to default of PEF: RAM follows the rewritten keys at once, not only after a restart.
uint32_t PEFLANCfgFormatConverter() {
  // On failure RAM is not touched, unlike at start, where it is cleared first.
  if (!WriteKeysFromOlderRecord()) return kLANAlertFailed;
  return LoadFromKeys() ? kLANAlertOk : kLANAlertFailed;
}

uint8_t OnLANSetLANConfigDestTypeImp(uint8_t instance, uint8_t set, const uint8_t type[kDestTypeBytes]) {
  if (!InRange(instance, set)) return kCcUnspecified;
  // Set 0 skips the key, so its value lasts only until the next load.
  if (set != 0 && !WriteBytesKey(TypeKey(instance, set), instance, set, type, kDestTypeBytes)) return kCcUnspecified;
  const std::lock_guard lock(S_tablesLock);
  std::memcpy(S_asAlertDest[instance].types[set].data(), type, kDestTypeBytes);
  return kCcOk;
}

uint8_t OnLANSetLANConfigDestAddrImp(uint8_t instance, uint8_t set, const uint8_t address[kDestAddrBytes]) {
  if (!InRange(instance, set)) return kCcUnspecified;
  if (set != 0 && !WriteBytesKey(AddrKey(instance, set), instance, set, address, kDestAddrBytes)) {
    return kCcUnspecified;
  }
  const std::lock_guard lock(S_tablesLock);
  // The whole slot is replaced, so no bytes of a longer earlier address remain behind a shorter
  // one.
  std::memcpy(S_asAlertDest[instance].addresses[set].data(), address, kDestAddrBytes);
  return kCcOk;
}

// Stored first: a string the key could not take is refused and the slot keeps the one that is stored. The key
// holds a text, so the slot takes what the key holds: the characters before the first NUL, NUL-padded.
uint8_t OnLANSetLANConfigCommunityString(uint8_t instance, const uint8_t community[kCommunityBytes]) {
  if (instance >= InstanceCount()) return kCcParameterOutOfRange;
  std::array<uint8_t, kCommunityBytes> text{};
  // With no NUL among the 18 bytes all of them are taken. For "public", a NUL and stray bytes, the
  // slot gets the 6 letters and 12 NULs, just as a load from the key would give.
  const auto* end = static_cast<const uint8_t*>(std::memchr(community, '\0', kCommunityBytes));
  std::copy(community, end != nullptr ? end : community + kCommunityBytes, text.begin());
  // An empty community is written as an empty text, which later reads as missing and loads as the
  // same zeros.
  if (!WriteCommunityKey(instance, text.data())) return kCcUnspecified;
  const std::lock_guard lock(S_tablesLock);
  S_asAlertDest[instance].community = text;
  return kCcOk;
}

bool LANAlertGetCommunity(uint8_t instance, uint8_t out[kCommunityBytes]) {
  if (instance >= InstanceCount()) return false;
  // Copied under the lock, so a caller cannot see a community half replaced by a concurrent set.
  const std::lock_guard lock(S_tablesLock);
  std::memcpy(out, S_asAlertDest[instance].community.data(), kCommunityBytes);
  return true;
}

bool LANAlertGetDestType(uint8_t instance, uint8_t set, uint8_t out[kDestTypeBytes]) {
  if (!InRange(instance, set)) return false;
  const std::lock_guard lock(S_tablesLock);
  std::memcpy(out, S_asAlertDest[instance].types[set].data(), kDestTypeBytes);
  return true;
}

// True means only that the slot exists: a destination never set comes back as 17 zero bytes, and
// telling it from a configured one is left to the caller.
bool LANAlertGetDestAddr(uint8_t instance, uint8_t set, uint8_t out[kDestAddrBytes]) {
  if (!InRange(instance, set)) return false;
  const std::lock_guard lock(S_tablesLock);
  std::memcpy(out, S_asAlertDest[instance].addresses[set].data(), kDestAddrBytes);
  return true;
}
