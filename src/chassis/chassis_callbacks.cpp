// The two hooks through which the host does what the BMC cannot do itself: the chassis callback (diagnostic
// interrupt, soft shutdown, notices around controls, power on and cycle on one platform) and the NMI
// callback that PEF and the watchdog use. SMI generation is not offered.
#include <atomic>

#include "chassis/chassis.h"

namespace {

// Set by the host during its start and read from every task afterwards.
std::atomic<ChassisCallbackFunction> S_pChassisCallback{nullptr};
std::atomic<ChassisCtrlNMICallback> S_pChassisCtrlNMICallback{nullptr};

constexpr uint32_t kSupported = 1;

}  // namespace

void ChassisRegisterCallbackFunction(ChassisCallbackFunction fn) { S_pChassisCallback.store(fn); }

void ChassisCtrlNMIRegisterCallbackFunction(ChassisCtrlNMICallback fn) { S_pChassisCtrlNMICallback.store(fn); }

bool ChassisHasCallback() { return S_pChassisCallback.load() != nullptr; }

uint32_t ChassisCallCallback(uint32_t operation, uintptr_t in, uintptr_t out) {
  const ChassisCallbackFunction fn = S_pChassisCallback.load();
  if (fn == nullptr) return kChassisNoCallback;
  fn(operation, in, out);
  return kChassisCallbackCalled;
}

bool ChassisCallbackSupports(uint8_t feature) {
  uint32_t supported = 0;
  if (ChassisCallCallback(kChassisOpQuerySupport, reinterpret_cast<uintptr_t>(&feature),
                          reinterpret_cast<uintptr_t>(&supported)) != kChassisCallbackCalled) {
    return false;
  }
  return supported == kSupported;
}

uint32_t IsChassisCtrlNMISupport() {
  return S_pChassisCtrlNMICallback.load() != nullptr ? kChassisInterruptSupported : kChassisInterruptUnsupported;
}

uint32_t ChassisCtrlGenNMI(uint32_t value) {
  const ChassisCtrlNMICallback fn = S_pChassisCtrlNMICallback.load();
  if (fn == nullptr) return kChassisNoCallback;
  fn(value);
  return kChassisCallbackCalled;
}

uint32_t IsChassisCtrlSMISupport() { return kChassisInterruptUnsupported; }
uint32_t ChassisCtrlGenSMI() { return kChassisNoCallback; }
uint8_t ChassisCtrlNMIInit(void) { return 0; }
uint8_t ChassisCtrlSMIInit(void) { return 0; }
