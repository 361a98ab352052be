// The stop table: what the orderly stop shuts down before the channels go off, in the order that keeps what
// must survive. The configuration time is saved while the NVRAM is still open; once it is closed no record can
// be half-written by the restart. The scanner stops before dispatch so that no reading answers a late request.
#include "ipmistack/dispatch.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/sensor_manager.h"
#include "power/orderly_stop.h"
#include "watchdog/watchdog.h"

namespace {

void SaveConfigTimeRow() { SaveUpdateConfigTime(); }
void DisableDispatchRow() { IPMIMessageDispatchDisable(); }
void StopWatchdogRow() { StopWatchdogTimer(); }

}  // namespace

const SysPrepareStopFunction G_aSysPrepareStopFuncionTable[] = {
    SaveConfigTimeRow, RawNVRAMDisable, SenScnFullStop, DisableDispatchRow, StopWatchdogRow, nullptr,
};
