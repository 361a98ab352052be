// The serial ports' persistent configuration: the area of all ports' records, its registration, defaults and
// start-up checks, the writes back (partial, or whole after a failure), and the channel access bytes.
#include <array>
#include <atomic>
#include <cstring>

#include "core/system_objects.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "serial/serial_channel.h"
#include "serial/serial_config_internal.h"

uint8_t* G_au8SerConfig = nullptr;
uint8_t G_u8PSSerCfgID = kPSInvalidId;

namespace {

constexpr uint8_t kSerialClass = 2;
constexpr uint8_t kChannelAccessClass = 6;
constexpr uint8_t kChannelAccessInstance = 0x10;  // channel access keys: instance port + 10h
constexpr uint8_t kKeyAccessMode = 0;
constexpr uint8_t kKeyPrivilegeLimit = 1;

constexpr SerNVConfig G_sauSerConfigParamDefaultValue = {
    .authTypeEnables = {0x17, 0x17, 0x17, 0x17, 0x17},
    .connectionMode = kSerModeDirect | kSerModeBasic,
    .inactivityTimeout = 0x02,
    .sessionTermination = kSerTerminationInactivity,
    .flowControl = 0x00,
    .bitRate = 0x07,
    .muxControl1 = 0x06,
    .muxControl2 = kSerMuxCtlEscape,
    .terminalConfig = {0x27, 0x11},
    .channelAccess = 0x38,
    .privilegeLimit = 0x04,
    .param51 = {0x00, 0x21, 0xC0},
};

// A default-table key and the bytes of the record it replaces.
struct DefaultKey {
  bool channelAccess;
  uint8_t parameter;
  uint8_t offset;
  uint8_t size;
};
constexpr DefaultKey kDefaultKeys[] = {
    {false, 2, offsetof(SerNVConfig, authTypeEnables), 5},
    {false, 3, offsetof(SerNVConfig, connectionMode), 1},
    {false, 4, offsetof(SerNVConfig, inactivityTimeout), 1},
    {false, 6, offsetof(SerNVConfig, sessionTermination), 1},
    {false, 7, offsetof(SerNVConfig, flowControl), 2},
    {false, 8, offsetof(SerNVConfig, muxControl1), 2},
    {false, 29, offsetof(SerNVConfig, terminalConfig), 2},
    {true, kKeyAccessMode, offsetof(SerNVConfig, channelAccess), 1},
    {true, kKeyPrivilegeLimit, offsetof(SerNVConfig, privilegeLimit), 1},
    {false, 51, offsetof(SerNVConfig, param51), 3},
};

// Set after a failed write: the next write is of the whole area.
std::atomic<uint8_t> S_u8FullWritePending{0};
std::mutex S_areaLock;

constexpr uint8_t kAccessRequiredBits = 0x38;  // alerting, per-message and user-level authentication disabled
constexpr uint8_t kAccessRefusedBits = 0xC4;

uint8_t PortCount() { return G_u8SerInstCnt; }
uint16_t AreaBytes() { return static_cast<uint16_t>(PortCount() * kSerNVConfigBytes); }

SerNVConfig* RecordOf(uint8_t port) {
  return reinterpret_cast<SerNVConfig*>(G_au8SerConfig + SerConfigAreaOffset(port));
}

void FitToPort(SerNVConfig& record, const SerPortFacts& port) {
  if (!port.multiplexable) record.muxControl2 &= static_cast<uint8_t>(~kSerMuxCtlEscape);
  const uint8_t flow = record.flowControl >> kSerFlowShift;
  if (port.flowControl == 0 || (port.flowControl == 1 && flow == 2) || (port.flowControl == 2 && flow == 1)) {
    record.flowControl &= static_cast<uint8_t>(~kSerFlowMask);
  }
}

void FillDefaults(uint8_t port) {
  SerNVConfig record = G_sauSerConfigParamDefaultValue;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (const DefaultKey& key : kDefaultKeys) {
    const uint8_t instance = key.channelAccess ? static_cast<uint8_t>(port + kChannelAccessInstance) : port;
    const uint8_t keyClass = key.channelAccess ? kChannelAccessClass : kSerialClass;
    std::array<uint8_t, 5> value{};
    if (RawGetDefault(instance, keyClass, key.parameter, key.size, value.data()) == 0) {
      std::memcpy(bytes + key.offset, value.data(), key.size);
    }
  }
  FitToPort(record, SerGetPortFacts(port));
  std::memcpy(RecordOf(port), &record, sizeof record);
}

bool RecordValid(const SerNVConfig& r, const SerPortFacts& port) {
  if ((r.authTypeEnables[0] & kSerCallbackAuthRefused) != 0) return false;
  for (uint8_t level = 1; level < 5; ++level) {
    if ((r.authTypeEnables[level] & ~au8SerConfigAuthTypeEnableMask[level]) != 0) return false;
  }
  const uint8_t mode = r.connectionMode & kSerModeMask;
  if ((r.connectionMode & kSerModeDirect) == 0 || (r.connectionMode & kSerModeReservedBits) != 0) return false;
  if (mode != kSerModeBasic && mode != kSerModeTerminal) return false;
  if ((r.inactivityTimeout & ~kSerTimeoutMask) != 0) return false;
  if ((r.sessionTermination & ~kSerTerminationInactivity) != 0) return false;
  if (!SerCommSettingsValid(r.flowControl, r.bitRate, port)) return false;
  if (!SerMuxControlValid(r.muxControl1, r.muxControl2, port)) return false;
  if (!SerTerminalConfigValid(r.terminalConfig[0], r.terminalConfig[1])) return false;
  if ((r.channelAccess & kAccessRefusedBits) != 0 || (r.channelAccess & kAccessRequiredBits) != kAccessRequiredBits) {
    return false;
  }
  const uint8_t privilege = r.privilegeLimit & kSerPrivilegeMask;
  return (r.privilegeLimit & ~kSerPrivilegeMask) == 0 && privilege >= 1 && privilege <= 4;
}

// Stores one channel access byte when it differs and writes bytes 14-15 of the port. A refused write puts
// the byte back: it reads back as before, a second try writes again, and the whole area written after the
// failure does not carry it.
uint32_t SetAccessByte(SerChannelInst* instance, uint8_t SerNVConfig::*field, uint8_t value) {
  if (instance == nullptr) return kSerFailed;
  const std::lock_guard<std::mutex> area(S_areaLock);
  SerNVConfig* record = instance->config;
  const uint8_t before = record->*field;
  if (before == value) return kSerOk;
  record->*field = value;
  const uint16_t offset = SerConfigAreaOffset(SerPortOf(instance)) + offsetof(SerNVConfig, channelAccess);
  if (SerConfigWriteBytes(offset, 2)) return kSerOk;
  record->*field = before;
  return kSerFailed;
}

}  // namespace

