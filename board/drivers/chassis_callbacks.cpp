// The board's side of chassis control: what the BMC cannot do itself is asked of the simulated host. It
// supports a diagnostic interrupt (an NMI the host takes while it runs) and a soft shutdown (the host's
// operating system shuts down and powers off a short while later), and switches the host on or cycles it
// when the platform is one that does that itself. The notices around a control and before a hard reset need
// no action here.
#include "drivers/chassis_callbacks.h"

#include "drivers/drivers.h"
#include "ipmistack/chassis.h"
#include "platform/log_service.h"

namespace {

constexpr uint32_t kChassisLogCategory = 0x8000;
constexpr uint32_t kSupported = 1;

uint32_t AnswerSupport(uintptr_t in, uintptr_t out) {
  const auto* feature = reinterpret_cast<const uint8_t*>(in);
  auto* supported = reinterpret_cast<uint32_t*>(out);
  if (feature == nullptr || supported == nullptr) return 1;
  *supported = (*feature == kChassisFeatureDiagInterrupt || *feature == kChassisFeatureSoftShutdown) ? kSupported : 0;
  return 0;
}

uint32_t BoardChassisCallback(uint32_t operation, uintptr_t in, uintptr_t out) {
  switch (operation) {
    case kChassisOpQuerySupport:
      return AnswerSupport(in, out);
    case kChassisOpDiagInterrupt:
      if (!BoardHostTakeNMI()) rz_log(kChassisLogCategory, "diagnostic interrupt to a host that is off\n");
      return 0;
    case kChassisOpSoftShutdown:
      if (!BoardHostRequestSoftShutdown()) rz_log(kChassisLogCategory, "soft shutdown of a host that is off\n");
      return 0;
    case kChassisOpPowerOn:
      BoardHostPowerOn();
      return 0;
    case kChassisOpPowerCycle:
      BoardHostPowerCycle();
      return 0;
    default:
      return 0;
  }
}

uint32_t BoardNMICallback(uint32_t /*value*/) { return BoardHostTakeNMI() ? 0 : 1; }

}  // namespace

uint8_t BoardChassisCallbacksRegister() {
  ChassisRegisterCallbackFunction(BoardChassisCallback);
  ChassisCtrlNMIRegisterCallbackFunction(BoardNMICallback);
  return 0;
}
