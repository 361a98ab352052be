// The event receiver: every platform event becomes one SEL event record, stored in the SEL or, when the SEL
// cannot take it, in the event message buffer, and is handed to PEF. The BMC's own events go to a remote
// receiver over IPMB when Set Event Receiver names another controller.
#include <cstring>

#include "channel/framework.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/controller_request.h"
#include "event/event_msg_buf.h"
#include "event/next_event.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef_queue.h"
#include "sel/sel.h"

std::atomic<uint8_t> G_u8EventReceiverID{0};
std::atomic<uint8_t> G_u8EventReceiverLUN{0};
std::atomic<uint8_t> G_u8DisableEventGen{0};
std::atomic<uint16_t> G_u16EvRcvDisableSwitch{0};

namespace {

constexpr const char* kLogSource = "../../src/cdf/emgr/EventRcvr.c";
constexpr LxWaitOption kEvRWaitTicks = 10;
// About two seconds of a held receiver or SEL before an event raised inside the controller is given up.
constexpr uint32_t kGeneratedEventAttempts = 20;
constexpr uint8_t kInitFailed = 0xFE;
constexpr uint8_t kCmdPlatformEvent = 0x02;
constexpr uint8_t kPlatformEventDataBytes = 7;
constexpr uint8_t kBMCHandle = 0xFF;
constexpr uint8_t kIPMBChannelNumber = 0;
constexpr uint8_t kSELBusyErase = 0x81;

LxSemaphore S_sEvRSemaphore = nullptr;

// 00h when the source may log; D3h while it is disabled; FFh for an unknown source.
uint8_t CheckSource(uint8_t source) {
  const uint16_t disabled = G_u16EvRcvDisableSwitch;
  if (source == kEventSourceSystemInterface) return kCcOk;
  if (disabled == kEvRcvDisableAll) return kCcDestinationUnavailable;
  if (source == kEventSourceBMC) return (disabled & kEvRcvDisableBMC) != 0 ? kCcDestinationUnavailable : kCcOk;
  if (source == kEventSourceChannel) {
    return (disabled & kEvRcvDisableChannel) != 0 ? kCcDestinationUnavailable : kCcOk;
  }
  return kCcUnspecified;
}

SELRecord BuildRecord(uint16_t generatorId, uint8_t sensorType, uint8_t sensorNum, uint8_t eventAttr,
                      const uint8_t eventData[3]) {
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.au8GeneratorID[0] = GetMSB16(generatorId);
  record.au8GeneratorID[1] = GetLSB16(generatorId);
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = sensorType;
  record.u8SensorNum = sensorNum;
  record.u8EventAttr = eventAttr;
  std::memcpy(record.au8EventData, eventData, sizeof record.au8EventData);
  return record;
}

// The system interface and the "event logging disabled" sensor always try the SEL.
bool SkipsSEL(uint8_t source, const SELRecord& record) {
  return source != kEventSourceSystemInterface && IsDisabledSELLogging() &&
         record.u8SensorType != kSensorTypeEventLoggingDisabled;
}

enum class SELOutcome { kStored, kBuffer, kFailed };

SELOutcome AddToSEL(uint8_t source, SELRecord& record, uint8_t* code) {
  const uint8_t result = AddSELEntry(source, &record);
  if (result != kCcOk && result != kCcOutOfSpace) {
    char* message =
        LogFormat("AddSELEntry fail. ret = 0x%02x, sensor type: 0x%02x, sensor number: 0x%02x, event data0: 0x%02x",
                  result, record.u8SensorType, record.u8SensorNum, record.au8EventData[0]);
    if (result == kCcBusy) {
      BmcErrorTrace("EventRcvrImp", __LINE__, message);
      *code = kCcBusy;
      return SELOutcome::kFailed;
    }
    LogTrace(kLogSyslog, kLogError, kLogSource, "EventRcvrImp", static_cast<int16_t>(__LINE__), message);
  }
  switch (result) {
    case kCcOk:
      return SELOutcome::kStored;
    case kCcOutOfSpace:
    case kCcDestinationUnavailable:
      return SELOutcome::kBuffer;
    case kSELBusyErase:
      *code = kCcBusy;
      return SELOutcome::kFailed;
    default:
      *code = kCcUnspecified;
      return SELOutcome::kFailed;
  }
}

// Not stored in the SEL: buffered for PEF's walk, or, when the buffer refuses too, handed to PEF as stored
// nowhere so that it is still filtered.
uint8_t BufferRecord(SELRecord& record) {
  const uint8_t result = AddEventMsgBuf(&record, 0);
  if (result == kCcOk) {
    EventRcvrProcessNextEvent();
    return kCcOk;
  }
  PEFGo(kPEFOriginNowhere, &record);
  return result;
}

uint8_t EventRcvrImp(uint8_t source, SELRecord& record) {
  if (!SkipsSEL(source, record)) {
    uint8_t code = kCcOk;
    switch (AddToSEL(source, record, &code)) {
      case SELOutcome::kStored:
        OfferStoredRecord(&record);
        return kCcOk;
      case SELOutcome::kFailed:
        return code;
      case SELOutcome::kBuffer:
        break;
    }
  }
  return BufferRecord(record);
}

}  // namespace

