// What a host calls of the SDR side: the start functions of the repository commands and of the initialization
// agent, the agent's run (from the sensor scanner's task), its memory-size and persistent-storage rows, its
// hook, and the sensor ID string of a record.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Start of the repository commands: kInitRowOk, or kInitRowFailed when the framework function or the "SDR" semaphore
// cannot be made. Runs before InitAgentInit.
IPMI_API uint8_t SDRCMDSInit(void);
// The SDR row of the persistent-storage registration table (the 8-byte add and erase times); the PS ID.
IPMI_API uint8_t RegisterSDRPSID(void);

// Start of the initialization agent: 0, 3 when its lists cannot be allocated, 1 when the scanner cannot be
// asked to run it.
IPMI_API uint8_t InitAgentInit(void);
// One run of the agent, on the sensor scanner's task when the scanner's init-agent event is raised.
IPMI_API void InitAgent(void);
// The agent's row of the memory-size table.
IPMI_API uint32_t CalcInitAgentMemSize(uint8_t memoryId);

// Phases of the agent's hook.
// After the file header: argument points at bytes whose first is 02h (the record phase offered); *out, preset
// to 0, := 1 takes it.
inline constexpr uint32_t kInitAgentPhaseFileHeader = 0;
inline constexpr uint32_t kInitAgentPhaseBefore = 1;  // argument 0
inline constexpr uint32_t kInitAgentPhaseRecord = 2;  // argument: an InitAgentRecordDescriptor*; out null
inline constexpr uint32_t kInitAgentPhaseAfter = 3;   // argument: a uint32_t* to the run's completion code
// A record whose CRC is good, as the hook sees it in the record phase.
struct InitAgentRecordDescriptor {
  uint32_t u32RecordType;
  uint32_t u32Reserved;  // 0
  uint32_t u32RecordLength;
  const uint8_t* pRecord;  // header, body and CRC
};
using InitAgentCallbackFunction = void (*)(uint32_t phase, uintptr_t argument, uint32_t* out);
IPMI_API void InitAgentRegisterCallbackFunction(InitAgentCallbackFunction function);

// The 16 bytes from the ID string of the record that defines the sensor: 0; 2 when the sensor manager has no
// such sensor; FFh when no record defines it, the record cannot be read or it has no ID string.
inline constexpr uint32_t kSenStringBytes = 16;
IPMI_API uint32_t GetSenString(uint8_t sensorNum, uint8_t lun, uint8_t out[kSenStringBytes]);
