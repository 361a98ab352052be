// The SEL front end and the sensor manager's re-arm as this program sees them: a SEL in memory that the
// tests steer, and a re-arm that is counted. The receiver calls nothing else of either.
#include <algorithm>
#include <string>

#include "core/system_time.h"
#include "event_fixture.h"
#include "ipmistack/command.h"
#include "platform/sel_store.h"
#include "platform/sensor_manager.h"
#include "sel/sel.h"

// Keeps a SEL in vectors and answers the front end's calls from it. The records and sources
// vectors grow together, so one index fits both, and a record's position tells its age. Tests
// steer the answers through the fields of g_sel, such as addResult, capacity and readBusy, and
// Reset puts those back to values under which calls succeed.
FakeSEL g_sel;
// FakeSEL::Reset leaves this count alone.
std::atomic<uint32_t> g_rearmCalls{0};

void FakeSEL::Reset() {
  const std::lock_guard guard(lock);
  records.clear();
  sources.clear();
  nextId = 1;
  capacity = 100;
  addResult = 0;
  loggingDisabled = false;
  readBusy = false;
  stampTime = 0;
}

// Skips the checks of AddSELEntry, so neither addResult nor capacity can refuse the record, and
// files it under the BMC as its source.
uint16_t FakeSEL::Insert(SELRecord record, uint32_t timestamp) {
  const std::lock_guard guard(lock);
  SetSELRecordID(record, nextId++);
  SetSELTimestamp(record, timestamp);
  records.push_back(record);
  sources.push_back(kEventSourceBMC);
  return SELRecordID(record);
}

namespace {

// The position of a stored ID, or npos.
size_t Find(uint16_t id) {
  // Takes no lock itself: the callers already hold g_sel.lock.
  const auto it = std::find_if(g_sel.records.begin(), g_sel.records.end(),
                               [id](const SELRecord& r) { return SELRecordID(r) == id; });
  return it == g_sel.records.end() ? std::string::npos : static_cast<size_t>(it - g_sel.records.begin());
}

}  // namespace

// The SEL front end's calls, over g_sel.
uint8_t AddSELEntry(uint8_t source, SELRecord* record) {
  const std::lock_guard guard(g_sel.lock);
  // Both refusals return before an ID is used up or the caller's record is touched.
  if (g_sel.addResult != kCcOk) return g_sel.addResult;
  if (g_sel.records.size() >= g_sel.capacity) return kCcOutOfSpace;
  uint32_t now = g_sel.stampTime;
  // A stampTime of 0 selects the system clock. The ID and time are written to the caller's record
  // as well, so the caller learns how it was stored.
  if (now == 0) SysTimerGetTime(&now);
  SetSELRecordID(*record, g_sel.nextId++);
  SetSELTimestamp(*record, now);
  g_sel.records.push_back(*record);
  g_sel.sources.push_back(source);
  return kCcOk;
}
uint8_t GetSELEntry(uint16_t recordId, SELRecord* record) {
  const std::lock_guard guard(g_sel.lock);
  if (g_sel.readBusy) return kCcBusy;
  const size_t at = Find(recordId);
  if (at == std::string::npos) return kCcNotPresent;
  *record = g_sel.records[at];
  return kCcOk;
}
bool IsDisabledSELLogging() { return g_sel.loggingDisabled; }
bool IsSELFull() {
  const std::lock_guard guard(g_sel.lock);
  return g_sel.records.size() >= g_sel.capacity;
}
uint16_t GetLastSELRecordID() {
  const std::lock_guard guard(g_sel.lock);
  return g_sel.records.empty() ? kSELRecordIDLast : SELRecordID(g_sel.records.back());
}
uint16_t GetNextSELRecordID(uint16_t recordId) {
  const std::lock_guard guard(g_sel.lock);
  const size_t at = Find(recordId);
  // An unknown ID and the newest record both answer kSELRecordIDLast, so a walk through the
  // records ends either way.
  if (at == std::string::npos || at + 1 >= g_sel.records.size()) return kSELRecordIDLast;
  return SELRecordID(g_sel.records[at + 1]);
}
uint8_t CompareSELRecordID(uint16_t recordIdA, uint16_t recordIdB) {
  const std::lock_guard guard(g_sel.lock);
  const size_t a = Find(recordIdA);
  const size_t b = Find(recordIdB);
  // Both missing is tested first, or it would be reported as only the first one missing.
  if (a == std::string::npos && b == std::string::npos) return kSELCompareNeither;
  if (a == std::string::npos) return kSELCompareFirstMissing;
  if (b == std::string::npos) return kSELCompareSecondMissing;
  if (a == b) return kSELCompareSame;
  // Records are only appended, so the lower position is the older record, whatever the IDs are.
  return a < b ? kSELCompareFirstOlder : kSELCompareSecondOlder;
}
uint16_t SELMgrGetFirstRecordID(uint16_t, uint16_t, uint16_t) {
  const std::lock_guard guard(g_sel.lock);
  return g_sel.records.empty() ? kSELRecordIDLast : SELRecordID(g_sel.records.front());
}

// The sensor manager's re-arm, counted.
void SenMgrRearmAllSensors() { ++g_rearmCalls; }
