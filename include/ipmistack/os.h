// The real-time-kernel interface the firmware is written against: threads, a 10 ms tick, timers, queues,
// semaphores, mutexes, event flags and block pools, each behind a one-word handle owned by the caller.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Result of every _lx_ call.
using LxStatus = uint32_t;
inline constexpr LxStatus kLxSuccess = 0;
inline constexpr LxStatus kLxPoolError = 2;
inline constexpr LxStatus kLxPtrError = 3;
inline constexpr LxStatus kLxWaitError = 4;
inline constexpr LxStatus kLxSizeError = 5;
inline constexpr LxStatus kLxGroupError = 6;
inline constexpr LxStatus kLxNoEvents = 7;
inline constexpr LxStatus kLxOptionError = 8;
inline constexpr LxStatus kLxQueueError = 9;
inline constexpr LxStatus kLxQueueEmpty = 10;
inline constexpr LxStatus kLxQueueFull = 11;
inline constexpr LxStatus kLxSemaphoreError = 12;
inline constexpr LxStatus kLxNoInstance = 13;
inline constexpr LxStatus kLxThreadError = 14;
inline constexpr LxStatus kLxPriorityError = 15;
inline constexpr LxStatus kLxStartError = 16;
inline constexpr LxStatus kLxDeleteError = 17;
inline constexpr LxStatus kLxCallerError = 19;
inline constexpr LxStatus kLxTimerError = 21;
inline constexpr LxStatus kLxTickError = 22;
inline constexpr LxStatus kLxActivateError = 23;
inline constexpr LxStatus kLxThresholdError = 24;
inline constexpr LxStatus kLxMutexError = 28;
inline constexpr LxStatus kLxNotAvailable = 29;
inline constexpr LxStatus kLxNotOwned = 30;
inline constexpr LxStatus kLxInheritError = 31;

// A wait: 0 do not wait, kLxWaitForever, otherwise at most that many 10 ms ticks.
using LxWaitOption = uint32_t;
inline constexpr LxWaitOption kLxNoWait = 0;
inline constexpr LxWaitOption kLxWaitForever = 0xFFFFFFFFu;
inline constexpr uint32_t kLxTicksPerSecond = 100;

// Handles: one word each, in which the layer stores the address of the object record it allocates.
struct LxThreadRecord;
struct LxTimerRecord;
struct LxQueueRecord;
struct LxSemaphoreRecord;
struct LxMutexRecord;
struct LxEventFlagsRecord;
struct LxBlockPoolRecord;
using LxThread = LxThreadRecord*;
using LxTimer = LxTimerRecord*;
using LxQueue = LxQueueRecord*;
using LxSemaphore = LxSemaphoreRecord*;
using LxMutex = LxMutexRecord*;
using LxEventFlags = LxEventFlagsRecord*;
using LxBlockPool = LxBlockPoolRecord*;

using LxThreadEntry = void (*)(uintptr_t input);
using LxTimerExpiry = void (*)(uintptr_t input);
using LxThreadInfoCallback = void (*)(long processId, int kind, const void* pointer);

// Thread auto-start values.
inline constexpr uint16_t kLxStartSuspended = 0;
inline constexpr uint16_t kLxStartAtGate = 1;
inline constexpr uint16_t kLxStartAtOnce = 2;

// Thread states.
inline constexpr uint16_t kLxThreadReady = 0;
inline constexpr uint16_t kLxThreadTerminated = 2;
inline constexpr uint16_t kLxThreadSuspended = 3;

// Event-flag options.
inline constexpr uint32_t kLxOr = 0;
inline constexpr uint32_t kLxOrClear = 1;
inline constexpr uint32_t kLxAnd = 2;
inline constexpr uint32_t kLxAndClear = 3;

// Queue send priorities: a front send overtakes every normal one.
inline constexpr uint32_t kLxQueuePriorityNormal = 10;
inline constexpr uint32_t kLxQueuePriorityFront = 100;

// Start-up state word: F0F0F0F0h while initializing, 0 once tx_application_define has returned.
inline constexpr uint32_t kLxSystemStateInitializing = 0xF0F0F0F0u;
inline constexpr uint32_t kLxSystemStateSkipInit = 0xF0F0F0F1u;

// Threads.
IPMI_API LxStatus _lx_ThreadCreate(LxThread* thread, const char* name, LxThreadEntry entry, uintptr_t input,
                                   void* stackStart, uint32_t stackSize, uint16_t priority,
                                   uint16_t preemptThreshold, uint32_t timeSlice, uint16_t autoStart);