uint8_t EventRcvr(uint8_t source, uint16_t generatorId, uint8_t sensorType, uint8_t sensorNum, uint8_t eventAttr,
                  const uint8_t eventData[3]) {
  const SemaphoreGuard lock(S_sEvRSemaphore, kEvRWaitTicks);
  if (!lock) {
    BmcErrorTrace("EventRcvr", __LINE__,
                  LogFormat("EventRcvr: Sensor(0x%X GenID 0x%X) failed! COMPCODE_NODE_BUSY.  SEL just gets dropped?!",
                            sensorNum, generatorId));
    return kCcBusy;
  }
  const uint8_t allowed = CheckSource(source);
  if (allowed != kCcOk) return allowed;
  SELRecord record = BuildRecord(generatorId, sensorType, sensorNum, eventAttr, eventData);
  return EventRcvrImp(source, record);
}

uint8_t EmgrGenerateEvent(const SELRecord* record) {
  // A client whose Platform Event meets a busy receiver or SEL sends it again; an event the controller raises
  // itself has nobody to do that, so it is offered again here, a bounded number of times, each with the
  // receiver's and the SEL's own waits.
  uint8_t code = kCcBusy;
  for (uint32_t attempt = 0; attempt < kGeneratedEventAttempts && code == kCcBusy; ++attempt) {
    code = EventRcvr(kEventSourceBMC, SELGeneratorID(*record), record->u8SensorType, record->u8SensorNum,
                     record->u8EventAttr, record->au8EventData);
  }
  return code;
}

namespace {

// The Platform Event request that carries the BMC's own event to the remote receiver; its answer is not
// awaited.
void SendToRemoteReceiver(const uint8_t event[7]) {
  IPMIMsg request{};
  request.SrcChn = kBMCHandle;
  request.RsA = G_u8EventReceiverID;
  request.NetFnLUN = NetFnLUNCoupleConstruct(kNetFnSensorEvent, G_u8EventReceiverLUN);
  request.RqA = GetControllerAddress();
  request.RqSeqLUN = event[1];
  request.CmdId = kCmdPlatformEvent;
  request.CmdDataLen = kPlatformEventDataBytes;
  ByteWriter(request.CmdData, sizeof request.CmdData)
      .U8(kEvMRevision)
      .U8(event[0])
      .U8(event[2])
      .U8(event[3])
      .Bytes({event + 4, 3});
  const uint8_t ipmbHandle = MakeSessionLessChannelHandle(ChannelNumToChannelID(kIPMBChannelNumber));
  SendIPMIRequestToChannel(ipmbHandle, &request, nullptr);
}

}  // namespace

uint8_t EventGen(const uint8_t event[7]) {
  if (G_u8DisableEventGen == 1) return kCcOk;
  const uint8_t ownAddress = GetControllerAddress();
  if (G_u8EventReceiverID != ownAddress) {
    SendToRemoteReceiver(event);
    return kCcOk;
  }
  return EventRcvr(kEventSourceBMC, MakeUINT16(ownAddress, event[1]), event[0], event[2], event[3], event + 4);
}

void DisableEvRcv(uint16_t mask) { G_u16EvRcvDisableSwitch |= mask; }
void EnableEvRcv(uint16_t mask) { G_u16EvRcvDisableSwitch &= static_cast<uint16_t>(~mask); }

uint8_t EventRcvrInit() {
  G_u8EventReceiverID = GetControllerAddress();
  G_u8EventReceiverLUN = 0;
  if (_lx_SemaphoreCreate(&S_sEvRSemaphore, "EvR", 1) != kLxSuccess || NextEventInit() != kLxSuccess) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "EventRcvrInit", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextSemaphoreFailure));
    return kInitFailed;
  }
  if (EMBInit() != kLxSuccess) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "EventRcvrInit", static_cast<int16_t>(__LINE__),
             LogFormat("Something wrong in EMBInit().\n"));
    return kInitFailed;
  }
  // The resume point comes first: a walk from the start value would offer records PEF has already acted on.
  EventRcvrInitLastRecID();
  EventRcvrProcessNextEvent();
  if (CompareSELRecordID(EventRcvrResumePoint(), GetLastSELRecordID()) == kSELCompareFirstOlder) {
    EventRcvrProcessNextEvent();
  }
  EnableEvRcv(kEvRcvDisableAll);
  return kInitRowOk;
}
