// System start-up inside the library: module memory, the initialization tables that open the IPMI queues,
// the system's objects (the IPMI message event and the request and response queues), the project resources
// and tasks. What the modules use of it is in core/system_objects.h.
#pragma once

#include <cstdint>

#include "core/system_objects.h"
#include "ipmistack/entry.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// SystemInit's results besides a failing pre-initialization row's own: started, and its own refusal, the
// memory it was given cannot hold what the modules need.
inline constexpr uint32_t kSystemInitOk = 0;
inline constexpr uint32_t kSystemInitBadMemory = 1;

// The project's device locks (count 1), made for the platform's device paths; the library takes none of them.
extern LxSemaphore G_UARTSemephore;
extern LxSemaphore G_LPCSemephore;
extern LxSemaphore G_I2CCh0Semaphore;
extern LxSemaphore G_PI2CCh1Semaphore;

uintptr_t MemGetOEMMemStartAddress();

// The tables SystemInit works through; SystemInit passes the library's and the host's.
struct SystemInitTables {
  const MemorySizeFunction* memorySizes;
  const SysInitFunctionEntry* preInit;
  const SysInitFunctionEntry* postInit;
};
uint32_t SystemInitWith(uintptr_t memoryBase, const SystemInitTables& tables);

// Creates a thread for each of `count` task rows into threads[i]; kInitRowOk, or kInitRowFailed at the first failure.
uint8_t TasksCreateFrom(const TaskCreateEntry* rows, uint32_t count, LxThread* threads);
// The task memory needed by `count` task rows.
uint32_t TaskStackBytes(const TaskCreateEntry* rows, uint32_t count);
