// System start-up: sizing and clearing module memory, the host's initialization tables, task creation, the
// system's and the project's objects, the product strings and the ready file.
#include "core/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/services.h"
#include "core/utils.h"
#include "ipmistack/hal.h"
#include "os/entry.h"
#include "platform/config_framework.h"
#include "platform/host_application.h"
#include "platform/platform_services.h"

LxSemaphore G_UARTSemephore;
LxSemaphore G_LPCSemephore;
LxSemaphore G_I2CCh0Semaphore;
LxSemaphore G_PI2CCh1Semaphore;

namespace {

constexpr uint8_t kCheckpointStage = 8;
constexpr uint32_t kMaxTaskRows = 255;
constexpr size_t kTaskNameBytes = sizeof(TaskCreateEntry::name);
constexpr size_t kProductTextBytes = 65;
constexpr uint8_t kProductNameBytes = 32;
constexpr uint8_t kProductInfoBytes = 64;
constexpr uint32_t kProjectStackBytes = 1024;
constexpr uint32_t kProjectMemBytes = 2048;
constexpr uint32_t kPI2CQueueDepth = 16;
constexpr uint32_t kPI2CBlocks = 16;
constexpr uint32_t kPI2CMessageWords = (sizeof(PI2CMsg) + 3) / 4;
// Bits of word 0 of the device self-test mask.
constexpr uint32_t kSelfTestDiscreteBit = 0x1000;
constexpr uint32_t kSelfTestFanBit = 0x400;
// Default-value keys of the product strings.
constexpr uint8_t kProductKeyInstance = 0;
constexpr uint8_t kProductKeyClass = 7;
constexpr uint8_t kProductNameParameter = 30;
constexpr uint8_t kProductInfoParameter = 31;

uintptr_t S_OEMMemStart = 0;
uint8_t S_u8TaskMemID = 0;
uint8_t S_u8IPMIMsgQMemID = 0;
uint8_t S_u8RespMsgQMemID = 0;
uint8_t S_u8PrjMemID = 0;

struct PoolSpan {
  uintptr_t start;
  uint32_t bytes;
};

// Every row is asked for its module's memory, with its index as the module's memory ID.
PoolSpan SizeModuleMemory(uintptr_t memoryBase, const MemorySizeFunction* rows) {
  PoolSpan pool{.start = (memoryBase & ~static_cast<uintptr_t>(3)) + 4, .bytes = 0};
  for (uint32_t i = 0; rows != nullptr && rows[i] != nullptr; ++i) {
    pool.bytes += RoundUp4(rows[i](static_cast<uint8_t>(i)));
  }
  return pool;
}

// The pool is cleared in place; memory the library cannot vouch for is refused rather than written.
bool PoolFits(uintptr_t memoryBase, const PoolSpan& pool) {
  if (memoryBase == 0) return false;
  const RunTimeMemory block = RunTimeMemoryBlock();
  if (block.base == 0 || memoryBase < block.base || memoryBase >= block.base + block.bytes) return true;
  return pool.start + pool.bytes <= block.base + block.bytes;
}

// The host's rows run in order, each bracketed by two boot checkpoints; a table stops at its first failure.
uint32_t RunInitRow(const SysInitFunctionEntry& row) {
  post_checkpoint(kCheckpointStage, row.checkpointBefore);
  const uint8_t result = row.function();
  post_checkpoint(kCheckpointStage, row.checkpointAfter);
  return result;
}

uint32_t RunPreInitTable(const SysInitFunctionEntry* rows) {
  for (int i = 0; rows != nullptr && rows[i].function != nullptr; ++i) {
    const uint32_t result = RunInitRow(rows[i]);
    LOG_TRACE(kLogSyslog, kLogInfo, "----> Pre Init Function [%d, %s] return code 0x%x\n", i, rows[i].name, result);
    if (result != kInitRowOk) return result;
  }
  return kInitRowOk;
}

// A failed row leaves the firmware half started: this thread stops here for good.
void RunPostInitTable(const SysInitFunctionEntry* rows) {
  for (int i = 0; rows != nullptr && rows[i].function != nullptr; ++i) {
    std::printf(" -> Calling Init Function %s\n", rows[i].name);
    const uint32_t result = RunInitRow(rows[i]);
    LOG_TRACE(kLogSyslog, kLogInfo, "----> Post Init Function [%d, %s] return code 0x%x\n", i, rows[i].name, result);
    if (result == kInitRowOk) continue;
    G_u8SysInitStatus = kSysInitRunning;
    LOG_TRACE(kLogSyslog, kLogError, "Status is not OK\n");
    for (;;) pause();
  }
}

void PublishProductString(uint8_t parameter, uint8_t size, const char* key) {
  char text[kProductTextBytes] = {};
  if (RawGetDefault(kProductKeyInstance, kProductKeyClass, parameter, size, text) == kRawOk)
    yvo_config_set_str(key, text, 1);
}

void CreateReadyFile() {
  const int fd = open(kReadyFile, O_CREAT | O_WRONLY, 0777);
  if (fd >= 0) close(fd);
}

uint8_t RowResult(bool done) { return done ? kInitRowOk : kInitRowFailed; }

bool CreateSystemQueue(SlotQueue& q, const char* name, uint8_t memoryId, int32_t allocLine, int32_t createLine) {
  const uint32_t bytes = QueueCalcSize(sizeof(IPMIMsg), kIPMIMsgQueueSlots);
  void* memory = MemAlloc(memoryId, bytes);
  if (memory == nullptr) {
    SystemInitErrorReport(kInitFileSystem, allocLine, 0, kInitErrorMemory);
    return false;
  }
  if (QueueCreate(&q, name, sizeof(IPMIMsg), kIPMIMsgQueueSlots, memory, bytes, 1) != kQueueOk) {
    SystemInitErrorReport(kInitFileSystem, createLine, 0, kInitErrorQueue);
    return false;
  }
  return true;
}

struct ProjectSemaphoreRow {
  LxSemaphore* semaphore;
  const char* name;
  int32_t line;
};
constexpr ProjectSemaphoreRow kProjectSemaphores[] = {
    {&G_UARTSemephore, "G_UARTSemephore", 197},
    {&G_LPCSemephore, "G_LPCSemephore", 205},
    {&G_I2CCh0Semaphore, "G_I2CCh0Semaphore", 213},
    {&G_PI2CCh1Semaphore, "G_PI2CCh1Semaphore", 222},
};

struct ProjectTaskRow {
  const char* name;
  LxThreadEntry entry;
  uintptr_t input;
  int32_t allocLine;
  int32_t createLine;
};
constexpr ProjectTaskRow kProjectTasks[] = {
    {"PI2C", PI2CTask, 1000, 318, 336},
    {"CBFunc", CBFunEventHandlerTask, 1020, 343, 361},
};
LxThread S_ProjectThreads[std::size(kProjectTasks)];

}  // namespace

