// The driver library's callback events: the library hands over one event-flag group, kept for the board's
// drivers to raise its bits when a callback is due (none of them has one yet).
#include <mutex>

#include "platform/hardware_drivers.h"

namespace {

// The one ID this board's driver library gives out: it serves one group.
constexpr uint16_t kDriverEventId = 1;

std::mutex S_DriverEventLock;
LxEventFlags* S_pDriverEventGroup = nullptr;

}  // namespace

int vrelEventHandlerRegister(LxEventFlags* group, uint16_t* eventId) {
  if (group == nullptr || eventId == nullptr) return -1;
  const std::lock_guard<std::mutex> lock(S_DriverEventLock);
  if (S_pDriverEventGroup != nullptr && S_pDriverEventGroup != group) return -1;
  S_pDriverEventGroup = group;
  *eventId = kDriverEventId;
  return 0;
}
