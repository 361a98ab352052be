// The board's network manager: network modes, their devices, NC-SI packages, port forwarding and the
// validators. The board is wired to one dedicated port per interface, so mode 1 (dedicated) is its only
// mode. Its NC-SI channel choice is the core's; the other settings here are kept in a file of their own.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "network_manager_internal.h"

namespace {

// Answers questions about modes, interfaces and links, and keeps a small OemState on flash.
// Setters check their arguments and go through ChangeOem, which edits a copy, writes it out and
// only then replaces g_oem. Getters of stored values hold g_oemLock and read through Oem(), which
// loads the file once. The remaining calls answer from constants, the netmgr tables or sysfs, and
// do not take that lock. Interface IDs are 1-based towards callers, while the tables behind them
// start at 0.
constexpr uint32_t kDedicatedMode = 1;
constexpr uint32_t kDedicatedModeType = 1;
constexpr uint32_t kConfigKindNetwork = 1;
constexpr uint32_t kConfigModes = 2;  // a second mode's ID is kept so that synchronisation can be asked
// The length limit of one DNS label. IsValidHostname also refuses dots, so a name is a single
// label.
constexpr size_t kHostNameMax = 63;
// Link setting capabilities: auto-negotiation off/on; 10, 100, 1000 Mb/s; full/half duplex.
constexpr uint8_t kLinkCapabilities[kNetLinkSettings] = {0x03, 0x07, 0x03};

// The initialisers are the factory values, which stand wherever the file has no usable line. An
// entry whose state is 0 counts as never set: StoreOem leaves it out and the getter reports it as
// kNetStateOff.
struct OemState {
  uint32_t configId[kConfigModes] = {1, 1};
  uint32_t priority = 1;
  NetPfwServiceEntry entries[kNetPfwEntries] = {};
};

constexpr const char* kOemStorePath = "/flash/data0/network-manager-oem";

// Guards both g_oem and g_oemLoaded. It is not recursive, so a callable given to ChangeOem must
// not call a function that takes it again.
std::mutex g_oemLock;
OemState g_oem;
bool g_oemLoaded = false;

// One "KEY VALUE" line per setting; a port-forwarding entry that was ever set is kept whole, in hexadecimal.
bool StoreOem(const OemState& state) {
  const std::string temporary = std::string(kOemStorePath) + ".new";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  bool ok = std::fprintf(file, "configid.1 %u\nconfigid.2 %u\npriority %u\n", state.configId[0], state.configId[1],
                         state.priority) > 0;
  for (uint32_t e = 0; e < kNetPfwEntries; ++e) {
    if (state.entries[e].state == 0) continue;
    uint8_t bytes[sizeof(NetPfwServiceEntry)];
    // The raw bytes of the struct are the file format. Reordering its fields at the same size
    // would make old lines load with wrong meanings, while a changed size makes ParseEntry refuse
    // them.
    std::memcpy(bytes, &state.entries[e], sizeof bytes);
    ok = ok && std::fprintf(file, "pfw.%u ", e) > 0;
    for (const uint8_t byte : bytes) ok = ok && std::fprintf(file, "%02x", byte) > 0;
    ok = ok && std::fputc('\n', file) != EOF;
  }
  // fclose comes first so that it runs even after a failed write. It also flushes the buffer, so a
  // full disk may only show here.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::remove(temporary.c_str());
    return false;
  }
  // The temporary lies in the same directory, so rename replaces the old file in one step and a
  // reader finds either the old settings or the new.
  return std::rename(temporary.c_str(), kOemStorePath) == 0;
}

bool ParseEntry(const char* hex, NetPfwServiceEntry& entry) {
  uint8_t bytes[sizeof(NetPfwServiceEntry)];
  // The length must match exactly, so a truncated line is refused before any digit is read.
  if (std::strlen(hex) != 2 * sizeof bytes) return false;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
    char* end = nullptr;
    bytes[i] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
    // Both characters must be consumed: "7f" gives 127, while "7g" stops after one character and
    // fails the whole entry.
    if (end != pair + 2) return false;
  }
  std::memcpy(&entry, bytes, sizeof bytes);
  // The address is later used as text, so it needs a terminator inside its array. The entry is
  // already overwritten when this fails, which is why LoadOem parses into a temporary.
  return std::memchr(entry.address, '\0', sizeof entry.address) != nullptr;
}