uintptr_t MemGetOEMMemStartAddress() { return S_OEMMemStart; }

uint32_t SystemInitWith(uintptr_t memoryBase, const SystemInitTables& tables) {
  const PoolSpan pool = SizeModuleMemory(memoryBase, tables.memorySizes);
  if (!PoolFits(memoryBase, pool)) {
    SystemInitErrorReport_v2("%s: module memory of %u bytes does not fit at %p\n", "SystemInit", pool.bytes,
                             reinterpret_cast<void*>(memoryBase));
    return kSystemInitBadMemory;
  }
  S_OEMMemStart = pool.start + pool.bytes;
  std::memset(reinterpret_cast<void*>(pool.start), 0, pool.bytes);

  const uint32_t preResult = RunPreInitTable(tables.preInit);
  if (preResult != kInitRowOk) return preResult;
  RunPostInitTable(tables.postInit);
  G_u8SysInitStatus = kSysInitDone;

  PublishProductString(kProductNameParameter, kProductNameBytes, "VOLQ_Product_Name");
  PublishProductString(kProductInfoParameter, kProductInfoBytes, "VOLQ_Product_Info");
  CreateReadyFile();
  return kSystemInitOk;
}

uint32_t SystemInit(uintptr_t memoryBase) {
  return SystemInitWith(memoryBase, {.memorySizes = G_aCalcMemSizeFunctionTable,
                                     .preInit = G_aSysPreInitFunctionTable,
                                     .postInit = G_aSysPostInitFunctionTable});
}

uint32_t TaskStackBytes(const TaskCreateEntry* rows, uint32_t count) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += RoundUp4(rows[i].stackSize);
  return total;
}

uint8_t TasksCreateFrom(const TaskCreateEntry* rows, uint32_t count, LxThread* threads) {
  SystemInitErrorReport_v2("%s: task count:%lu\n", "SystemTasksCreate", static_cast<unsigned long>(count));
  for (uint32_t i = 0; i < count && i < kMaxTaskRows; ++i) {
    const TaskCreateEntry& row = rows[i];
    // The row's name fills all 8 bytes when it is 8 characters long: give the layer a terminated copy.
    char name[kTaskNameBytes + 1] = {};
    std::memcpy(name, row.name, kTaskNameBytes);
    void* stack = MemAlloc(S_u8TaskMemID, row.stackSize);
    if (stack == nullptr) {
      SystemInitErrorReport(kInitFileSystem, 148, 0, kInitErrorMemory);
      SystemInitErrorReport_v2("%s: MemAlloc failed:%s\n", "SystemTasksCreate", name);
      return kInitRowFailed;
    }
    const uint16_t autoStart = row.autoStart == 1 ? kLxStartAtGate : kLxStartSuspended;
    const LxStatus status = _lx_ThreadCreate(&threads[i], name, row.entry, row.input, stack, row.stackSize,
                                             row.priority, row.preemptThreshold, row.timeSlice, autoStart);
    if (status != kLxSuccess) {
      std::free(stack);
      SystemInitErrorReport(kInitFileSystem, 169, 0, kInitErrorThread);
      SystemInitErrorReport_v2("%s: Task create failed:%s ret:%d\n", "SystemTasksCreate", name,
                               static_cast<int>(status));
      return kInitRowFailed;
    }
  }
  return kInitRowOk;
}

