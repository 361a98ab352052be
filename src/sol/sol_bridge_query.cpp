// What the bridge asks of SOL before it sends a message to a serial channel: whether SOL holds the line.
// A file of its own, so that the bridge's unit test can stand in for it without the rest of the module.
#include "dispatch/bridge_queries.h"
#include "ipmistack/command.h"
#include "os/guards.h"
#include "sol/sol.h"

uint32_t IsInSOLAPI(uint8_t identifier, uint32_t* active) {
  *active = 0;
  const SemaphoreGuard lock(G_txSOLSemaphore, kSOLShortWaitTicks);
  if (!lock) return kCcBusy;
  *active = IsInSOL(identifier);
  return kCcOk;
}
