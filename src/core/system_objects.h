// What the modules share with start-up: the system's objects it creates for them, the initialization status
// that gates the IPMI queues, module memory, the initialization error reports and the board-support hooks.
// Start-up names every module; the modules reach start-up only through this file.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/slot_queue.h"
#include "ipmistack/os.h"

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

void SystemInitErrorReport(int32_t file, int32_t line, int32_t position, int32_t kind);
void SystemInitErrorReport_v2(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A zero-filled block of `bytes` that lives until the process ends, or null when memory is exhausted.
void* MemAlloc(uint8_t memoryId, uint32_t bytes);

// The system's objects: requests and responses to bridged requests travel as whole IPMIMsg records.
inline constexpr uint8_t kIPMIMsgQueueSlots = 10;
extern LxEventFlags G_IPMIMessageEvent;
extern SlotQueue G_sIPMIMessageQueue;
extern SlotQueue G_sRespMessageQueue;

// kSysInitRunning until the post-initialization table has run (until then the IPMI queues refuse messages),
// then kSysInitDone. Start-up alone writes it.
inline constexpr uint8_t kSysInitRunning = 1;
inline constexpr uint8_t kSysInitDone = 0;
extern std::atomic<uint8_t> G_u8SysInitStatus;
uint8_t SystemInitIsComplete();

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
