// Alert Immediate: one Platform Event Trap built from the request and sent at once to one LAN alert
// destination, with its own status, acknowledgement key, retry timer and custom field buffer. Its traps go
// out with "PEF" held, as PEF alerts' do, since both draw on the one sequence number.
#include <algorithm>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert_internal.h"
#include "session/session_access.h"

std::atomic<uint8_t> G_u8AlertStatus{kAlertStatusNone};

namespace {

constexpr uint8_t kCcAlertInProgress = 0x81;
constexpr uint8_t kCcDestinationRead = 0x82;
constexpr uint8_t kChannelReservedBits = 0xF0;
constexpr uint8_t kDestReservedBits = 0x30;
constexpr uint8_t kOperationShift = 6;
constexpr uint8_t kOperationInitiate = 0;
constexpr uint8_t kOperationGetStatus = 1;
constexpr uint8_t kOperationClearStatus = 2;
constexpr uint8_t kSelectorMask = 0x0F;
constexpr uint8_t kStringBySelector = 0x80;
constexpr uint8_t kStringSelectorMask = 0x7F;
constexpr uint8_t kRequestWithEvent = 11;
constexpr uint8_t kFailed = 0xFF;
constexpr uint8_t kSentinelSensorDevice = 0xFF;
constexpr uint8_t kSentinelEventData1 = 0x0F;
constexpr uint8_t kSentinelEventData = 0xFF;

// The trap being sent and what its retries need; filled and used with "PEF" held.
struct ImmediateAlert {
  PETStruct pet;
  uint8_t oemFields[kPETMaxOEMBytes];
  uint16_t oemLength;
  char community[kCommunityBytes + 1];
  PEFDestAddress address;
  uint32_t specificTrap;
  uint8_t ackKey[kPETAckKeyBytes];
};
ImmediateAlert S_sAlert{};
std::atomic<uint8_t> S_u8RetriesLeft{0};
std::atomic<uint8_t> S_u8RetryInterval{1};
std::atomic<uint32_t> S_u32TimeoutEventBit{kPEFNoEventBit};

struct Request {
  uint8_t channel;
  uint8_t operation;
  uint8_t selector;
  uint8_t stringSelector;
  bool withEvent;
  uint8_t event[8];
};

Request ParseRequest(const uint8_t* data, uint8_t length) {
  ByteReader in(data, length);
  Request r{};
  r.channel = in.U8();
  const uint8_t destination = in.U8();
  r.operation = destination >> kOperationShift;
  r.selector = destination & kSelectorMask;
  r.stringSelector = in.U8();
  r.withEvent = length == kRequestWithEvent && in.CopyTo(r.event);
  return r;
}

void FillFromRequest(PETStruct& pet, const Request& r) {
  pet = {};
  GetSysGUID(pet.guid);
  pet.utcOffset = kPETUTCOffsetUnspecified;
  pet.trapSourceType = kPETSourceTypeBMC;
  pet.eventSourceType = kPETEventSourceAlertImmediate;
  pet.languageCode = kPETLanguageEnglish;
  pet.entity = kPETDefaultEntity;
  pet.entityInstance = kPETDefaultEntityInstance;
  FillPETIdentity(pet);
  if (!r.withEvent) {
    pet.sensorDevice = kSentinelSensorDevice;
    pet.eventData[0] = kSentinelEventData1;
    pet.eventData[1] = pet.eventData[2] = kSentinelEventData;
    S_sAlert.specificTrap = 0;
    return;
  }
  // The event bytes: generator ID, revision, sensor type, sensor number, event type, event data 1-3.
  pet.sensorDevice = r.event[0];
  pet.sensorNumber = r.event[3];
  std::copy_n(r.event + 5, 3, pet.eventData);
  FillPETEntity(pet);
  S_sAlert.specificTrap = PETSpecificTrap(r.event[2], r.event[4], r.event[5]);
}

std::span<const uint8_t> ImmediateString(uint8_t selectorByte) {
  if ((selectorByte & kStringBySelector) == 0) return {};
  return PEFGetAlertStringBySelector(selectorByte & kStringSelectorMask);
}

bool ActiveSessionsReadable(uint8_t channelId) {
  uint8_t unused = 0;
  SessActiveCountResponse response{};
  return ChannelDataAccess(channelId, kDaActiveSessionCount, &unused, &response, 1) == kDataAccessHandled;
}

uint8_t Initiate(const Request& r, const uint8_t* data, uint8_t length) {
  if (G_u8AlertStatus == kAlertStatusInProgress) return kCcAlertInProgress;
  if (r.selector > kMaxDestSelector) return kCcParameterOutOfRange;
  const uint8_t channelId = ChannelNumToChannelID(r.channel);
  if (IsChannelExist(channelId) == 0 || GetChannelMediumType(channelId) != kMediumLan ||
      !ActiveSessionsReadable(channelId)) {
    return kCcInvalidDataField;
  }
  uint8_t type[kDestTypeBytes] = {};
  if (PEFGetLANDestType(r.channel, r.selector, type) != kAlertSettingRead) return kCcDestinationRead;
  if ((type[0] & kDestTypeKindMask) != kDestTypePETTrap) return kCcInvalidDataField;
  if (PEFGetLANDestType(r.channel, r.selector, type) != kAlertSettingRead) {
    G_u8AlertStatus = kAlertStatusFailed;
    return kCcUnspecified;
  }
  const uint8_t retries = type[2] & kDestRetriesMask;
  S_u8RetryInterval = type[1] == 0 ? 1 : type[1];
  const uint8_t result = PEFSendToPETByDefaultExec(data, length);
  if (result != kCcOk) {
    G_u8AlertStatus = kAlertStatusFailed;  // also for D3h: nothing was sent, so this alert did not end normally
    return result == kCcDestinationUnavailable ? kCcDestinationUnavailable : kCcUnspecified;
  }
  if ((type[0] & kDestTypeAckRequired) == 0) {
    // max(retries, 1) traps in all, as a PEF alert to the same destination gets.
    const SemaphoreGuard lock(G_sPEFSemaphore, kPEFSemaphoreTicks);
    for (uint8_t more = retries; lock && more > 1; --more) SendToPETByDefaultImp();
    G_u8AlertStatus = kAlertStatusNormalEnd;
    return kCcOk;
  }
  S_u8RetriesLeft = retries;
  G_u8AlertStatus = kAlertStatusInProgress;
  if (!RestartAckTimer(G_sPEFDftAcknowledgeTimer, S_u8RetryInterval)) {
    PEFAlertLogFailure("PEFCAlertImmediateImp", kTextTimerFailure);
  }
  return kCcOk;
}

}  // namespace

