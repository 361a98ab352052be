// System start-up inside the library: module memory, the initialization status that gates the IPMI queues,
// the system's own objects (the IPMI message event and the request and response queues), the project
// resources, and the initialization error reports.
#pragma once

#include <cstdint>

#include "core/slot_queue.h"
#include "ipmistack/entry.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// File numbers and kinds of SystemInitErrorReport.
inline constexpr int32_t kInitFileGPEvents = 0x400003;
inline constexpr int32_t kInitFileProject = 0x400004;
inline constexpr int32_t kInitFileSystem = 0x410001;
inline constexpr int32_t kInitErrorThread = 0;
inline constexpr int32_t kInitErrorSemaphore = 1;
inline constexpr int32_t kInitErrorQueue = 3;
inline constexpr int32_t kInitErrorEventFlags = 5;
inline constexpr int32_t kInitErrorBlockPool = 7;
inline constexpr int32_t kInitErrorMemory = 8;

// SystemInit's own refusal: the memory it was given cannot hold what the modules need.
inline constexpr uint32_t kSystemInitBadMemory = 1;

// The system's objects: requests and responses to bridged requests travel as whole IPMIMsg records.
inline constexpr uint8_t kIPMIMsgQueueSlots = 10;
extern LxEventFlags G_IPMIMessageEvent;
extern SlotQueue G_sIPMIMessageQueue;
extern SlotQueue G_sRespMessageQueue;

// The project's device locks (count 1), taken by the device wrappers.
extern LxSemaphore G_UARTSemephore;
extern LxSemaphore G_LPCSemephore;
extern LxSemaphore G_I2CCh0Semaphore;
extern LxSemaphore G_PI2CCh1Semaphore;

// kSysInitRunning until the post-initialization table has run (until then the IPMI queues refuse messages),
// then kSysInitDone.
inline constexpr uint8_t kSysInitRunning = 1;
inline constexpr uint8_t kSysInitDone = 0;
uint8_t SystemInitIsComplete();

// A zero-filled block of `bytes` that lives until the process ends, or null when memory is exhausted.
void* MemAlloc(uint8_t memoryId, uint32_t bytes);
uintptr_t MemGetOEMMemStartAddress();

void SystemInitErrorReport(int32_t file, int32_t line, int32_t position, int32_t kind);
void SystemInitErrorReport_v2(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The tables SystemInit works through; SystemInit passes the library's and the host's.
struct SystemInitTables {
  const MemorySizeFunction* memorySizes;
  const SysInitFunctionEntry* preInit;
  const SysInitFunctionEntry* postInit;
};
uint32_t SystemInitWith(uintptr_t memoryBase, const SystemInitTables& tables);

// Creates a thread for each of `count` task rows into threads[i]; 0, or 1 at the first failure.
uint8_t TasksCreateFrom(const TaskCreateEntry* rows, uint32_t count, LxThread* threads);
// The task memory needed by `count` task rows.
uint32_t TaskStackBytes(const TaskCreateEntry* rows, uint32_t count);

// Board-support hooks: the reference design has nothing to do in them.
void BoardSupportPackageInit();
void HardwareInit();
void OperatingModeInit();
void SoftwareInit();
void ManualReset();
void JumpToBootBlock();
uint32_t RamCheck();
uint32_t EXRamCheck(uint32_t a, uint32_t b);
// The host's firmware information block and its length.
void ipmiMgtCtlrGetFWInfo(const void** info, uint8_t* length);
// The 15 device-ID bytes whose address the host's table of contents holds at bytes 18-21.
void ipmiMgtCtlrGetDevID(uint8_t out[15]);
