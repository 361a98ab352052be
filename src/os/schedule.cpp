// The hand-over from start-up to running: the main thread opens the start gate and becomes the tick loop.
#include "os/thread_record.h"

void _lx_thread_schedule(void) {
  G_u8ThreadLock = 0;
  _lx_SoftTimerEnable();
}