uint8_t PEFCAlertImmediateImp(const uint8_t* request, uint8_t requestLength, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const Request r = ParseRequest(request, requestLength);
  if ((r.channel & kChannelReservedBits) != 0 || (request[1] & kDestReservedBits) != 0) return kCcInvalidDataField;
  if (r.operation == kOperationGetStatus && r.selector == 0) {
    respData[0] = G_u8AlertStatus;
    *respLen = 1;
    return kCcOk;
  }
  if (r.operation == kOperationClearStatus && r.selector == 0) {
    uint8_t status = G_u8AlertStatus;
    do {
      if (status == kAlertStatusInProgress) return kCcBusy;
    } while (!G_u8AlertStatus.compare_exchange_weak(status, kAlertStatusNone));
    return kCcOk;
  }
  if (r.operation == kOperationInitiate) return Initiate(r, request, requestLength);
  return kCcInvalidDataField;
}

uint8_t PEFSendToPETByDefaultExec(const uint8_t* request, uint8_t requestLength) {
  const Request r = ParseRequest(request, requestLength);
  PEFDestAddress address{};
  uint32_t ownAddress = 0;
  char community[kCommunityBytes + 1] = {};
  if (PEFGetLANDestAddr(r.channel, r.selector, &address) != kAlertSettingRead) return kCcDestinationUnavailable;
  if (PEFGetLANIPAddress(r.channel, &ownAddress) != kAlertSettingRead ||
      PEFGetLANCommunity(r.channel, community) != kAlertSettingRead) {
    return kFailed;
  }
  if (address.format != kDestFormatIPv4 && address.format != kDestFormatIPv6) return kCcDestinationUnavailable;

  const SemaphoreGuard lock(G_sPEFSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    PEFAlertLogFailure("PEFSendToPETByDefaultExec", kTextSemaphoreFailure);
    return kFailed;
  }
  std::fill(std::begin(S_sAlert.ackKey), std::end(S_sAlert.ackKey), 0);
  FillFromRequest(S_sAlert.pet, r);
  S_sAlert.oemLength =
      PEFBuildOEMCustomFields(ImmediateString(r.stringSelector), &G_sPEFCurrentRecord, S_sAlert.oemFields);
  S_sAlert.pet.oemFields = S_sAlert.oemFields;
  S_sAlert.address = address;
  std::memcpy(S_sAlert.community, community, sizeof community);
  return SendToPETByDefaultImp();
}

