// Adding a record to the SEL: its timestamp, the completion code that the state and the SEL mode give, the
// separate decision whether it is stored, the host state followed from certain records, and the hook's calls.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/system_time.h"
#include "os/guards.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "platform/sel_store.h"
#include "power/power_manager.h"
#include "sel/sel_internal.h"

namespace {

constexpr uint8_t kFirstOEMTimestampedType = 0xE0;
// The state bits that shape an add: erase, full, logging disabled, last slot, unavailable.
constexpr uint8_t kAddStateMask = 0x9D;
constexpr uint8_t kAddStateMaskSystemInterface = 0x95;
constexpr uint8_t kLoggingDisabledButCleared = 0x03;  // event data 1 of "log area reset/cleared"
constexpr uint8_t kMEGeneratorAddress = 0x2C;
constexpr uint8_t kGeneratorLunMask = 0x03;
constexpr uint8_t kEventTypeMask = 0x7F;
constexpr uint8_t kSensorSpecificType = 0x6F;
constexpr const char* kKeyServerState = "watchdog_server_state_event";
constexpr const char* kKeyResetFlag = "watchdog_sys_reset_flag";
constexpr const char* kTextSemaphore = "Something worng about Semaphore,including create/get/set Semaphore\n";

bool IsCircular() { return GetSELMode() == kSELModeCircular; }

struct AddContext {
  uint8_t source;
  uint8_t state;  // S
  bool circular;
  bool fullnessLogging;
  bool initialFullness;
};

// The completion code of an add; it does not decide whether the record is stored.
uint8_t AddResult(const AddContext& c, SELRecord& record) {
  const uint8_t flags = G_sSELProperties.flags.load();
  const bool fullRecord = IsSELFullnessEventRecord(record);
  const bool lastSlot = (flags & kSELFlagLastSlot) != 0;
  if ((flags & kSELFlagUnavailable) != 0) return kCcUnspecified;
  if ((flags & kSELFlagLoggingDisabled) != 0 && c.source != kEventSourceSystemInterface &&
      !(record.u8SensorType == kSensorTypeEventLoggingDisabled && record.au8EventData[0] == kLoggingDisabledButCleared))
    return kCcDestinationUnavailable;
  if ((flags & kSELFlagEraseInProgress) != 0) return kCcSELEraseInProgress;
  if (c.circular && c.fullnessLogging && lastSlot) {
    if (!c.initialFullness) return fullRecord ? kCcOk : kCcDestinationUnavailable;
    return fullRecord ? kCcDestinationUnavailable : kCcOk;
  }
  if (c.circular && c.fullnessLogging) return kCcOk;
  if (c.circular) return fullRecord ? kCcDestinationUnavailable : kCcOk;
  if ((flags & kSELFlagFull) != 0) {
    SetSELRecordID(record, G_sSELProperties.capacity);
    return kCcOutOfSpace;
  }
  if (lastSlot) return fullRecord ? kCcOk : kCcOutOfSpace;
  return kCcOk;
}

bool LinearAllows(uint8_t s, const SELRecord& record) {
  if (s == 0) return true;
  if ((s & kSELFlagLoggingDisabled) != 0) return record.u8SensorType == kSensorTypeEventLoggingDisabled;
  if ((s & kSELFlagLastSlot) != 0) return IsSELFullnessEventRecord(record);
  return false;
}

// Whether the record is stored (IsSELAllowed).
bool IsSELAllowed(const AddContext& c, const SELRecord& record) {
  const uint8_t s = c.state;
  const bool fullRecord = IsSELFullnessEventRecord(record);
  if (!c.circular) return LinearAllows(s, record);
  if (c.fullnessLogging && !c.initialFullness) return (s == 0 && fullRecord) ? false : LinearAllows(s, record);
  if (fullRecord) return false;
  if (s == 0) return true;
  if ((s & kSELFlagLoggingDisabled) != 0 && record.u8SensorType == kSensorTypeEventLoggingDisabled) return true;
  return (s & (kSELFlagFull | kSELFlagLastSlot)) != 0;
}

// Records that tell the host's state, and the value "watchdog_server_state_event" takes for each.
enum class Direction : uint8_t { kAny, kAsserted, kDeasserted };
enum class HostPower : uint8_t { kAny, kOn };
struct ServerStateRow {
  uint8_t sensorType;
  uint8_t offset;  // event data 1 AND 0Fh
  Direction direction;
  int16_t exactAttr;        // -1: any; else byte 12 must equal it
  int16_t exactData1;       // -1: any
  int16_t data2;            // -1: any
  bool sensorSpecificOnly;  // byte 12 AND 7Fh = 6Fh
  HostPower power;
  uint32_t value;
};
constexpr ServerStateRow kServerStateRows[] = {
    {0x09, 0, Direction::kDeasserted, -1, -1, -1, false, HostPower::kAny, 0},
    {0x09, 0, Direction::kAsserted, -1, -1, -1, false, HostPower::kAny, 4},
    {0x09, 1, Direction::kAsserted, kSensorSpecificType, 0x01, -1, false, HostPower::kAny, 11},
    {0x22, 3, Direction::kAsserted, -1, -1, -1, false, HostPower::kAny, 8},
    {0x22, 3, Direction::kDeasserted, -1, -1, -1, false, HostPower::kAny, 0},
    {0x0F, 0, Direction::kAny, -1, -1, -1, true, HostPower::kAny, 3},
    {0x0F, 2, Direction::kAny, -1, -1, 0x00, true, HostPower::kOn, 1},
    {0x0F, 2, Direction::kAny, -1, -1, 0x13, true, HostPower::kOn, 2},
    {0x0F, 2, Direction::kAny, -1, -1, 0x05, true, HostPower::kOn, 9},
};
constexpr uint32_t kServerStatePowerOff = 4;
constexpr uint32_t kServerStateBootStarted = 1;
constexpr uint8_t kRebootData3 = 0x01;

bool Matches(const ServerStateRow& row, const SELRecord& r) {
  const bool deasserted = (r.u8EventAttr & kEventDirectionDeassertion) != 0;
  if (r.u8SensorType != row.sensorType || (r.au8EventData[0] & kOffsetMask) != row.offset) return false;
  if (row.direction == Direction::kAsserted && deasserted) return false;
  if (row.direction == Direction::kDeasserted && !deasserted) return false;
  if (row.exactAttr >= 0 && r.u8EventAttr != row.exactAttr) return false;
  if (row.exactData1 >= 0 && r.au8EventData[0] != row.exactData1) return false;
  if (row.data2 >= 0 && r.au8EventData[1] != row.data2) return false;
  if (row.sensorSpecificOnly && (r.u8EventAttr & kEventTypeMask) != kSensorSpecificType) return false;
  return row.power != HostPower::kOn || GetSystemPowerStatus() == 1;
}

void TrackServerState(const SELRecord& r) {
  if (r.u8SensorType == 0x22) {
    std::printf(
        "SensorType = 0x22 , psEntry->u8EventAttr =0x%x, psEntry->au8EventData[0]=0x%x,"
        "psEntry->au8EventData[1]=0x%x\n",
        r.u8EventAttr, r.au8EventData[0], r.au8EventData[1]);
  }
  for (const ServerStateRow& row : kServerStateRows) {
    if (!Matches(row, r)) continue;
    yvo_config_set_int(kKeyServerState, row.value, 0);
    if (row.sensorType == 0x09 && row.value == kServerStatePowerOff) yvo_config_set_bool(kKeyResetFlag, 0, 1);
    if (row.sensorType == 0x0F && row.value == kServerStateBootStarted && r.au8EventData[2] == kRebootData3)
      PwrMgrIncRebootCount();
    return;
  }
}

void MarkFullnessCounted(const AddContext& c, const SELRecord& record) {
  if ((c.state & kSELFlagLastSlot) != 0 && IsSELFullnessEventRecord(record) && !c.initialFullness)
    SetSELInitialFullnessOccurred(true);
}

void CallOldestHook(const AddContext& c) {
  if (!c.circular || (c.state & kSELFlagFull) == 0) return;
  const uint16_t first = SELMgrGetFirstIndex();
  uint16_t next = kSELNoIndex;
  SELRecord oldest{};
  std::array<uint8_t, kSELRecordSize> bytes{};
  if (first == kSELNoIndex || qorv_sel_get_entry(first, &next, bytes.data()) != 0) return;
  std::memcpy(&oldest, bytes.data(), sizeof oldest);
  SELHookRecordWord word{&oldest};
  SELCallHook(kSELHookOldestDropped, &word);
}

void UpdateFullnessBits() {
  const SELProperties& p = G_sSELProperties;
  if (static_cast<uint32_t>(p.entryCount) + 1 == p.capacity) SELSetFlags(kSELFlagLastSlot);
  if (p.entryCount >= p.capacity || p.freeBytes < kSELRecordSize) SELSetFlags(kSELFlagFull);
}

uint8_t AddSELEntryImp(uint8_t source, SELRecord& record) {
  SetSELRecordID(record, 0);
  UpdateFullnessBits();
  const uint8_t flags = G_sSELProperties.flags.load();
  const bool systemInterfaceWhileDisabled =
      (flags & kSELFlagLoggingDisabled) != 0 && source == kEventSourceSystemInterface;
  const bool circular = IsCircular();
  const AddContext c{
      source,
      static_cast<uint8_t>(flags & (systemInterfaceWhileDisabled ? kAddStateMaskSystemInterface : kAddStateMask)),
      circular, circular && IsEnabledSELFullnessLogging(), HasSELInitialFullnessOccurred()};
  TrackServerState(record);
  const uint8_t result = AddResult(c, record);
  // An erase or an unusable SEL stores nothing, whatever the mode would allow.
  bool store = result != kCcSELEraseInProgress && result != kCcUnspecified && IsSELAllowed(c, record);
  uint16_t recordId = 0;
  if (store) {
    recordId = SELMgrGetNewRecordID();
    SELClearFlags(kSELFlagReservationValid);
    SetSELRecordID(record, recordId);
  }
  CallOldestHook(c);
  SELHookBeforeStoreArgs before{&record, c.state};
  SELCallHook(kSELHookBeforeStore, &before);
  if (source == kEventSourceChannel && record.au8GeneratorID[0] == kMEGeneratorAddress &&
      (record.au8GeneratorID[1] & kGeneratorLunMask) == 0) {
    LOG_TRACE(kLogBoth, kLogInfo, "Ignore ME SEL\n");
    return kCcUnspecified;
  }
  if (!store) {
    MarkFullnessCounted(c, record);
    // A record that is not kept must not be answered as kept: the receiver then buffers it.
    return result == kCcOk ? kCcOutOfSpace : result;
  }
  std::array<uint8_t, kSELRecordSize> bytes{};
  std::memcpy(bytes.data(), &record, bytes.size());
  const uint32_t stored = qorv_sel_add_entry(bytes.data(), recordId);
  if (stored == kSELStoreAddFailed) {
    LOG_TRACE(kLogBoth, kLogInfo, "qorv_sel_add_entry fail err:%x\n", stored);
    return kCcUnspecified;
  }
  if ((c.state & kSELFlagLastSlot) != 0) {
    MarkFullnessCounted(c, record);
    SELClearFlags(kSELFlagLastSlot);
  }
  SELGetHeader();
  SELHookStoredArgs after{&record, static_cast<uint16_t>(G_sSELProperties.capacity - G_sSELProperties.entryCount),
                          result};
  SELCallHook(kSELHookStored, &after);
  return result;
}

}  // namespace

uint8_t AddSELEntry(uint8_t source, SELRecord* record) {
  if (record == nullptr) return kCcUnspecified;
  const LxWaitOption wait = hal_is_iana(kHalPlatformIdentitySelector) != 0 ? kSELWaitAddIdentityPlatform : kSELWaitAdd;
  const SemaphoreGuard lock(G_sSELSemaphore, wait);
  if (!lock) {
    LOG_TRACE(kLogBoth, kLogError, "%s", kTextSemaphore);
    return kCcBusy;
  }
  if (record->u8RecordType < kFirstOEMTimestampedType) {
    uint32_t now = 0;
    SysTimerGetTime(&now);
    SetSELTimestamp(*record, now);
  }
  SELHookRecordWord word{record};
  SELCallHook(kSELHookStamped, &word);
  return AddSELEntryImp(source, *record);
}

uint8_t SELAddRecord(uint8_t record[16], uint8_t flag) {
  if (record == nullptr) return kCcUnspecified;
  SELRecord entry{};
  std::memcpy(&entry, record, sizeof entry);
  const uint8_t result = AddSELEntry(flag != 0 ? kEventSourceSystemInterface : kEventSourceBMC, &entry);
  std::memcpy(record, &entry, sizeof entry);
  return result;
}