std::mutex& SerConfigAreaLock() { return S_areaLock; }

SerPortFacts SerGetPortFacts(uint8_t port) {
  SerialPortInfo info{};
  if (RawSerGetInfo(port, &info) != 0) return {.flowControl = 0, .multiplexable = false};
  return {.flowControl = info.flowControl, .multiplexable = info.multiplexable == 1};
}

uint16_t SerConfigAreaOffset(uint8_t port) { return static_cast<uint16_t>(port * kSerNVConfigBytes); }

uint8_t SerPortOf(SerChannelInst* instance) { return static_cast<uint8_t>(SerGetDevIDByInstance(instance)); }

bool SerConfigWriteAll() {
  const bool written = PSMgrUpdate(G_u8PSSerCfgID, G_au8SerConfig, 0) == kPSOk;
  S_u8FullWritePending = written ? 0 : 1;
  return written;
}

bool SerConfigWriteBytes(uint16_t offset, uint16_t length) {
  if (S_u8FullWritePending != 0) return SerConfigWriteAll();
  const uint8_t checksum = CalcChecksum(AreaBytes(), G_au8SerConfig);
  if (PSMgrPartUpdate(G_u8PSSerCfgID, offset, length, checksum, G_au8SerConfig + offset) == kPSOk) return true;
  S_u8FullWritePending = 1;
  return false;
}

uint8_t RegisterSerConfigPSID() {
  G_u8PSSerCfgID = RegisterPSTableIndex(static_cast<uint16_t>(RawSerNumber() * kSerNVConfigBytes));
  return G_u8PSSerCfgID;
}

uint32_t SerNonVolatileConfigInit() {
  if (G_au8SerConfig == nullptr) {
    G_au8SerConfig = static_cast<uint8_t*>(MemAlloc(G_u8SerMemID, AreaBytes()));
    if (G_au8SerConfig == nullptr) return kSerFailed;
  }
  std::memset(G_au8SerConfig, 0, AreaBytes());
  S_u8FullWritePending = 0;
  if (PSMgrLoad(G_u8PSSerCfgID, G_au8SerConfig) != kPSOk) {
    for (uint8_t port = 0; port < PortCount(); ++port) FillDefaults(port);
    SerConfigWriteAll();
    return kSerOk;
  }
  bool replaced = false;
  for (uint8_t port = 0; port < PortCount(); ++port) {
    if (RecordValid(*RecordOf(port), SerGetPortFacts(port))) continue;
    FillDefaults(port);
    replaced = true;
  }
  if (replaced) SerConfigWriteAll();
  return kSerOk;
}

SerNVConfig* GetSerNonVolatileConfigCache(uint8_t port) {
  if (G_au8SerConfig == nullptr || port >= PortCount()) return nullptr;
  return RecordOf(port);
}

void SerFillAllDefaults() {
  for (uint8_t port = 0; port < PortCount(); ++port) FillDefaults(port);
}

void CopyNonVolatileToVolatile(SerChannelInst* instance) {
  instance->session.accessByte = instance->config->channelAccess & kSerAccessMask;
  instance->session.volatilePrivilegeLimit = instance->config->privilegeLimit & kSerPrivilegeMask;
}

uint32_t SerSetNonVolatileChannelAccessMode(SerChannelInst* instance, uint8_t value) {
  return SetAccessByte(instance, &SerNVConfig::channelAccess, value);
}

uint32_t SerSetNonVolatileChannelMaxPriv(SerChannelInst* instance, uint8_t value) {
  return SetAccessByte(instance, &SerNVConfig::privilegeLimit, value);
}

uint32_t SerIsPortSharing(SerChannelInst* instance) {
  const SerNVConfig* record = instance->config;
  return (record->muxControl2 & kSerMuxCtlEscape) != 0 && (record->param51[2] & kSerParam51ChannelGiven) != 0;
}

uint8_t* SerSetRamConfig(uint8_t* buffer, uint32_t index, uint32_t offset, uint8_t mask, uint8_t value) {
  uint8_t& byte = buffer[index + offset];
  byte = static_cast<uint8_t>((byte & ~mask) | value);
  return buffer;
}
