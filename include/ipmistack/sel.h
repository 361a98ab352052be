// What a host calls and supplies of the SEL: the start function, its two hooks, the record intake, the SEL
// time across restarts and the sensors kept inside the BMC.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "platform/device_table.h"

struct SELRecord;

// Events of the host's SEL hook and what its argument points at.
inline constexpr uint32_t kSELHookBeforeStore = 1;
inline constexpr uint32_t kSELHookStored = 2;
inline constexpr uint32_t kSELHookCleared = 3;
inline constexpr uint32_t kSELHookStamped = 4;
inline constexpr uint32_t kSELHookOldestDropped = 7;
struct SELHookRecordWord {  // events 4 and 7
  SELRecord* record;
};
struct SELHookBeforeStoreArgs {  // event 1
  SELRecord* record;
  uint8_t state;
};
struct SELHookStoredArgs {  // event 2
  SELRecord* record;
  uint16_t freeEntries;
  uint8_t result;
};
// Runs with "SEL" held; event 3 passes null.
using SELCallbackFunction = void (*)(uint32_t event, void* argument, uint32_t reserved);
// Non-zero allows an Add SEL Entry of a record type other than 02h.
using SELOEMBlockOrAllowFunction = uint32_t (*)(uint8_t recordType);

IPMI_API uint8_t SELInit(void);
IPMI_API void SELRegisterSELCallBackFunction(SELCallbackFunction hook);
IPMI_API void SELRegisterSELQueryOEMSELBlockOrAllowFunction(SELOEMBlockOrAllowFunction hook);
// Adds a 16-byte record as the system interface would (flag non-zero) or as the BMC itself; the record gets
// its timestamp and ID back. The completion code of the add.
IPMI_API uint8_t SELAddRecord(uint8_t record[16], uint8_t flag);
IPMI_API void ReportSELMalfunction(void);
IPMI_API void ReportPSMalfunction(void);
// The SEL time across restarts, for a host that wants it; the library calls none of them.
IPMI_API uint8_t RegisterSELTimePSID(void);
IPMI_API uint32_t SavePSSELTime(void);
IPMI_API uint32_t LoadPSSELTime(void);
// Sensors kept inside the BMC, rows of the host's sensor table.
IPMI_API const OnChipSensorAPI G_sONCHIP_SystemEvent_IOSAPI;
IPMI_API const OnChipSensorAPI G_sONCHIP_EventLogDisabled_IOSAPI;
IPMI_API const OnChipSensorAPI G_sONCHIP_SELRate_IOSAPI;