IPMI_API LxThread* _lx_ThreadIdentify(void);
IPMI_API LxStatus _lx_ThreadSuspend(LxThread* thread);
IPMI_API LxStatus _lx_ThreadResume(LxThread* thread);
IPMI_API LxStatus _lx_ThreadWaitAbort(LxThread* thread);
IPMI_API LxStatus _lx_ThreadResetSemaphore(LxThread* thread);
IPMI_API LxStatus _lx_ThreadSleep(uint32_t ticks);
IPMI_API LxStatus _lx_ThreadRelinquish(void);
IPMI_API LxStatus _lx_ThreadPriorityChange(LxThread* thread, uint32_t newPriority, uint16_t* oldPriority);
IPMI_API LxStatus _lx_ThreadPreemptionChange(LxThread* thread, uint32_t newThreshold, uint16_t* oldThreshold);
IPMI_API LxStatus _lx_ThreadTerminate(LxThread* thread);
IPMI_API LxStatus _lx_ThreadDelete(LxThread* thread);
IPMI_API LxStatus _lx_ThreadInfoGet(LxThread* thread, char** name, uint16_t* state, uint32_t* runCount,
                                    uint16_t* priority, uint16_t* threshold, uint32_t* timeSlice, LxThread** next,
                                    LxThread** nextSuspended);
IPMI_API void set_thread_info_cb(LxThreadInfoCallback callback);

// Tick, time and timers.
IPMI_API void _lx_Sleep_1msUnit(uint32_t ms);
IPMI_API LxStatus _lx_TimerCreate(LxTimer* timer, const char* name, LxTimerExpiry expiry, uintptr_t input,
                                  uint32_t initialTicks, uint32_t rescheduleTicks, uint16_t autoActivate);
IPMI_API LxStatus _lx_TimerActivate(LxTimer* timer);
IPMI_API LxStatus _lx_TimerDeactivate(LxTimer* timer);
IPMI_API LxStatus _lx_TimerChange(LxTimer* timer, uint32_t initialTicks, uint32_t rescheduleTicks);
IPMI_API LxStatus _lx_TimerDelete(LxTimer* timer);
IPMI_API LxStatus _lx_TimerInfoGet(LxTimer* timer, char** name, uint16_t* active, uint32_t* remaining,
                                   uint32_t* reschedule, LxTimer** next);
IPMI_API uint32_t _lx_TimeGet(void);
IPMI_API int _lx_TimeSet(uint32_t ticks);

// Semaphores.
IPMI_API LxStatus _lx_SemaphoreCreate(LxSemaphore* semaphore, const char* name, uint32_t initialCount);
IPMI_API LxStatus _lx_SemaphoreGet(LxSemaphore* semaphore, LxWaitOption wait);
IPMI_API LxStatus _lx_SemaphorePut(LxSemaphore* semaphore);

// Mutexes.
IPMI_API LxStatus _lx_MutexCreate(LxMutex* mutex, const char* name, uint32_t inherit);
IPMI_API LxStatus _lx_MutexGet(LxMutex* mutex, LxWaitOption wait);
IPMI_API LxStatus _lx_MutexPut(LxMutex* mutex);

// Queues of messageWords-word messages.
IPMI_API LxStatus _lx_QueueCreate(LxQueue* queue, const char* name, uint32_t messageWords, void* queueStart,
                                  uint32_t queueBytes);
IPMI_API LxStatus _lx_QueueSend(LxQueue* queue, void* message, LxWaitOption wait);
IPMI_API LxStatus _lx_QueueFrontSend(LxQueue* queue, void* message, LxWaitOption wait);
IPMI_API LxStatus LP_QueueSend(LxQueue* queue, void* message, LxWaitOption wait, uint32_t priority);
IPMI_API LxStatus _lx_QueueReceive(LxQueue* queue, void* destination, LxWaitOption wait);
IPMI_API LxStatus _lx_QueueFlush(LxQueue* queue);

// Event flags.
IPMI_API LxStatus _lx_EventFlagsCreate(LxEventFlags* group, const char* name);
IPMI_API LxStatus _lx_EventFlagsGet(LxEventFlags* group, uint32_t requested, uint32_t option, uint32_t* actual,
                                    LxWaitOption wait);
IPMI_API LxStatus _lx_EventFlagsSet(LxEventFlags* group, uint32_t flags, uint32_t option);
IPMI_API LxStatus _lx_EventFlagsInfoGet(LxEventFlags* group, char** name, uint32_t* flags, LxThread** firstWaiter,
                                        uint32_t* waiterCount, LxEventFlags** next);

// Block pools.
IPMI_API LxStatus _lx_BlockPoolCreate(LxBlockPool* pool, const char* name, uint32_t blockSize, void* poolStart,
                                      uint32_t poolSize);
IPMI_API LxStatus _lx_BlockAllocate(LxBlockPool* pool, void** block, LxWaitOption wait);
IPMI_API LxStatus _lx_BlockRelease(void* block);
