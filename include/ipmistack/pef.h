// What a host calls and supplies of platform event filtering: its start function and memory-size row, the
// OEM action hook, and the reading of the actions PEF has taken.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// The OEM hook: one function, the operation first.
//   1: OEM custom data for a Platform Event Trap: arg1 points to a PEFOEMDataRequest, arg2 to the 16-byte
//      record the trap is for. The hook writes up to 90 bytes and their count; a count outside 1-90, or a
//      first byte 0, leaves its data out of the trap.
//   2: run the OEM action: arg1 points to a u32 that is 1 when a matched OEM filter is for a temperature
//      sensor, else 0; arg2 is 0.
//   3: query the OEM action: arg1 is 0, arg2 points to a result byte (kPEFOEMRunFirst, kPEFOEMReplaces, or any
//      other value to run it after the standard actions).
struct PEFOEMDataRequest {
  const uint8_t* record;
  uint16_t* length;  // 0 on entry
  uint8_t* data;     // kPEFOEMDataBytes, zero on entry
};
inline constexpr uint16_t kPEFOEMDataBytes = 90;
using PEFHookFunction = uint32_t (*)(uint32_t operation, uintptr_t arg1, uintptr_t arg2);
inline constexpr uint32_t kPEFHookOEMData = 1;
inline constexpr uint32_t kPEFHookRunOEMAction = 2;
inline constexpr uint32_t kPEFHookQueryOEMAction = 3;
inline constexpr uint8_t kPEFOEMRunFirst = 0x00;
inline constexpr uint8_t kPEFOEMReplaces = 0x0F;  // the other standard actions are skipped, power off excepted

// Start function: always kInitRowOk; PEF is ready only when bit 6 of its flags is set afterwards.
IPMI_API uint8_t PEFInit(void);
// Row of the memory-size table: the bytes PEF needs, sized from its default-value keys.
IPMI_API uint32_t CalcPEFMemSize(uint8_t memoryId);
IPMI_API void PEFRegisterPEFHookFunction(PEFHookFunction hook);
// The actions taken since the last call, highest priority first: the OEM bit, the first of power off, reset,
// power cycle and diagnostic interrupt, and the alert bit; the bits returned are cleared.
IPMI_API uint8_t GetPEFAction(void);
// Acknowledges the pending Alert Immediate with the 12 bytes a PET Acknowledge carries (sequence number,
// timestamp, event source type, sensor device, sensor number, event data 1-3): 00h when they are the pending
// trap's, else CBh; C0h when PEF's lock cannot be had.
IPMI_API uint8_t PEFCAlertImmediateAcknowledgeImp(const uint8_t key[12]);
