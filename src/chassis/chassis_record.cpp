// The persistent chassis record: capabilities, the device addresses Get Chassis Capabilities reports, the
// power-cycle interval and the copy of boot-flags data byte 2. Every change rewrites it whole.
#include <mutex>

#include "chassis/chassis_internal.h"
#include "core/services.h"
#include "ipmistack/chassis.h"
#include "ipmistack/storage.h"

uint8_t G_u8PSChassisID = kPSInvalidId;

namespace {

// Commands change the record on the dispatcher's thread while the start may still be loading it.
std::mutex& RecordLock() {
  static std::mutex lock;
  return lock;
}
ChassisRecord S_sChassisData{};

ChassisRecord Defaults() {
  const uint8_t self = GetControllerAddress();
  return {.capabilities = 0,
          .fruDeviceAddress = self,
          .sdrDeviceAddress = self,
          .selDeviceAddress = self,
          .smDeviceAddress = self,
          .bridgeDeviceAddress = self,
          .powerCycleInterval = kDefaultPowerCycleInterval,
          .bootFlagsData2 = 0};
}

PSResult WriteLocked() { return PSMgrUpdate(G_u8PSChassisID, &S_sChassisData, sizeof S_sChassisData); }

}  // namespace

uint8_t RegisterChassisPSID(void) {
  G_u8PSChassisID = RegisterPSTableIndex(sizeof(ChassisRecord));
  return G_u8PSChassisID;
}

ChassisRecord ChassisRecordGet() {
  const std::lock_guard lock(RecordLock());
  return S_sChassisData;
}

PSResult ChassisRecordUpdate(void (*change)(ChassisRecord&, const void*), const void* context) {
  const std::lock_guard lock(RecordLock());
  const ChassisRecord before = S_sChassisData;
  change(S_sChassisData, context);
  const PSResult written = WriteLocked();
  if (written != kPSOk) S_sChassisData = before;
  return written;
}

void ChassisRecordLoad() {
  const std::lock_guard lock(RecordLock());
  ChassisRecord loaded{};
  if (PSMgrLoad(G_u8PSChassisID, &loaded) == kPSOk) {
    S_sChassisData = loaded;
    return;
  }
  S_sChassisData = Defaults();
  WriteLocked();
}

void ChassisRecordSetIntrusionBit(bool present) {
  const std::lock_guard lock(RecordLock());
  if (present) {
    S_sChassisData.capabilities |= kChassisCapabilityIntrusion;
  } else {
    S_sChassisData.capabilities &= static_cast<uint8_t>(~kChassisCapabilityIntrusion);
  }
  WriteLocked();
}
