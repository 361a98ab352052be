// The lock under which the controller's own response handlers run, created by a row of the host's start table.
// It lives apart from the bridge's routing so that a host table naming it links without the rest.
#include "core/system_objects.h"
#include "dispatch/bridge_internal.h"
#include "ipmistack/bridge.h"

namespace {

// Where a failed creation is reported.
constexpr int32_t kInitFile = 0x220001;
constexpr int32_t kInitLine = 185;

LxSemaphore G_txResponseSemaphore = nullptr;

}  // namespace

LxSemaphore& ResponseSemaphore() { return G_txResponseSemaphore; }

uint8_t CreateResponseSemaphore() {
  if (_lx_SemaphoreCreate(&G_txResponseSemaphore, "RespSem", 1) == kLxSuccess) return kInitRowOk;
  SystemInitErrorReport(kInitFile, kInitLine, 0, kInitErrorSemaphore);
  return kInitRowFailed;
}
