// The managed host's power and its power supply: the host is off at start, changes state when told, and
// draws more input power while it is on.
#include <atomic>
#include <cstring>

#include "drivers/drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kItemInputPower = 2;
constexpr uint16_t kWattsOn = 180;
constexpr uint16_t kWattsOff = 12;

std::atomic<uint8_t> g_state{kPowerOff};

uint32_t PowerInit(uint16_t, uint16_t, uint32_t) { return kOk; }

// The simulated host changes state only when told to, so it never has a change of its own to report.
uint32_t PowerGetInfo(uint16_t, uint16_t, uint32_t, PowerStateCallback) { return kOk; }

uint32_t PowerOn(uint16_t, uint16_t, uint32_t) {
  g_state.store(kPowerOn);
  return kOk;
}

uint32_t PowerOff(uint16_t, uint16_t, uint32_t) {
  g_state.store(kPowerOff);
  return kOk;
}

// A reset of a host that is off does nothing, as on real hardware.
uint32_t PowerReset(uint16_t, uint16_t, uint32_t) { return g_state.load() == kPowerOn ? kOk : kFailed; }

// The off phase of a cycle is the caller's to time; the simulated host comes back at once.
uint32_t PowerCycle(uint16_t, uint16_t, uint32_t, uint32_t) {
  g_state.store(kPowerOn);
  return kOk;
}

uint32_t PowerStatus(uint16_t, uint16_t, uint32_t, uint8_t* state) {
  if (state == nullptr) return kFailed;
  *state = g_state.load();
  return kOk;
}

uint32_t PsuInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t) { return kOk; }

uint32_t PsuRead(uint16_t, uint16_t, uint32_t, PSURequest* request) {
  if (request == nullptr || request->data == nullptr) return kFailed;
  if (request->item != kItemInputPower || request->length < 2) return kFailed;
  const uint16_t watts = g_state.load() == kPowerOn ? kWattsOn : kWattsOff;
  request->data[0] = static_cast<uint8_t>(watts & 0xFF);
  request->data[1] = static_cast<uint8_t>(watts >> 8);
  request->length = 2;
  return kOk;
}

// The simulated supply has nothing to report, configure or command.
uint32_t PsuRefuse(uint16_t, uint16_t, uint32_t, PSURequest*) { return kFailed; }

// The simulated supply never raises an alert.
uint32_t PsuAlertRegister(PSUAlertISR) { return kOk; }

}  // namespace

const PowerDeviceIOAPI G_sBoardPowerIOAPI = {PowerInit,  PowerGetInfo, PowerOn,    PowerOff,
                                             PowerReset, PowerCycle,   PowerStatus};
const PSUDeviceIOAPI G_sBoardPSUIOAPI = {PsuInit, PsuRefuse, PsuRead, PsuRefuse, PsuRefuse, PsuAlertRegister};

uint8_t BoardHostPowerState() { return g_state.load(); }
