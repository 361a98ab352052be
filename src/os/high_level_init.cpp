// The high-level start of the layer, on the main thread before the host's application definition: the
// board's hook, the thread pool with the main thread in it, the timer thread, then the other objects.
#include "ipmistack/os.h"

void _lx_initialize_high_level(void) {
  _lx_HighLevHardWareInitial();
  _lx_ThreadInitialize();
  _lx_TimerInitialize();
  _lx_SemaphoreInitialize();
  _lx_QueueInitialize();
  _lx_EventFlagsInitialize();
  _lx_BlockPoolInitialize();
  _lx_BytePoolInitialize();
  _lx_MutexInitialize();
}
