// The real-time-kernel interface the firmware is written against: threads, a 10 ms tick, timers, queues,
// semaphores, mutexes, event flags and block pools, each behind a one-word handle owned by the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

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
struct LxBytePoolRecord;
using LxThread = LxThreadRecord*;
using LxTimer = LxTimerRecord*;
using LxQueue = LxQueueRecord*;
using LxSemaphore = LxSemaphoreRecord*;
using LxMutex = LxMutexRecord*;
using LxEventFlags = LxEventFlagsRecord*;
using LxBlockPool = LxBlockPoolRecord*;
using LxBytePool = LxBytePoolRecord*;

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

// Start-up of the layer, on the main thread: the hardware hook, threads, the timer thread, then the
// initializers of the other objects. The tick loop (_lx_thread_schedule) opens the start gate.
IPMI_API void _lx_initialize_high_level(void);
IPMI_API void _lx_HighLevHardWareInitial(void);
IPMI_API void _lx_ThreadInitialize(void);
IPMI_API void _lx_TimerInitialize(void);
IPMI_API void _lx_TimeInitialize(void);
IPMI_API void _lx_SemaphoreInitialize(void);
IPMI_API void _lx_QueueInitialize(void);
IPMI_API void _lx_EventFlagsInitialize(void);
IPMI_API void _lx_BlockPoolInitialize(void);
IPMI_API void _lx_BytePoolInitialize(void);
IPMI_API void _lx_MutexInitialize(void);
IPMI_API __attribute__((noreturn)) void _lx_thread_schedule(void);

