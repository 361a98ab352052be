// What the OS layer offers the rest of the library beyond the _lx_ calls: who the caller is, and a place in
// the thread pool for threads the layer did not start (framework callbacks, signal waiters), so that they
// may create and wait on the layer's objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ipmistack/os.h"

inline constexpr uint32_t kLxThreadPoolSlots = 50;
// One slot always stays null behind the last used one.
inline constexpr uint32_t kLxThreadPoolLimit = kLxThreadPoolSlots - 1;

// The handle of the timer thread "TimerISR"; expiry functions run on it and may not wait.
extern LxThread* const G_psTimer;

bool LxIsLayerThread();
bool LxOnTimerThread();

// The tick loop and the timer thread keep to one processor. A program started from either would inherit it;
// started through this call (a posix_spawn) it gets the processors the process had when the layer began.
bool LxLeaveTickProcessor();
void LxReturnToTickProcessor();
template <typename Spawn>
int LxSpawnOffTickProcessor(Spawn spawn) {
  const bool left = LxLeaveTickProcessor();
  const int result = spawn();
  if (left) LxReturnToTickProcessor();
  return result;
}
uint32_t LxThreadPoolCount();

// Takes a pool slot for the calling thread, which the layer did not create; SIGUSR1 and SIGUSR2 are blocked
// on it as on every thread of the layer. 14 when the pool is full or the thread or handle is in it already.
LxStatus LxThreadPoolEnterForeign(LxThread* thread, const char* name);
// Gives the slot back (only the thread that entered may leave), restores its signal mask, nulls the handle.
LxStatus LxThreadPoolLeaveForeign(LxThread* thread);

// Copies at most `most` characters of an object's name (none for null) into its zeroed record field, which
// is longer than `most`, so that the field always keeps its terminator.
inline void LxCopyName(char* field, const char* name, size_t most) {
  if (name != nullptr) std::memcpy(field, name, strnlen(name, most));
}
