// Bringing up the OS layer once for a test program.
#include "support/os_layer.h"

#include <thread>

#include "ipmistack/os.h"

void StartOsLayerWithTicks() {
  RTOS_LogInit();
  _lx_ThreadInitialize();
  _lx_TimerInitialize();
  std::thread([] { _lx_thread_schedule(); }).detach();
}
