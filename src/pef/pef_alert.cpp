// PEF alerts: the Platform Event Trap that the alert policy walk sends for the event being processed, to the
// destination of the current policy entry, with the acknowledgement key and timer it then waits on. Everything
// here runs on the low-speed task with "PEF" held.
#include <algorithm>
#include <cstring>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/services.h"
#include "pef/pef.h"
#include "pef/pef_alert_internal.h"

uint8_t G_u8PEFRetryCount = 0;
uint8_t G_u8PEFAckTimeoutSeconds = 1;

namespace {

constexpr size_t kFilterSeverity = 3;
constexpr size_t kPolicyDestination = 1;
constexpr size_t kPolicyStringKey = 2;
constexpr uint8_t kDestSelectorMask = 0x0F;
constexpr uint8_t kChannelShift = 4;
// Bytes of a SEL record.
constexpr size_t kRecordSensorDevice = 7;
constexpr size_t kRecordSensorType = 10;
constexpr size_t kRecordSensorNumber = 11;
constexpr size_t kRecordEventType = 12;
constexpr size_t kRecordEventData = 13;
constexpr uint8_t kEventTypeMask = 0x7F;
constexpr uint8_t kDirectionBit = 0x80;
constexpr uint8_t kOffsetMask = 0x0F;

PETStruct S_sPEFAlertPET{};
uint8_t S_au8OEMFields[kPETMaxOEMBytes] = {};
uint8_t S_au8AckKey[kPETAckKeyBytes] = {};
uint8_t S_au8DestType[kDestTypeBytes] = {};

AlertPolicyEntry CurrentPolicyEntry() {
  const PEFLayout& layout = PEFGetLayout();
  if (G_u8CurrentPolicyIndex >= layout.policies) return {};
  return PEFSeldomConfig().subspan(layout.policyOffset + kAlertPolicyBytes * G_u8CurrentPolicyIndex, kAlertPolicyBytes);
}

uint8_t PolicyChannel(std::span<const uint8_t> entry) { return entry[kPolicyDestination] >> kChannelShift; }

void FillEvent(PETStruct& pet, std::span<const uint8_t> record, std::span<const uint8_t> leading) {
  pet.sequence = 0;
  pet.utcOffset = kPETUTCOffsetUnspecified;
  pet.trapSourceType = kPETSourceTypeBMC;
  pet.eventSourceType = kPETEventSourcePEF;
  pet.severity = leading[kFilterSeverity];
  pet.sensorDevice = record[kRecordSensorDevice];
  pet.sensorNumber = record[kRecordSensorNumber];
  FillPETEntity(pet);
  std::fill(std::begin(pet.eventData), std::end(pet.eventData), 0);
  std::copy_n(record.begin() + kRecordEventData, 3, pet.eventData);
  pet.languageCode = kPETLanguageEnglish;
  FillPETIdentity(pet);
}

}  // namespace

// The trap number names the sensor type, the event type, the direction and the offset.
uint32_t PETSpecificTrap(uint8_t sensorType, uint8_t eventType, uint8_t eventData1) {
  return static_cast<uint32_t>(sensorType) << 16 | static_cast<uint32_t>(eventType & kEventTypeMask) << 8 |
         (eventType & kDirectionBit) | (eventData1 & kOffsetMask);
}

void PEFSetAlertGUID(std::span<const uint8_t, 16> guid) { std::copy(guid.begin(), guid.end(), S_sPEFAlertPET.guid); }

bool PEFAlertAckKeyMatches(std::span<const uint8_t, kPETAckKeyBytes> key) {
  return std::equal(key.begin(), key.end(), S_au8AckKey);
}