uint8_t SendToPETByDefaultImp() {
  S_sAlert.pet.timestamp = PETTimestamp("SendToPETByDefaultImp");
  S_sAlert.pet.sequence = TakePETSequence();
  WritePETAckKey(S_sAlert.pet, S_sAlert.ackKey);
  const uint32_t sent = SendPET(S_sAlert.community, S_sAlert.address.address, S_sAlert.specificTrap, S_sAlert.pet,
                                S_sAlert.oemLength, S_sAlert.address.IsIPv6() ? 1 : 0);
  return sent == kSendPETOk ? kCcOk : kFailed;
}

bool PEFAlertImmediateAckKeyMatches(std::span<const uint8_t, kPETAckKeyBytes> key) {
  return G_u8AlertStatus == kAlertStatusInProgress && std::equal(key.begin(), key.end(), S_sAlert.ackKey);
}

void PEFAlertImmediateAcknowledged() {
  _lx_TimerDeactivate(&G_sPEFDftAcknowledgeTimer);
  std::fill(std::begin(S_sAlert.ackKey), std::end(S_sAlert.ackKey), 0);
  G_u8AlertStatus = kAlertStatusNormalEnd;
}

void PEFSendToPETByDefaultTimeout(uint32_t, GPEventEntry*, uint32_t) {
  const SemaphoreGuard lock(G_sPEFSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    PEFAlertLogFailure("PEFSendToPETByDefaultTimeout", kTextSemaphoreFailure);
    PEFRaiseDefaultAckTimeout();
    return;
  }
  // An acknowledgement that came in while this event was queued has ended the alert already.
  if (G_u8AlertStatus != kAlertStatusInProgress) return;
  if (S_u8RetriesLeft == 0) {
    std::fill(std::begin(S_sAlert.ackKey), std::end(S_sAlert.ackKey), 0);
    G_u8AlertStatus = kAlertStatusFailed;
    return;
  }
  SendToPETByDefaultImp();
  --S_u8RetriesLeft;
  if (!RestartAckTimer(G_sPEFDftAcknowledgeTimer, S_u8RetryInterval)) {
    PEFAlertLogFailure("PEFSendToPETByDefaultTimeout", kTextTimerFailure);
  }
}

void PEFRaiseDefaultAckTimeout() {
  const uint32_t bit = S_u32TimeoutEventBit;
  if (bit != kPEFNoEventBit && bit != static_cast<uint32_t>(kGPEventRegisterFailed) &&
      SetGPTaskEvent(bit, kPEFLowSpeedGroup) == kGPEventSet) {
    return;
  }
  PEFAlertLogFailure("PEFSendToPETByDefaultTimeout", kTextEventFailure);
}

bool PEFAlertInit() {
  const GPEventEntry entry{kGPEventPersistent, PEFSendToPETByDefaultTimeout};
  S_u32TimeoutEventBit = static_cast<uint32_t>(RegisterGPEvent(&entry, kPEFLowSpeedGroup));
  G_u8AlertStatus = kAlertStatusNone;
  const std::span<const uint8_t> record = PEFSeldomConfig();
  uint8_t guid[16] = {};
  const size_t area = PEFGetLayout().guidOffset;
  // Any non-zero use flag (a factory table may hold one other than 01h) selects the stored GUID.
  if (!record.empty() && record[area] != 0) {
    std::copy_n(record.begin() + area + 1, sizeof guid, guid);
  } else {
    GetSysGUID(guid);
  }
  PEFSetAlertGUID(guid);
  return S_u32TimeoutEventBit != static_cast<uint32_t>(kGPEventRegisterFailed);
}
