// Deferred work: general-purpose events (a callback registered once and later raised by its bit, run by the
// high- or low-speed handler task), driver callbacks raised through "CBFUN_EVENT", and the I2C deferred calls
// executed one at a time by "PI2C".
#pragma once

#include <cstdint>

#include "ipmistack/entry.h"
#include "ipmistack/os.h"

// Entry modes: only the low byte counts. Other values keep an entry occupied but never called.
inline constexpr uint32_t kGPEventFree = 0;
inline constexpr uint32_t kGPEventOneShot = 1;
inline constexpr uint32_t kGPEventPersistent = 255;

inline constexpr uint32_t kGPEventGroupHiSpeed = 0;  // any other selector is the low-speed group
inline constexpr uint32_t kGPEventEntries = 32;
inline constexpr int32_t kGPEventRegisterFailed = -1;  // bit 31 is a valid bit: callers test == -1
inline constexpr int32_t kGPEventNoBit = 255;
// What SetGPTaskEvent answers: the group's flags were set, or the set failed.
inline constexpr uint32_t kGPEventSet = 0;
inline constexpr uint32_t kGPEventSetFailed = 1;
// What RegisterCBFun answers: the callback has its row, or the group or the table refused it.
inline constexpr uint32_t kCBFunRegistered = 0;
inline constexpr uint32_t kCBFunNotRegistered = 1;

struct GPEventEntry;
// bit = 1 << index; entry = the group's own table entry; mode = the mode found when the event was handled.
using GPEventCallback = void (*)(uint32_t bit, GPEventEntry* entry, uint32_t mode);
struct GPEventEntry {
  uint32_t mode;
  GPEventCallback callback;
};
static_assert(sizeof(void*) != 4 || sizeof(GPEventEntry) == 8, "an event entry is 8 bytes on the target");

using CBFunCallback = void (*)();
inline constexpr uint32_t kCBFunMaxCallbacks = 32;

extern LxEventFlags G_txGPHiEvent;
extern LxEventFlags G_txGPLoEvent;
extern LxSemaphore G_txGPHiEventSemaphore;
extern LxSemaphore G_txGPLoEventSemaphore;

// The entry's bit, or -1 when the group is full or its semaphore failed.
int32_t RegisterGPEvent(const GPEventEntry* entry, uint32_t group);
// Allowed on the timer thread: it only sets flags. kGPEventSet, or kGPEventSetFailed.
uint32_t SetGPTaskEvent(uint32_t bits, uint32_t group);
// Frees the entry of the lowest set bit: 255 with no bit set, else the semaphore's result.
int32_t CancelGPEvent(uint32_t bit, uint32_t group);
// One pass of a handler task: waits for the group's bits and calls their callbacks; false when none came.
bool GPEventServeOnce(uint32_t group, LxWaitOption wait);

uint32_t RegisterCBFun(CBFunCallback fn, uint32_t* bit, uint16_t* eventId);
// One pass of "CBFunc": false when no bit came within the wait.
bool CBFunServeOnce(LxWaitOption wait);

// One pass of "PI2C": false when no call came within the wait.
bool PI2CServeOnce(LxWaitOption wait);
// Non-zero when calls are queued or a thread waits on the queue (that is, when it is not empty); the OS layer's
// queue information reports nothing, so today this is always 0.
uint32_t IsPI2CQueueEmpty();