uint32_t PEFSendPETviaLANExec() {
  const std::array<uint8_t, kSELRecordBytes> record = SELRecordToBytes(G_sPEFCurrentRecord);
  const AlertPolicyEntry policy = CurrentPolicyEntry();
  if (policy.empty() || G_u8MatchCount == 0) return kPETFailed;
  const uint8_t leadingFilter = G_pu8MatchResult[0];
  PETStruct& pet = S_sPEFAlertPET;
  pet.timestamp = PETTimestamp("PEFSendPETviaLANExec");
  FillEvent(pet, record, PEFGetFilterEntry(leadingFilter));
  const std::span<const uint8_t> text =
      PEFGetAlertString(static_cast<uint8_t>(leadingFilter + 1), policy[kPolicyStringKey]);
  const uint16_t oemLength = PEFBuildOEMCustomFields(text, &G_sPEFCurrentRecord, S_au8OEMFields);
  pet.oemFields = S_au8OEMFields;

  const uint8_t selector = policy[kPolicyDestination] & kDestSelectorMask;
  const uint8_t channel = PolicyChannel(policy);
  if (selector > kMaxDestSelector) return kPETFailed;
  PEFDestAddress address{};
  uint32_t ownAddress = 0;
  char community[kCommunityBytes + 1] = {};
  for (const uint32_t result : {PEFGetLANDestAddr(channel, selector, &address),
                                PEFGetLANIPAddress(channel, &ownAddress), PEFGetLANCommunity(channel, community)}) {
    if (result == kDataAccessBusy) return kPETBusy;
    if (result != kAlertSettingRead) return kPETFailed;
  }

  pet.sequence = TakePETSequence();
  WritePETAckKey(pet, S_au8AckKey);
  const uint32_t trap = PETSpecificTrap(record[kRecordSensorType], record[kRecordEventType], pet.eventData[0]);
  if (SendPET(community, address.address, trap, pet, oemLength, address.IsIPv6() ? 1 : 0) != kSendPETOk)
    return kPETFailed;
  if ((G_u8PEFFlags & kPEFFlagAckRequired) == 0) return kPETSentNoAck;
  RestartAckTimer(G_sPEFAcknowledgeTimer, G_u8PEFAckTimeoutSeconds);
  return kPETSentAwaitAck;
}

uint32_t PEFSendAlertToDestination(uint32_t first) {
  const AlertPolicyEntry policy = CurrentPolicyEntry();
  if (policy.empty()) return kAlertDone;
  const uint8_t channelId = ChannelNumToChannelID(PolicyChannel(policy));
  if (IsChannelExist(channelId) == 0 || GetChannelMediumType(channelId) != kMediumLan) return kAlertDone;
  if (first == 1) {
    const uint32_t read =
        PEFGetLANDestType(PolicyChannel(policy), policy[kPolicyDestination] & kDestSelectorMask, S_au8DestType);
    if (read == kDataAccessBusy) return kAlertBusy;
    if (read != kAlertSettingRead) return kAlertDone;
    const bool ack = (S_au8DestType[0] & kDestTypeAckRequired) != 0;
    if (ack) {
      G_u8PEFFlags |= kPEFFlagAckRequired;
    } else {
      G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagAckRequired);
    }
    const uint8_t retries = S_au8DestType[2] & kDestRetriesMask;
    G_u8PEFRetryCount = (retries != 0 && !ack) ? static_cast<uint8_t>(retries - 1) : retries;
    G_u8PEFAckTimeoutSeconds = S_au8DestType[1] == 0 ? 1 : S_au8DestType[1];
  }
  if ((S_au8DestType[0] & kDestTypeKindMask) != kDestTypePETTrap) return kAlertDone;
  switch (PEFSendPETviaLANExec()) {
    case kPETSentAwaitAck:
      return kAlertSentAwaitAck;
    case kPETSentNoAck:
      G_u8PEFFlags |= kPEFFlagAlertSucceeded;
      for (; G_u8PEFRetryCount != 0; --G_u8PEFRetryCount) PEFSendPETviaLANExec();
      return kAlertDone;
    case kPETBusy:
      return kAlertBusy;
    default:
      G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagAlertSucceeded);
      return kAlertDone;
  }
}