// Malformed lines are passed over: the setting keeps its factory value.
void LoadOem(OemState& state) {
  FILE* file = std::fopen(kOemStorePath, "r");
  if (file == nullptr) return;
  // 372 bytes: the longest accepted line has a 15-character key, a space, 340 digits, a newline
  // and the terminator, 358 in all.
  char line[2 * sizeof(NetPfwServiceEntry) + 32];
  static_assert(2 * sizeof(NetPfwServiceEntry) == 340, "the scan width below");
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char key[16] = {};
    char value[2 * sizeof(NetPfwServiceEntry) + 1] = {};
    if (std::sscanf(line, "%15s %340s", key, value) != 2) continue;
    const unsigned long number = std::strtoul(value, nullptr, 10);
    unsigned entry = 0;
    // strtoul gives 0 for text that is no number, and 0 is no valid ID, so such a line leaves the
    // factory ID in place.
    if (std::strcmp(key, "configid.1") == 0 && number != 0) state.configId[0] = static_cast<uint32_t>(number);
    if (std::strcmp(key, "configid.2") == 0 && number != 0) state.configId[1] = static_cast<uint32_t>(number);
    if (std::strcmp(key, "priority") == 0 && number <= 0x0F) state.priority = static_cast<uint32_t>(number);
    // The index is checked before use, so a line for an entry beyond the table is dropped.
    if (std::sscanf(key, "pfw.%u", &entry) == 1 && entry < kNetPfwEntries) {
      NetPfwServiceEntry parsed{};
      if (ParseEntry(value, parsed)) state.entries[entry] = parsed;
    }
  }
  std::fclose(file);
}

// The settings, loaded on first use; the caller holds g_oemLock.
OemState& Oem() {
  if (!g_oemLoaded) {
    // Set before loading, so a missing file is not tried again on every call; the factory values
    // in g_oem then stand.
    g_oemLoaded = true;
    LoadOem(g_oem);
  }
  return g_oem;
}

// A change is stored before it is kept: one the disk refuses changes nothing.
template <typename Change>
int32_t ChangeOem(Change change) {
  const std::lock_guard guard(g_oemLock);
  // Copy, change, store and commit all happen under one lock, so two setters running together
  // cannot lose each other's change.
  OemState changed = Oem();
  change(changed);
  if (!StoreOem(changed)) return kNetMgrApplyFailed;
  g_oem = changed;
  return kNetMgrOk;
}

// Does not check absIf; callers pass 1 to kInterfaceCount. The NC-SI channel is read afresh on
// each call, and the capabilities are the same for all interfaces.
NetModeDevDesc DeviceOf(uint8_t absIf) {
  NetModeDevDesc device{};
  device.absIfId = absIf;
  device.ncsiChannel = static_cast<uint8_t>(netmgr::CurrentNCSIChannel());
  std::memcpy(device.linkCapabilities, kLinkCapabilities, sizeof device.linkCapabilities);
  return device;
}

// What the kernel says of the link, from its sysfs files; false when the link does not exist.
bool ReadSysfs(const char* link, const char* file, char* out, size_t size) {
  char path[128];
  std::snprintf(path, sizeof path, "/sys/class/net/%s/%s", link, file);
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  // The trailing newline stays in the buffer, and SpeedCode depends on it.
  const bool ok = std::fgets(out, static_cast<int>(size), f) != nullptr;
  std::fclose(f);
  return ok;
}

// Returns one bit per speed, in the order of the speed byte of kLinkCapabilities. Comparing the
// newline too keeps "100" from matching 10. Any other speed gives 0.
uint8_t SpeedCode(const char* speed) {
  if (std::strncmp(speed, "10\n", 3) == 0) return 1;
  if (std::strncmp(speed, "100\n", 4) == 0) return 2;
  if (std::strncmp(speed, "1000\n", 5) == 0) return 4;
  return 0;
}

}  // namespace

