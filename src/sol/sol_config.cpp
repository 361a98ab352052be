// The SOL configuration record: defaults, the checks at start, the readers the rest of SOL uses and the
// per-parameter setters behind Set SOL Configuration Parameters. Callers hold the SOL semaphore.
#include "sol/sol_config.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "serial/serial_config.h"
#include "sol/sol.h"

SOLPSConfig G_au8PSSOLConfig{};
uint8_t G_au8VolatileSOLConfig[2] = {};
uint8_t G_u8PSSOLConfigId = kPSInvalidId;
uint16_t G_u16MaxTransmitPacketLen = kSOLMaxTransmitPacketLen;

namespace {

constexpr uint8_t kDefaultClass = 5;
constexpr uint8_t kVolatileSetInProgress = 0;
constexpr uint8_t kVolatileBitRate = 1;
constexpr uint8_t kSetInProgressMask = 0x03;
constexpr uint8_t kSetComplete = 0;
constexpr uint8_t kSetInProgress = 1;
constexpr uint8_t kEnableBit = 0x01;
constexpr uint8_t kAuthReservedBits = 0x30;
constexpr uint8_t kPrivilegeUser = 2;
constexpr uint8_t kPrivilegeAdministrator = 4;
constexpr uint8_t kRetryCountMask = 0x07;
constexpr uint8_t kBitRateMask = 0x0F;
constexpr uint8_t kBitRateReservedBits = 0xF0;

constexpr SOLPSConfig kBuiltInDefaults{0x01, 0x02, 0x0A, 0xC9, 0x07, 0x32, 0x07};

// Default-table keys (instance 0, class 5, parameter) overlaid on the built-in record where present.
struct DefaultKey {
  uint8_t parameter;
  uint8_t offset;
  uint8_t size;
};
constexpr DefaultKey kDefaultKeys[] = {
    {kSOLParamEnable, offsetof(SOLPSConfig, enable), 1},
    {kSOLParamAuthentication, offsetof(SOLPSConfig, authentication), 1},
    {kSOLParamCharacterInfo, offsetof(SOLPSConfig, accumulateInterval), 2},
    {kSOLParamRetry, offsetof(SOLPSConfig, retryCount), 2},
    {kSOLParamNonVolatileBitRate, offsetof(SOLPSConfig, nonVolatileBitRate), 1},
};

SOLPSConfig DefaultRecord() {
  uint8_t bytes[sizeof(SOLPSConfig)];
  std::memcpy(bytes, &kBuiltInDefaults, sizeof bytes);
  for (const DefaultKey& key : kDefaultKeys) {
    uint8_t value[2] = {};
    if (RawGetDefault(0, kDefaultClass, key.parameter, key.size, value) == 0) {
      std::copy_n(value, key.size, bytes + key.offset);
    }
  }
  SOLPSConfig record;
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

// 0 when the threshold can take no value at all.
uint16_t ThresholdLimit() {
  if (G_u16MaxTransmitPacketLen <= kSOLPacketOverhead) return 0;
  return std::min<uint16_t>(G_u16MaxTransmitPacketLen - kSOLPacketOverhead, 0xFF);
}

bool ValidBitRate(uint8_t code) {
  return code == kSOLBitRateShared || (code >= kSOLBitRate9600 && code <= kSOLBitRate115200);
}
bool ValidPrivilege(uint8_t byte) {
  const uint8_t privilege = byte & kSOLAuthPrivilegeMask;
  return privilege >= kPrivilegeUser && privilege <= kPrivilegeAdministrator;
}

bool RecordValid(const SOLPSConfig& r) {
  if ((r.enable & ~kEnableBit) != 0) return false;
  if ((r.authentication & kAuthReservedBits) != 0 || !ValidPrivilege(r.authentication)) return false;
  if (r.accumulateInterval == 0 || r.sendThreshold == 0 || r.sendThreshold > ThresholdLimit()) return false;
  if ((r.nonVolatileBitRate & kBitRateReservedBits) != 0 || (r.retryCount & ~kRetryCountMask) != 0) return false;
  return ValidBitRate(r.nonVolatileBitRate);
}

// Stores the record after a change. A refused write puts the previous record back in memory, so that memory
// and storage agree and the same request can be repeated.
uint8_t Store(const SOLPSConfig& previous) {
  if (PSMgrUpdate(G_u8PSSOLConfigId, &G_au8PSSOLConfig, sizeof G_au8PSSOLConfig) == kPSOk) return kCcOk;
  G_au8PSSOLConfig = previous;
  return kCcBusy;
}

// A rate of 0 stands for the rate of the serial channel that shares SOL's UART.
uint8_t ResolveSharedRate(uint8_t code) {
  if (code != kSOLBitRateShared) return code;
  SOLPortInfo info{};
  if (RawSOLGetInfo(kSOLIdentifier, &info) != 0) return code;
  if (info.sharingMuxPort == kSOLOwnUART) return kSOLBitRate9600;
  const SerNVConfig* serial = GetSerNonVolatileConfigCache(info.sharingMuxPort);
  return serial == nullptr ? code : static_cast<uint8_t>(serial->bitRate & kBitRateMask);
}

// Parameters 5 and 6 share their checks; C9h for every refused value.
bool AcceptBitRate(uint8_t value) { return (value & kBitRateReservedBits) == 0 && ValidBitRate(value); }

uint32_t Read(const uint8_t* source, uint8_t count, uint8_t* length, uint8_t* data) {
  std::copy_n(source, count, data);
  *length = count;
  return 0;
}

}  // namespace

uint8_t RegisterSOLConfigPSId() {
  G_u8PSSOLConfigId = RegisterPSTableIndex(sizeof(SOLPSConfig));
  return G_u8PSSOLConfigId;
}

uint32_t SOLConfigCreate() {
  bool rewrite = false;
  if (PSMgrLoad(G_u8PSSOLConfigId, &G_au8PSSOLConfig) != kPSOk || !RecordValid(G_au8PSSOLConfig)) {
    G_au8PSSOLConfig = DefaultRecord();
    rewrite = true;
  }
  const uint16_t limit = ThresholdLimit();
  if (limit != 0) {
    if (G_au8PSSOLConfig.sendThreshold > limit) {
      G_au8PSSOLConfig.sendThreshold = static_cast<uint8_t>(limit);
      rewrite = true;
    }
    if (rewrite) PSMgrUpdate(G_u8PSSOLConfigId, &G_au8PSSOLConfig, sizeof G_au8PSSOLConfig);
  }
  G_au8VolatileSOLConfig[kVolatileBitRate] = G_au8PSSOLConfig.nonVolatileBitRate;
  G_au8VolatileSOLConfig[kVolatileSetInProgress] = kSetComplete;
  return 0;
}

uint32_t ResetSOLToDefaultImp() {
  G_au8PSSOLConfig = DefaultRecord();
  const PSResult result = PSMgrUpdate(G_u8PSSOLConfigId, &G_au8PSSOLConfig, sizeof G_au8PSSOLConfig);
  G_au8VolatileSOLConfig[kVolatileBitRate] = G_au8PSSOLConfig.nonVolatileBitRate;
  return result;
}

void SOLPowerOffSetSetInProgress() { G_au8VolatileSOLConfig[kVolatileSetInProgress] = kSetComplete; }

uint32_t GetSOLConfigEnable(uint8_t* length, uint8_t* data) { return Read(&G_au8PSSOLConfig.enable, 1, length, data); }
uint32_t GetSOLConfigAuthentication(uint8_t* length, uint8_t* data) {
  return Read(&G_au8PSSOLConfig.authentication, 1, length, data);
}
uint32_t GetSOLConfigCharacterInfo(uint8_t* length, uint8_t* data) {
  const uint8_t bytes[2] = {G_au8PSSOLConfig.accumulateInterval, G_au8PSSOLConfig.sendThreshold};
  return Read(bytes, 2, length, data);
}
uint32_t GetSOLConfigRetry(uint8_t* length, uint8_t* data) {
  const uint8_t bytes[2] = {G_au8PSSOLConfig.retryCount, G_au8PSSOLConfig.retryInterval};
  return Read(bytes, 2, length, data);
}
uint32_t GetSOLConfigNVSerialSettings(uint8_t* length, uint8_t* data) {
  return Read(&G_au8PSSOLConfig.nonVolatileBitRate, 1, length, data);
}
uint32_t GetSOLConfigVolitaleSerialSettings(uint8_t* length, uint8_t* data) {
  return Read(&G_au8VolatileSOLConfig[kVolatileBitRate], 1, length, data);
}
uint32_t GetSOLConfigSetInProgress(uint8_t* length, uint8_t* data) {
  return Read(&G_au8VolatileSOLConfig[kVolatileSetInProgress], 1, length, data);
}

uint8_t GetSOLAuthenticationPrivilegeLevel() { return G_au8PSSOLConfig.authentication & kSOLAuthPrivilegeMask; }

uint32_t CheckSOLEncryptStatus(uint32_t* forceEncryption, uint32_t* forceAuthentication) {
  *forceEncryption = (G_au8PSSOLConfig.authentication & kSOLAuthForceEncryption) != 0 ? 1 : 0;
  *forceAuthentication = (G_au8PSSOLConfig.authentication & kSOLAuthForceAuthentication) != 0 ? 1 : 0;
  return 0;
}

uint8_t SetSOLConfigSetInProgress(uint8_t length, const uint8_t* data) {
  if (length != 1) return kCcReqDataLenInvalid;
  const uint8_t value = data[0];
  if (value != kSetComplete && value != kSetInProgress) return kCcInvalidDataField;
  uint8_t& state = G_au8VolatileSOLConfig[kVolatileSetInProgress];
  if (value == kSetInProgress && (state & kSetInProgressMask) == kSetInProgress) return kCcSetInProgress;
  state = static_cast<uint8_t>((state & ~kSetInProgressMask) | value);
  return kCcOk;
}

uint8_t SetSOLConfigEnable(uint8_t length, const uint8_t* data) {
  if (length != 1) return kCcReqDataLenInvalid;
  if (data[0] > kEnableBit) return kCcInvalidDataField;
  const SOLPSConfig previous = G_au8PSSOLConfig;
  G_au8PSSOLConfig.enable = data[0];
  return ((previous.enable ^ data[0]) & kEnableBit) != 0 ? Store(previous) : kCcOk;
}

uint8_t SetSOLConfigAuthentication(uint8_t length, const uint8_t* data, uint8_t* changed) {
  *changed = 0;
  if (length != 1) return kCcReqDataLenInvalid;
  if ((data[0] & kAuthReservedBits) != 0 || !ValidPrivilege(data[0])) return kCcInvalidDataField;
  if (data[0] == G_au8PSSOLConfig.authentication) return kCcOk;
  const SOLPSConfig previous = G_au8PSSOLConfig;
  G_au8PSSOLConfig.authentication = data[0];
  const uint8_t code = Store(previous);
  if (code == kCcOk) *changed = 1;
  return code;
}

uint8_t SetSOLConfigCharacterInfo(uint8_t length, const uint8_t* data) {
  if (length != 2) return kCcReqDataLenInvalid;
  const uint8_t interval = data[0], threshold = data[1];
  if (interval == 0 || threshold == 0 || threshold > ThresholdLimit()) return kCcInvalidDataField;
  if (interval == G_au8PSSOLConfig.accumulateInterval && threshold == G_au8PSSOLConfig.sendThreshold) return kCcOk;
  const SOLPSConfig previous = G_au8PSSOLConfig;
  G_au8PSSOLConfig.accumulateInterval = interval;
  G_au8PSSOLConfig.sendThreshold = threshold;
  return Store(previous);
}

uint8_t SetSOLConfigRetry(uint8_t length, const uint8_t* data) {
  if (length != 2) return kCcReqDataLenInvalid;
  const uint8_t count = data[0], interval = data[1];
  if ((count & ~kRetryCountMask) != 0) return kCcInvalidDataField;
  const bool same = (count & kRetryCountMask) == (G_au8PSSOLConfig.retryCount & kRetryCountMask) &&
                    interval == G_au8PSSOLConfig.retryInterval;
  if (same) return kCcOk;
  const SOLPSConfig previous = G_au8PSSOLConfig;
  G_au8PSSOLConfig.retryCount = count;
  G_au8PSSOLConfig.retryInterval = interval;
  return Store(previous);
}

uint8_t SetSOLConfigNVSerialSettings(uint8_t length, const uint8_t* data) {
  if (length != 1) return kCcReqDataLenInvalid;
  if (!AcceptBitRate(data[0])) return kCcParameterOutOfRange;
  if ((data[0] & kBitRateMask) == (G_au8PSSOLConfig.nonVolatileBitRate & kBitRateMask)) return kCcOk;
  const SOLPSConfig previous = G_au8PSSOLConfig;
  G_au8PSSOLConfig.nonVolatileBitRate = ResolveSharedRate(data[0]);
  return Store(previous);
}

uint8_t SetSOLConfigVolitaleSerialSettings(uint8_t length, const uint8_t* data) {
  if (length != 1) return kCcReqDataLenInvalid;
  if (!AcceptBitRate(data[0])) return kCcParameterOutOfRange;
  uint8_t& rate = G_au8VolatileSOLConfig[kVolatileBitRate];
  if ((data[0] & kBitRateMask) != (rate & kBitRateMask)) rate = ResolveSharedRate(data[0]);
  return kCcOk;
}
