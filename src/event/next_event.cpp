// The next-event worker: PEF sees every SEL record and every buffered record once, in timestamp order, also
// when it could not take a record at the moment it was logged. The resume point is the ID of the SEL record
// last handed to PEF; the caught-up flag says that no SEL record after it exists, so a new one may go to PEF
// at once. Both are changed only under "EvP" (reads elsewhere are atomic).
#include "event/next_event.h"

#include <optional>

#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "event/event_msg_buf.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_queue.h"
#include "platform/sel_store.h"
#include "sel/sel.h"

namespace {

constexpr const char* kLogSource = "../../src/cdf/emgr/EventRcvr.c";
constexpr LxWaitOption kEvPWaitTicks = 10;
constexpr uint16_t kHighestSELRecordID = 0xFFFD;

LxSemaphore S_sEvPSemaphore = nullptr;
std::atomic<uint16_t> S_u16ResumePoint{kSELRecordIDLast};
std::atomic<bool> S_bCaughtUp{false};
SELRecord S_sNextSELRecord{};
SELRecord S_sNextBufferedRecord{};

bool IsValidRecordID(uint16_t id) { return id != kSELRecordIDNone && id != kSELRecordIDLast; }

uint16_t NextSELRecordID(uint16_t resume) {
  if (!IsValidRecordID(resume)) return SELMgrGetFirstRecordID(resume, 0, kHighestSELRecordID);
  return GetNextSELRecordID(resume);
}

void OfferBufferedRecord() {
  if (PEFGoTaken(PEFGo(kPEFOriginEventBuffer, &S_sNextBufferedRecord))) EMBMarkEventSentToPEF();
}

void OfferSELRecord(uint16_t id) {
  if (PEFGoTaken(PEFGo(kPEFOriginSEL, &S_sNextSELRecord))) {
    S_u16ResumePoint = id;
  } else {
    S_bCaughtUp = false;
  }
}

// One step of the walk; "EvP" held.
void EventRcvrProcessNextEventImp() {
  const uint16_t nextId = NextSELRecordID(S_u16ResumePoint);
  const bool haveSEL = nextId != kSELRecordIDLast && GetSELEntry(nextId, &S_sNextSELRecord) == kCcOk;
  const bool haveBuffered = EMBSearchEventToPEF(&S_sNextBufferedRecord) == kEMBOk;
  if (!haveSEL) {
    // A record that exists but could not be read now is still ahead of PEF.
    S_bCaughtUp = nextId == kSELRecordIDLast;
    if (haveBuffered) OfferBufferedRecord();
    return;
  }
  if (haveBuffered && SELTimestamp(S_sNextBufferedRecord) <= SELTimestamp(S_sNextSELRecord)) {
    OfferBufferedRecord();
    return;
  }
  OfferSELRecord(nextId);
}

}  // namespace

uint32_t NextEventInit() { return _lx_SemaphoreCreate(&S_sEvPSemaphore, "EvP", 1); }

uint32_t EventRcvrProcessNextEvent() {
  const SemaphoreGuard lock(S_sEvPSemaphore, kEvPWaitTicks);
  if (!lock) return lock.Status();
  EventRcvrProcessNextEventImp();
  return kLxSuccess;
}

void EventRcvrProcessNextEventCallback(uint32_t, GPEventEntry*, uint32_t) { EventRcvrProcessNextEvent(); }

void OfferStoredRecord(SELRecord* record) {
  const SemaphoreGuard lock(S_sEvPSemaphore, kEvPWaitTicks);
  if (!lock) {
    // The worker is running; the record stays in the SEL and is not skipped by the next one.
    S_bCaughtUp = false;
    return;
  }
  const uint16_t id = SELRecordID(*record);
  if (!S_bCaughtUp && id != NextSELRecordID(S_u16ResumePoint)) {
    EventRcvrProcessNextEventImp();
    return;
  }
  if (!PEFGoTaken(PEFGo(kPEFOriginSEL, record))) {
    S_bCaughtUp = false;
    return;
  }
  S_u16ResumePoint = id;
  S_bCaughtUp = GetNextSELRecordID(id) == kSELRecordIDLast;
  if (IsSELFull()) EventRcvrProcessNextEventImp();
}

uint32_t EventRcvrSendSELRecordToPEF(const uint8_t recordBytes[16]) {
  SELRecord record{};
  if (!SELRecordFromBytes({recordBytes, kSELRecordBytes}, record)) return kEventNotTakenByPEF;
  const SemaphoreGuard lock(S_sEvPSemaphore, kEvPWaitTicks);
  if (!lock || !S_bCaughtUp) {
    S_bCaughtUp = false;
    return kEventNotTakenByPEF;
  }
  if (!PEFGoTaken(PEFGo(kPEFOriginSEL, &record))) {
    S_bCaughtUp = false;
    return kEventNotTakenByPEF;
  }
  S_u16ResumePoint = SELRecordID(record);
  return kEventTakenByPEF;
}

uint16_t EventRcvrResumePoint() { return S_u16ResumePoint; }

namespace {

// The candidate, or the last SEL record when the candidate lies beyond it.
uint16_t NotBeyondLast(uint16_t candidate, uint16_t last) {
  return CompareSELRecordID(candidate, last) == kSELCompareSecondOlder ? last : candidate;
}

// The first matching rule wins; nullopt leaves the resume point as it is (a processed ID is not in the SEL).
std::optional<uint16_t> ResumePointFor(uint16_t last, uint16_t software, uint16_t bmc) {
  if (last == kSELRecordIDLast) return kSELRecordIDNone;
  if (software == kSELRecordIDLast && bmc == kSELRecordIDLast) {
    // FFFFh here means the SEL was too busy to say (the empty SEL is the first rule); the start value it would
    // leave walks PEF through records it has already acted on, so PEF's own last ID stands in.
    const uint16_t newest = GetLastSELRecordID();
    return newest != kSELRecordIDLast ? newest : last;
  }
  if (!IsValidRecordID(software) && !IsValidRecordID(bmc)) return last;
  if (!IsValidRecordID(bmc)) return NotBeyondLast(software, last);
  if (!IsValidRecordID(software)) return NotBeyondLast(bmc, last);
  const uint8_t order = CompareSELRecordID(software, bmc);
  if (order == kSELCompareSecondOlder) return NotBeyondLast(software, last);
  if (order == kSELCompareSame || order == kSELCompareFirstOlder) return NotBeyondLast(bmc, last);
  return std::nullopt;
}

}  // namespace

void EventRcvrSetResumePointFromPEFStatus(const uint8_t status[kPEFLastProcessedStatusBytes]) {
  ByteReader in(status, kPEFLastProcessedStatusBytes);
  in.Skip(4);  // time of the most recent addition
  const uint16_t last = in.U16Le();
  const uint16_t software = in.U16Le();
  const uint16_t bmc = in.U16Le();
  if (const std::optional<uint16_t> resume = ResumePointFor(last, software, bmc)) S_u16ResumePoint = *resume;
}

void EventRcvrInitLastRecID() {
  uint8_t status[kPEFLastProcessedStatusBytes] = {};
  if (PEFGetLastProcessedEventIDInternal(status) != kPEFStatusRead) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "EventRcvrInitLastRecID", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextInvalidChannel));
    return;
  }
  EventRcvrSetResumePointFromPEFStatus(status);
}
