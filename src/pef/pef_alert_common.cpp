// The parts of a Platform Event Trap that PEF alerts and Alert Immediate build alike.
#include <cstring>

#include "core/byte_io.h"
#include "core/log.h"
#include "core/system_time.h"
#include "ipmistack/hal.h"
#include "pef/pef.h"
#include "pef/pef_alert_internal.h"
#include "pef/pef_commands.h"

namespace {

constexpr size_t kDeviceIdBlockBytes = 15;
constexpr size_t kDeviceIdManufacturerOffset = 6;
constexpr uint32_t kTicksPerSecond = 100;

uint16_t S_u16PETSequence = 1;

}  // namespace

void PEFAlertLogFailure(const char* function, const char* text) {
  LogTrace(kLogSyslog, kLogError, kPEFLogSource, function, static_cast<int16_t>(__LINE__), LogFormat("%s", text));
}

uint32_t PETTimestamp(const char* function) {
  uint32_t seconds = 0;
  if (SysTimerGetTime(&seconds) != kSysTimeOk || seconds < kPETEpochOffset) {
    PEFAlertLogFailure(function, "Something worng about Timer,including create/get/set Timer\n");
    return 0;
  }
  return seconds - kPETEpochOffset;
}

uint16_t TakePETSequence() {
  const uint16_t sequence = S_u16PETSequence;
  S_u16PETSequence = sequence == 0xFFFF ? 1 : static_cast<uint16_t>(sequence + 1);
  return sequence;
}

void FillPETIdentity(PETStruct& pet) {
  uint8_t block[kDeviceIdBlockBytes] = {};
  RawMgtCtlrGetDevID(block);
  ByteReader in(block, sizeof block);
  in.Skip(kDeviceIdManufacturerOffset);
  const uint32_t manufacturer = in.U24Le();
  pet.manufacturerId = manufacturer;
  pet.systemId = in.U16Le();
}

void FillPETEntity(PETStruct& pet) {
  pet.entity = kPETDefaultEntity;
  pet.entityInstance = kPETDefaultEntityInstance;
  if (pet.sensorNumber == 0) return;
  PETGetEntityInfo(pet.sensorNumber, kPETDefaultEntity, kPETDefaultEntityInstance, &pet.entity, &pet.entityInstance);
}

void WritePETAckKey(const PETStruct& pet, std::span<uint8_t, kPETAckKeyBytes> key) {
  ByteWriter out(key);
  out.U16Le(pet.sequence).U32Le(pet.timestamp).U8(pet.eventSourceType).U8(pet.sensorDevice).U8(pet.sensorNumber);
  out.Bytes(std::span(pet.eventData).first(3));
}

bool RestartAckTimer(LxTimer& timer, uint8_t seconds) {
  const uint32_t ticks = (seconds == 0 ? 1u : seconds) * kTicksPerSecond;
  _lx_TimerDeactivate(&timer);
  return _lx_TimerChange(&timer, ticks, ticks) == kLxSuccess && _lx_TimerActivate(&timer) == kLxSuccess;
}