uint8_t SystemTasksCreate() { return TasksCreateFrom(G_asTaskCreateTable, G_u32SysTaskNo, G_txThreads); }

uint32_t CalcTaskStackSize(uint8_t memoryId) {
  S_u8TaskMemID = memoryId;
  return TaskStackBytes(G_asTaskCreateTable, G_u32SysTaskNo);
}

uint8_t CreatIPMIMsgEvent() {
  if (_lx_EventFlagsCreate(&G_IPMIMessageEvent, "IPMIMsgEvent") == kLxSuccess) return kInitRowOk;
  SystemInitErrorReport(kInitFileSystem, 243, 0, kInitErrorEventFlags);
  return kInitRowFailed;
}

uint32_t CalcIPMIMsgQueueSize(uint8_t memoryId) {
  S_u8IPMIMsgQMemID = memoryId;
  return QueueCalcSize(sizeof(IPMIMsg), kIPMIMsgQueueSlots);
}

uint32_t CalcRespMsgQueueSize(uint8_t memoryId) {
  S_u8RespMsgQMemID = memoryId;
  return QueueCalcSize(sizeof(IPMIMsg), kIPMIMsgQueueSlots);
}

uint8_t CreateIPMIMsgQueue() {
  G_sIPMIMessageQueue.traced = true;
  return RowResult(CreateSystemQueue(G_sIPMIMessageQueue, "IPMIMsgQueue", S_u8IPMIMsgQMemID, 338, 348));
}

uint8_t CreateRespMsgQueue() {
  return RowResult(CreateSystemQueue(G_sRespMessageQueue, "RespMsgQueue", S_u8RespMsgQMemID, 384, 394));
}

uint8_t SysGPIOInit() {
  const uint16_t count = RawDiscreteGetNumber();
  for (uint16_t i = 0; i < count; ++i) {
    if (RawDiscreteInit(i, 0, 0) != kRawOk) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestDiscreteBit);
  }
  return kInitRowOk;
}

uint8_t SysPWMInit() {
  const uint16_t count = RawFanNumber();
  for (uint16_t i = 0; i < count; ++i) {
    if (RawFanCtrlInit(i, 0) != kRawOk) SetSelfTestError(kSelfTestKindDevice, 0, kSelfTestFanBit);
  }
  return kInitRowOk;
}

uint32_t CalcPrjMemSize(uint8_t memoryId) {
  S_u8PrjMemID = memoryId;
  return kProjectMemBytes;
}

uint8_t ProjectResourceAllocate() {
  for (const ProjectSemaphoreRow& row : kProjectSemaphores) {
    if (_lx_SemaphoreCreate(row.semaphore, row.name, 1) == kLxSuccess) continue;
    SystemInitErrorReport(kInitFileProject, row.line, 0, kInitErrorSemaphore);
    return kInitRowFailed;
  }
  // The deferred-call queue keeps its depth of 16 whatever the size of a call record.
  const uint32_t queueBytes = kPI2CQueueDepth * kPI2CMessageWords * 4;
  if (_lx_QueueCreate(&G_PI2CCh0MsgQ, "G_PI2CCh0MsgQ", kPI2CMessageWords, nullptr, queueBytes) != kLxSuccess) {
    SystemInitErrorReport(kInitFileProject, 143, 0, kInitErrorQueue);
    return kInitRowFailed;
  }
  if (_lx_BlockPoolCreate(&G_PI2CCh0DataBlock, "G_PI2CCh0DataBlock", kPI2CBlockBytes, nullptr,
                          kPI2CBlocks * kPI2CBlockBytes) != kLxSuccess) {
    SystemInitErrorReport(kInitFileProject, 163, 0, kInitErrorBlockPool);
    return kInitRowFailed;
  }
  BoardSupportPackageInit();
  return kInitRowOk;
}

uint8_t ProjectTasksCreate() {
  for (size_t i = 0; i < std::size(kProjectTasks); ++i) {
    const ProjectTaskRow& row = kProjectTasks[i];
    void* stack = MemAlloc(S_u8PrjMemID, kProjectStackBytes);
    if (stack == nullptr) {
      SystemInitErrorReport(kInitFileProject, row.allocLine, 0, kInitErrorMemory);
      return kInitRowFailed;
    }
    if (_lx_ThreadCreate(&S_ProjectThreads[i], row.name, row.entry, row.input, stack, kProjectStackBytes, 1, 1, 4,
                         kLxStartAtGate) != kLxSuccess) {
      std::free(stack);
      SystemInitErrorReport(kInitFileProject, row.createLine, 0, kInitErrorThread);
      return kInitRowFailed;
    }
  }
  return kInitRowOk;
}
