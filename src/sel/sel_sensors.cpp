// The three sensors of the SEL kept inside the BMC, read by the sensor manager: System Event, Event Logging
// Disabled and the SEL's fill rate. A reading is {flags (bit 5: unavailable), reading, state bits 0-7}.
#include "pef/pef.h"
#include "platform/device_table.h"
#include "sel/sel_internal.h"

namespace {

constexpr uint32_t kReadingBytes = 3;
constexpr uint8_t kReadingUnavailable = 0x20;
constexpr uint8_t kStatePEFAction = 0x10;
constexpr uint8_t kStateSELFull = 0x10;
constexpr uint8_t kStateSELAlmostFull = 0x20;
constexpr uint8_t kStateAllLoggingDisabled = 0x08;
constexpr uint8_t kAlmostFullPercent = 75;
constexpr uint32_t kReadBusy = 2;
constexpr uint32_t kReadNoSEL = 0xFF;

void Zero(uint8_t* reading) {
  for (uint32_t i = 0; i < kReadingBytes; ++i) reading[i] = 0;
}

// "SEL" is taken only once the load has ended; until then the header read at start is all there is.
class LoadAwareLock {
 public:
  LoadAwareLock()
      : taken_(G_u32SELLoadDone.load() != 0),
        status_(taken_ ? _lx_SemaphoreGet(&G_sSELSemaphore, kSELWaitShort) : kLxSuccess) {}
  ~LoadAwareLock() {
    if (taken_ && status_ == kLxSuccess) _lx_SemaphorePut(&G_sSELSemaphore);
  }
  LoadAwareLock(const LoadAwareLock&) = delete;
  LoadAwareLock& operator=(const LoadAwareLock&) = delete;
  bool Held() const { return status_ == kLxSuccess; }

 private:
  const bool taken_;
  const LxStatus status_;
};

// Nothing to set up: each reading is taken from the front end's state when it is asked for.
uint32_t SystemEventInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry* /*entry*/) { return 0; }
uint32_t EventLoggingDisabledInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry* /*entry*/) { return 0; }
uint32_t SELEntryRateInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry* /*entry*/) { return 0; }

// PEF Action: PEF has acted since the last read, while it logs its actions. The read takes the mark away.
uint32_t SystemEventRead(uint16_t, uint16_t, uint32_t, uint16_t /*selector*/, uint32_t /*p2*/, uint8_t* reading) {
  Zero(reading);
  if (IsPEFLogEnable() == kPEFYes && IsPEFNoAction() == kPEFNo) {
    reading[2] |= kStatePEFAction;
    ClearPEFAction();
  }
  return 0;
}

uint32_t EventLoggingDisabledRead(uint16_t, uint16_t, uint32_t, uint16_t /*selector*/, uint32_t /*p2*/,
                                  uint8_t* reading) {
  Zero(reading);
  const LoadAwareLock lock;
  const SELProperties& p = G_sSELProperties;
  if (p.sizeBytes < kSELRecordSize || !lock.Held()) {
    reading[0] |= kReadingUnavailable;
    return 0;
  }
  uint8_t state = 0;
  if (static_cast<uint32_t>(p.entryCount) + 1 >= p.capacity) state |= kStateSELFull;
  if (GetSELRate() >= kAlmostFullPercent) state |= kStateSELAlmostFull;
  if (SELFlag(kSELFlagLoggingDisabled)) state |= kStateAllLoggingDisabled;
  reading[2] = state;
  return 0;
}

uint32_t SELEntryRateRead(uint16_t, uint16_t, uint32_t, uint16_t /*selector*/, uint32_t /*p2*/, uint8_t* reading) {
  const LoadAwareLock lock;
  if (!lock.Held()) return kReadBusy;
  if (G_sSELProperties.sizeBytes < kSELRecordSize) return kReadNoSEL;
  reading[0] = 0;
  reading[1] = GetSELRate();
  return 0;
}

}  // namespace

const OnChipSensorAPI G_sONCHIP_SystemEvent_IOSAPI = {SystemEventInit, SystemEventRead};
const OnChipSensorAPI G_sONCHIP_EventLogDisabled_IOSAPI = {EventLoggingDisabledInit, EventLoggingDisabledRead};
const OnChipSensorAPI G_sONCHIP_SELRate_IOSAPI = {SELEntryRateInit, SELEntryRateRead};
