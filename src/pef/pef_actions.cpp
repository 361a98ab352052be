// PEF's platform actions as other modules see them: what PEF can do, the OEM hook, the run-time enable, the
// actions taken since they were last read, and the PEF Action record logged in the SEL.
#include "channel/log_texts.h"
#include "chassis/chassis.h"
#include "core/log.h"
#include "core/services.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "sel/sel.h"

std::atomic<uint8_t> G_u8PEFAction{0};

namespace {

std::atomic<PEFHookFunction> G_pPEFHookFunc{nullptr};

constexpr uint8_t kStandardSupport = kPEFActionAlert | kPEFActionPowerOff | kPEFActionReset | kPEFActionPowerCycle;
constexpr uint8_t kSensorTypeSystemEvent = 0x12;
constexpr uint8_t kSystemEventSensorNumber = 0xFE;
constexpr uint8_t kSensorSpecificType = 0x6F;
constexpr uint8_t kPEFActionOffsetData1 = 0xC4;
constexpr uint8_t kUnspecifiedData = 0xFF;

// Highest priority first: one platform action is reported at a time.
constexpr uint8_t kPlatformActionOrder[] = {kPEFActionPowerOff, kPEFActionReset, kPEFActionPowerCycle,
                                            kPEFActionDiagInterrupt};

}  // namespace

void PEFRegisterPEFHookFunction(PEFHookFunction hook) { G_pPEFHookFunc = hook; }
PEFHookFunction PEFGetHook() { return G_pPEFHookFunc.load(); }

uint8_t PEFGetSupportAction() {
  uint8_t mask = kStandardSupport;
  if (PEFGetHook() != nullptr) mask |= kPEFActionOEM;
  if (ChassisCallbackSupports(kChassisFeatureDiagInterrupt)) mask |= kPEFActionDiagInterrupt;
  return mask;
}

// Manufacturing Test On switches PEF off without touching the stored configuration.
void PEFSetEnable(uint32_t on) { G_bPEFEnabled = on != 0; }

uint8_t IsPEFLogEnable() {
  if ((PEFControl() & kPEFControlActionEvents) != 0) return kPEFYes;
  G_u8PEFAction = 0;
  return kPEFNo;
}

uint8_t IsPEFNoAction() { return G_u8PEFAction == 0 ? kPEFYes : kPEFNo; }
void ClearPEFAction() { G_u8PEFAction = 0; }

uint8_t GetPEFAction() {
  const SemaphoreGuard lock(G_sPEFActionSemaphore, kPEFSemaphoreTicks);
  if (!lock) {
    LogTrace(kLogSyslog, kLogError, kPEFLogSource, "GetPEFAction", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextSemaphoreFailure));
    return 0;
  }
  const uint8_t pending = G_u8PEFAction;
  uint8_t taken = pending & kPEFActionOEM;
  for (const uint8_t action : kPlatformActionOrder) {
    if ((pending & action) != 0) {
      taken |= action;
      break;
    }
  }
  taken |= pending & kPEFActionAlert;
  G_u8PEFAction &= static_cast<uint8_t>(~taken);
  return taken;
}

void PEFAddActionSELEntry(uint8_t action) {
  SELRecord record{};
  record.u8RecordType = kSELRecordTypeSystemEvent;
  record.au8GeneratorID[0] = GetControllerAddress();
  record.au8GeneratorID[1] = 0x00;
  record.u8EvMRev = kEvMRevision;
  record.u8SensorType = kSensorTypeSystemEvent;
  record.u8SensorNum = kSystemEventSensorNumber;
  record.u8EventAttr = kSensorSpecificType;
  record.au8EventData[0] = kPEFActionOffsetData1;
  record.au8EventData[1] = action;
  record.au8EventData[2] = kUnspecifiedData;
  AddSELEntry(kEventSourceBMC, &record);
}

bool PEFIsActionRecord(const SELRecord& record) {
  return record.au8GeneratorID[0] == GetControllerAddress() && record.au8GeneratorID[1] == 0x00 &&
         record.u8SensorType == kSensorTypeSystemEvent && record.u8SensorNum == kSystemEventSensorNumber &&
         record.u8EventAttr == kSensorSpecificType && record.au8EventData[0] == kPEFActionOffsetData1;
}

uint8_t BitTurnOn8(uint8_t byte, uint32_t bit) {
  if (bit > 7) return byte;
  return static_cast<uint8_t>(byte | 1u << bit);
}

uint8_t BitTurnOff8(uint8_t byte, uint32_t bit) {
  if (bit > 7) return byte;
  return static_cast<uint8_t>(byte & ~(1u << bit));
}