int IsValidHostname(const char* name) {
  if (name == nullptr) return 0;
  // Looks at no more than 64 bytes, enough to tell a name that is too long from one of 63
  // characters.
  const size_t length = strnlen(name, kHostNameMax + 1);
  if (length == 0 || length > kHostNameMax || name[0] == '-' || name[length - 1] == '-') return 0;
  for (size_t i = 0; i < length; ++i) {
    // isalnum is undefined for negative values, which a plain char above 0x7F can be.
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) == 0 && c != '-') return 0;
  }
  return 1;
}

int IsValidNetMode(uint32_t mode) { return mode == kDedicatedMode ? 1 : 0; }

int32_t qorv_porlux_netmgetif(uint32_t mode, uint8_t* descriptors, uint32_t size, uint8_t* count) {
  if (descriptors == nullptr || count == nullptr || size < kNetModeIfDescBytes) return kNetMgrBadArgument;
  if (mode != kDedicatedMode) return kNetMgrBadArgument;
  // Clears the whole array first, so slots after the last interface read as 0, which is no
  // interface ID.
  std::memset(descriptors, 0, kNetModeIfDescBytes);
  for (uint8_t i = 0; i < netmgr::kInterfaceCount; ++i) descriptors[i] = static_cast<uint8_t>(i + 1);
  *count = netmgr::kInterfaceCount;
  return kNetMgrOk;
}

int32_t qorv_porlux_netmgetdev(uint32_t mode, NetModeDevDesc* descriptors, uint32_t size, uint8_t* count) {
  // The size is in bytes and must cover all kNetModeDevDescs slots, since the unused ones are
  // cleared too.
  if (descriptors == nullptr || count == nullptr || size < sizeof(NetModeDevDesc) * kNetModeDevDescs) {
    return kNetMgrBadArgument;
  }
  if (mode != kDedicatedMode) return kNetMgrBadArgument;
  for (uint8_t i = 0; i < kNetModeDevDescs; ++i) descriptors[i] = NetModeDevDesc{};
  for (uint8_t i = 0; i < netmgr::kInterfaceCount; ++i) descriptors[i] = DeviceOf(static_cast<uint8_t>(i + 1));
  *count = netmgr::kInterfaceCount;
  return kNetMgrOk;
}

int32_t qorv_porlux_netmdevgetdes(uint32_t mode, uint32_t index, NetModeDevDesc* descriptor) {
  if (descriptor == nullptr || mode != kDedicatedMode) return kNetMgrBadArgument;
  if (index < 1 || index > netmgr::kInterfaceCount) return kNetMgrUnknownInterface;
  *descriptor = DeviceOf(static_cast<uint8_t>(index));
  return kNetMgrOk;
}

// Mode n is bit n - 1, so mode 1 gives the mask 1.
int32_t qorv_porlux_netmgetmodemask(uint32_t* mask) {
  if (mask == nullptr) return kNetMgrBadArgument;
  *mask = 1u << (kDedicatedMode - 1);
  return kNetMgrOk;
}

// The board's management interface is its first.
int32_t qorv_porlux_working_interface(uint8_t* absIf) {
  if (absIf == nullptr) return kNetMgrBadArgument;
  *absIf = 1;
  return kNetMgrOk;
}

int32_t qorv_porlux_getifidbytype(uint8_t type, uint8_t* absIf) {
  if (absIf == nullptr || type != kNetIfTypeManagement) return kNetMgrBadArgument;
  *absIf = 1;
  return kNetMgrOk;
}

int32_t qorv_porlux_getlinkstatus(uint8_t absIf, NetLinkStatus* status) {
  if (status == nullptr) return kNetMgrBadArgument;
  if (absIf < 1 || absIf > netmgr::kInterfaceCount) return kNetMgrUnknownInterface;
  const char* link = netmgr::kLinkNames[absIf - 1];
  char state[32] = {}, speed[32] = {}, duplex[32] = {};
  // operstate decides whether the link exists. On failure the caller's status has not been touched
  // yet.
  if (!ReadSysfs(link, "operstate", state, sizeof state)) return kNetMgrUnknownInterface;
  *status = NetLinkStatus{};
  status->linkState = std::strncmp(state, "up", 2) == 0 ? kNetStateOn : kNetStateOff;
  // Speed and duplex are optional: if either cannot be read, as may happen while a link is down,
  // its field keeps its cleared value and the call still succeeds.
  if (ReadSysfs(link, "speed", speed, sizeof speed)) status->speedCode = SpeedCode(speed);
  if (ReadSysfs(link, "duplex", duplex, sizeof duplex)) status->flag = std::strncmp(duplex, "full", 4) == 0 ? 1 : 0;
  return kNetMgrOk;
}