// The RTOS log unit: the thread list file and the three stream handles (standard output).
inline constexpr const char* kLxThreadListFile = "/tmp/rovedu_pid.lst";
inline constexpr uint32_t kLxLogLineBytes = 1024;
extern "C" {
extern __attribute__((visibility("default"))) FILE* hCM_Error;
extern __attribute__((visibility("default"))) FILE* hCM_Warning;
extern __attribute__((visibility("default"))) FILE* hCM_LogFile;
}
IPMI_API void RTOS_LogInit(void);
IPMI_API void InitLogFile(const char* path);
IPMI_API void SaveLogFile(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Threads.
IPMI_API void ThreadSignalServiceRoutine(int signal);
IPMI_API LxStatus _lx_ThreadCreate(LxThread* thread, const char* name, LxThreadEntry entry, uintptr_t input,
                                   void* stackStart, uint32_t stackSize, uint16_t priority, uint16_t preemptThreshold,
                                   uint32_t timeSlice, uint16_t autoStart);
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
IPMI_API __attribute__((noreturn)) void _lx_SoftTimerEnable(void);
IPMI_API __attribute__((noreturn)) void _lx_TimerISR(uintptr_t input);
IPMI_API void _lx_Sleep_1msUnit(uint32_t ms);
// What _lx_TimeCompare answers about the monotonic time it is given.
inline constexpr uint32_t kLxTimeAhead = 1;
inline constexpr uint32_t kLxTimeBehind = 0;
// kLxTimeAhead with the time still to go in remainder when the monotonic time sec.nsec lies ahead;
// kLxTimeBehind with the whole ticks it lies behind in lateTicks otherwise.
IPMI_API uint32_t _lx_TimeCompare(uint32_t sec, uint32_t nsec, struct timespec* remainder, uint32_t* lateTicks);
IPMI_API void _lx_TimerTunerStart(void);
IPMI_API uint32_t _lx_TickAdjust(void);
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
IPMI_API LxStatus _lx_SemaphoreDelete(LxSemaphore* semaphore);
IPMI_API LxStatus _lx_SemaphoreInfoGet(LxSemaphore* semaphore, char** name, uint32_t* count, LxThread** firstSuspended,
                                       uint32_t* suspendedCount, LxSemaphore** next);
IPMI_API LxStatus _lx_SemaphorePrioritize(LxSemaphore* semaphore);

// Mutexes.
IPMI_API LxStatus _lx_MutexCreate(LxMutex* mutex, const char* name, uint32_t inherit);
IPMI_API LxStatus _lx_MutexGet(LxMutex* mutex, LxWaitOption wait);
IPMI_API LxStatus _lx_MutexPut(LxMutex* mutex);
IPMI_API LxStatus _lx_MutexDelete(LxMutex* mutex);
IPMI_API LxStatus _lx_MutexInfoGet(LxMutex* mutex, char** name, uint32_t* count, LxThread** owner,
                                   LxThread** firstSuspended, uint32_t* suspendedCount, LxMutex** next);
IPMI_API LxStatus _lx_MutexPrioritize(LxMutex* mutex);

// Queues of messageWords-word messages.
IPMI_API LxStatus _lx_QueueCreate(LxQueue* queue, const char* name, uint32_t messageWords, void* queueStart,
                                  uint32_t queueBytes);
IPMI_API LxStatus _lx_QueueSend(LxQueue* queue, void* message, LxWaitOption wait);
IPMI_API LxStatus _lx_QueueFrontSend(LxQueue* queue, void* message, LxWaitOption wait);
IPMI_API LxStatus LP_QueueSend(LxQueue* queue, void* message, LxWaitOption wait, uint32_t priority);
IPMI_API LxStatus _lx_QueueReceive(LxQueue* queue, void* destination, LxWaitOption wait);
IPMI_API LxStatus _lx_QueueFlush(LxQueue* queue);
IPMI_API LxStatus _lx_QueueDelete(LxQueue* queue);
IPMI_API LxStatus _lx_QueueInfoGet(LxQueue* queue, char** name, uint32_t* enqueued, uint32_t* availableStorage,
                                   LxThread** firstSuspended, uint32_t* suspendedCount, LxQueue** next);
IPMI_API LxStatus _lx_QueuePrioritize(LxQueue* queue);

// Event flags.
IPMI_API LxStatus _lx_EventFlagsCreate(LxEventFlags* group, const char* name);
IPMI_API LxStatus _lx_EventFlagsGet(LxEventFlags* group, uint32_t requested, uint32_t option, uint32_t* actual,
                                    LxWaitOption wait);
IPMI_API LxStatus _lx_EventFlagsSet(LxEventFlags* group, uint32_t flags, uint32_t option);
IPMI_API LxStatus _lx_EventFlagsInfoGet(LxEventFlags* group, char** name, uint32_t* flags, LxThread** firstWaiter,
                                        uint32_t* waiterCount, LxEventFlags** next);
IPMI_API LxStatus _lx_EventFlagsDelete(LxEventFlags* group);
// 1 when the flags in current meet the request under option (kLxOr ... kLxAndClear), else 0.
IPMI_API uint32_t EventFlagCmp(uint32_t current, uint32_t requested, uint32_t option);

// Block pools.
IPMI_API LxStatus _lx_BlockPoolCreate(LxBlockPool* pool, const char* name, uint32_t blockSize, void* poolStart,
                                      uint32_t poolSize);
IPMI_API LxStatus _lx_BlockAllocate(LxBlockPool* pool, void** block, LxWaitOption wait);
IPMI_API LxStatus _lx_BlockRelease(void* block);
IPMI_API LxStatus _lx_BlockPoolDelete(LxBlockPool* pool);
IPMI_API LxStatus _lx_BlockPoolInfoGet(LxBlockPool* pool, char** name, uint32_t* available, uint32_t* total,
                                       LxThread** firstSuspended, uint32_t* suspendedCount, LxBlockPool** next);
IPMI_API LxStatus _lx_BlockPoolPrioritize(LxBlockPool* pool);

// Byte pools exist in the interface only: every call succeeds and an allocation gives no memory.
IPMI_API LxStatus _lx_BytePoolCreate(LxBytePool* pool, const char* name, void* poolStart, uint32_t poolSize);
IPMI_API LxStatus _lx_ByteAllocate(LxBytePool* pool, void** memory, uint32_t size, LxWaitOption wait);
IPMI_API LxStatus _lx_ByteRelease(void* memory);
IPMI_API LxStatus _lx_BytePoolDelete(LxBytePool* pool);
IPMI_API LxStatus _lx_BytePoolInfoGet(LxBytePool* pool, char** name, uint32_t* available, uint32_t* fragments,
                                      LxThread** firstSuspended, uint32_t* suspendedCount, LxBytePool** next);
IPMI_API LxStatus _lx_BytePoolPrioritize(LxBytePool* pool);
