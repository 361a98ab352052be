// What a host calls to start the library: the process entry and its start-up words, the hardware hooks of
// the OS layer, the start functions, task bodies and memory-size rows it lists in its tables, and the I2C
// deferred-call queue its I2C path fills.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"

// Process entry. The base name of argv[0] chooses the role: "ipmi_monitor" the supervisor,
// "ipmiSystemCallAgent" the system-call agent, anything else the firmware. Never returns.
IPMI_API void _lx_initialize_kernel_enter(int argc, const char** argv) __attribute__((noreturn));
// Allocates a zero-filled block as the first free memory handed to tx_application_define; null on failure.
IPMI_API void* _lx_set_run_time_memory_size(uint32_t bytes);

// F0F0F0F0h while initializing, 0 once tx_application_define has returned. A host that sets F0F0F0F1h before
// the entry skips the low- and high-level initialization.
IPMI_API uint32_t _lx_thread_system_state;
// First free memory, handed to tx_application_define.
IPMI_API uintptr_t _lx_initialize_unused_memory;

// Hardware hooks of the OS layer's start (the high-level hook is declared with the layer).
IPMI_API void _lx_initialize_low_level(void);
IPMI_API int _lx_LowLevHardWareInitial(void);
IPMI_API void _lx_AppHardWareInitial(void);
IPMI_API void ColdResetInitial(void);

// System initialization, called from tx_application_define with the first free memory: sizes and clears
// module memory, runs the host's pre- and post-initialization tables, publishes the product strings and
// makes the ready file. 0, or the result of the failing pre-initialization row.
IPMI_API uint32_t SystemInit(uintptr_t memoryBase);

// Rows of the host's initialization tables: kInitRowOk on success.
IPMI_API uint8_t SystemTasksCreate(void);
IPMI_API uint8_t CreatIPMIMsgEvent(void);
IPMI_API uint8_t CreateIPMIMsgQueue(void);
IPMI_API uint8_t CreateRespMsgQueue(void);
IPMI_API uint8_t CreateGPEventAndSemaphore(void);
IPMI_API uint8_t ProjectResourceAllocate(void);
IPMI_API uint8_t ProjectTasksCreate(void);
IPMI_API uint8_t SysGPIOInit(void);
IPMI_API uint8_t SysPWMInit(void);

// Task bodies: rows of the host's task table, or created by ProjectTasksCreate.
IPMI_API void GPHiSpeedEventHandlerTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void GPLoSpeedEventHandlerTask(uintptr_t input) __attribute__((noreturn));
IPMI_API void CBFunEventHandlerTask(uintptr_t input);  // returns only when its event group cannot be made
IPMI_API void PI2CTask(uintptr_t input) __attribute__((noreturn));

// Memory-size rows: each keeps its memory ID and returns the bytes its module needs.
IPMI_API uint32_t CalcTaskStackSize(uint8_t memoryId);
IPMI_API uint32_t CalcIPMIMsgQueueSize(uint8_t memoryId);
IPMI_API uint32_t CalcRespMsgQueueSize(uint8_t memoryId);
IPMI_API uint32_t CalcPrjMemSize(uint8_t memoryId);
// The library's memory-size table, row i called with memory ID i; a null row ends it.
IPMI_API const MemorySizeFunction G_aCalcMemSizeFunctionTable[];

// I2C deferred calls: the platform's I2C path queues PI2CMsg records on G_PI2CCh0MsgQ, with data blocks of
// G_PI2CCh0DataBlock, and "PI2C" runs them in queue order.
inline constexpr uint32_t kPI2CBlockBytes = 76;
inline constexpr uint32_t kPI2CBlockCopyLengthOffset = 64;  // u16: bytes copied back after the call
inline constexpr uint8_t kPI2CFlagCopyBack = 0x80;
inline constexpr uint8_t kPI2CFlagReleaseBlock = 0x40;
struct PI2CMsg {
  uint8_t* block;  // a block of G_PI2CCh0DataBlock
  void (*function)(uint8_t a, uint8_t b, uint8_t c, void* block);
  void* destination;  // of the copy-back
  uint8_t a;
  uint8_t b;
  uint8_t c;
  uint8_t flags;  // kPI2CFlagCopyBack, kPI2CFlagReleaseBlock
};
IPMI_API LxQueue G_PI2CCh0MsgQ;
IPMI_API LxBlockPool G_PI2CCh0DataBlock;