int32_t qorv_porlux_getMAXNCSIChannelByMode(uint32_t mode, uint32_t* count) {
  if (count == nullptr || mode != kDedicatedMode) return kNetMgrBadArgument;
  *count = netmgr::kNCSIChannels;
  return kNetMgrOk;
}

int32_t qorv_porlux_setNetModeType(uint32_t type) {
  return type == kDedicatedModeType ? kNetMgrOk : kNetMgrBadArgument;
}

int32_t qorv_porlux_setConfigIDByMode(uint32_t mode, uint32_t kind, uint32_t id) {
  // ID 0 is refused because LoadOem ignores it, so after a restart the factory ID would come back.
  if (mode < 1 || mode > kConfigModes || kind != kConfigKindNetwork || id == 0) return kNetMgrBadArgument;
  return ChangeOem([&](OemState& state) { state.configId[mode - 1] = id; });
}

int32_t qorv_porlux_getConfigID(uint32_t mode, uint32_t kind, uint32_t* id) {
  if (id == nullptr || mode < 1 || mode > kConfigModes || kind != kConfigKindNetwork) return kNetMgrBadArgument;
  const std::lock_guard guard(g_oemLock);
  *id = Oem().configId[mode - 1];
  return kNetMgrOk;
}

int32_t qorv_porlux_getAllNetModePriorityData(NetModePriorityEntry* list, uint32_t* count, uint32_t size) {
  if (list == nullptr || count == nullptr || size < sizeof(NetModePriorityEntry)) return kNetMgrBadArgument;
  const std::lock_guard guard(g_oemLock);
  list[0] = NetModePriorityEntry{};
  list[0].mode = kDedicatedMode;
  // Fits a byte: both the setter and LoadOem refuse priorities above 15.
  list[0].priority = static_cast<uint8_t>(Oem().priority);
  *count = 1;
  return kNetMgrOk;
}

int32_t qorv_porlux_getNCSIMode(uint32_t mode, uint32_t* ncsiMode) {
  if (ncsiMode == nullptr || mode != kDedicatedMode) return kNetMgrBadArgument;
  *ncsiMode = 0;
  return kNetMgrOk;
}

int32_t qorv_porlux_setMCADPriorityByMode(uint32_t mode, uint32_t priority) {
  if (mode != kDedicatedMode || priority > 0x0F) return kNetMgrBadArgument;
  return ChangeOem([&](OemState& state) { state.priority = priority; });
}

int32_t qorv_porlux_pfw_get_service_entry(uint32_t entry, NetPfwServiceEntry* out) {
  if (out == nullptr || entry >= kNetPfwEntries) return kNetMgrBadArgument;
  const std::lock_guard guard(g_oemLock);
  *out = Oem().entries[entry];
  if (out->state == 0) out->state = kNetStateOff;
  return kNetMgrOk;
}

int32_t qorv_porlux_pfw_set_service_entry(uint32_t entry, const NetPfwServiceEntry* in) {
  if (in == nullptr || entry >= kNetPfwEntries) return kNetMgrBadArgument;
  if (in->state != kNetStateOff && in->state != kNetStateOn) return kNetMgrBadArgument;
  // The same test as in ParseEntry. Without it an entry could be stored and then dropped at the
  // next load.
  if (std::memchr(in->address, '\0', sizeof in->address) == nullptr) return kNetMgrBadArgument;
  return ChangeOem([&](OemState& state) { state.entries[entry] = *in; });
}

// The board forwards nothing itself: any port but 0 may be named.
int32_t qorv_porlux_pfw_ValidityCheckPort(uint16_t port, uint32_t /*service*/, uint32_t /*kind*/, uint32_t /*state*/) {
  return port == 0 ? kNetMgrBadArgument : kNetMgrOk;
}
