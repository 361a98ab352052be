// The smaller PEF command bodies and what the PEF command layer offers other modules: capabilities, the last
// processed record IDs, the acknowledgement of a Platform Event Trap, and a sensor's entity for a trap.
#include <algorithm>
#include <array>

#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/pef.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pef_commands.h"
#include "platform/sdr_store.h"
#include "platform/sel_store.h"
#include "sel/sel.h"

namespace {

constexpr uint8_t kPEFVersion = 0x51;
constexpr uint8_t kCapabilitiesBytes = 3;
constexpr LxWaitOption kPETAcknowledgeTicks = 300;

// SDR bytes that name a sensor's entity, the record header first.
constexpr size_t kSDRBufferBytes = 64;
constexpr size_t kSDRRecordType = 3;
constexpr size_t kSDRSensorNumber = 7;
constexpr size_t kSDREntityId = 8;
constexpr size_t kSDREntityInstance = 9;
constexpr uint8_t kSDRFullSensor = 0x01;
constexpr uint8_t kSDRCompactSensor = 0x02;
constexpr uint8_t kSDREventOnlySensor = 0x03;

bool CarriesSensor(uint8_t recordType) {
  return recordType == kSDRFullSensor || recordType == kSDRCompactSensor || recordType == kSDREventOnlySensor;
}

// A PEF alert waits for its acknowledgement in states 1 and 2; in state 5 the event has ended with the
// acknowledgement already counted.
uint8_t AcknowledgePEFAlert() {
  const uint8_t state = G_u8PEFState;
  if (state == kPEFStateFinish) return kCcOk;
  if (state != kPEFStateAwaitAck && state != kPEFStateAwaitRetryAck) return kCcNotPresent;
  _lx_TimerDeactivate(&G_sPEFAcknowledgeTimer);
  G_u8PEFState = kPEFStatePolicies;
  G_u8PEFFlags |= kPEFFlagAlertSucceeded;
  return PEFRaiseStateMachine() ? kCcOk : kCcNotPresent;
}

// "PEF" held.
uint8_t AcknowledgeAlertImmediate(std::span<const uint8_t, kPETAckKeyBytes> key) {
  if (G_u8AlertStatus != kAlertStatusInProgress || !PEFAlertImmediateAckKeyMatches(key)) return kCcNotPresent;
  PEFAlertImmediateAcknowledged();
  return kCcOk;
}

}  // namespace

uint8_t PEFCGetCapabilitiesImp(uint8_t* respLen, uint8_t* respData) {
  ByteWriter(respData, kCapabilitiesBytes).U8(kPEFVersion).U8(PEFGetSupportAction()).U8(PEFGetLayout().filters);
  *respLen = kCapabilitiesBytes;
  return kCcOk;
}

uint8_t PEFCGetLastProcessedEventIDImp(uint8_t* respLen, uint8_t* respData) {
  if (IsSELClearInProgress()) return kCcSELEraseInProgress;
  // Software is told that the BMC has processed nothing while the SEL takes no new records.
  const bool selStopped = (IsSELFull() && GetSELMode() != kSELModeCircular) || IsDisabledSELLogging();
  ByteWriter(respData, kPEFLastProcessedStatusBytes)
      .U32Le(GetSELTimestampMRA())
      .U16Le(GetLastSELRecordID())
      .U16Le(G_u16PEFLastSoftwareProcessedID)
      .U16Le(selStopped ? 0x0000 : G_u16PEFLastBMCProcessedID.load());
  *respLen = kPEFLastProcessedStatusBytes;
  return kCcOk;
}

// An acknowledgement that no PEF alert is waiting for may be that of a pending Alert Immediate, whose trap
// would otherwise be sent again until its retries end in failure.
uint8_t PETCAcknowledgeImp(std::span<const uint8_t> request) {
  if (request.size() != kPETAckKeyBytes) return kCcReqDataLenInvalid;
  const std::span<const uint8_t, kPETAckKeyBytes> key(request.data(), kPETAckKeyBytes);
  if ((G_u8PEFFlags & kPEFFlagEventInProgress) != 0 && PEFAlertAckKeyMatches(key)) return AcknowledgePEFAlert();
  return AcknowledgeAlertImmediate(key);
}

uint8_t PEFCAlertImmediateAcknowledgeImp(const uint8_t key[kPETAckKeyBytes]) {
  if (key == nullptr) return kCcNotPresent;
  // The pending trap's key is written by the Alert Immediate sends, which run under "PEF".
  const SemaphoreGuard lock(G_sPEFSemaphore, kPETAcknowledgeTicks);
  if (!lock) {
    LogTrace(kLogSyslog, kLogError, kPEFLogSource, "PEFCAlertImmediateAcknowledgeImp", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextSemaphoreFailure));
    return kCcBusy;
  }
  return AcknowledgeAlertImmediate(std::span<const uint8_t, kPETAckKeyBytes>(key, kPETAckKeyBytes));
}

uint32_t PETGetEntityInfo(uint8_t sensorNumber, uint8_t defaultEntity, uint8_t defaultInstance, uint8_t* entity,
                          uint8_t* instance) {
  if (entity == nullptr || instance == nullptr) return kPETEntityFailed;
  *entity = defaultEntity;
  *instance = defaultInstance;
  const uint16_t count = qorv_sdr_rec_count();
  for (uint16_t index = 0; index < count; ++index) {
    std::array<uint8_t, kSDRBufferBytes> record{};
    if (qorv_sdr_get_entry_byindex(0, index, record.size(), record.data()) != 0) return kPETEntityFailed;
    if (!CarriesSensor(record[kSDRRecordType]) || record[kSDRSensorNumber] != sensorNumber) continue;
    *entity = record[kSDREntityId];
    *instance = record[kSDREntityInstance];
    return kPETEntityOk;
  }
  return kPETEntityOk;
}
