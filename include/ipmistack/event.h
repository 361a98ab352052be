// What a host calls of the event receiver and PEF's intake: the receiver's start, event generation on behalf of
// the host's sensors, handing a record already in the SEL to PEF, and emptying PEF's queue.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"

// Start function: kInitRowOk, or FEh when a semaphore or the event message buffer cannot be created.
IPMI_API uint8_t EventRcvrInit(void);
// A 7-byte event: sensor type, generator ID byte 2 (channel and LUN), sensor number, direction/type, event
// data 1-3. Logged here, or sent as a Platform Event to the receiver named by Set Event Receiver; 0, or the
// local receiver's completion code.
IPMI_API uint8_t EventGen(const uint8_t event[7]);
// Offers a record already stored in the SEL (16 bytes) to PEF while the receiver is caught up.
inline constexpr uint32_t kEventTakenByPEF = 1;
inline constexpr uint32_t kEventNotTakenByPEF = 0;
IPMI_API uint32_t EventRcvrSendSELRecordToPEF(const uint8_t record[16]);
// Empties PEF's queue: 0, or 2 when its lock is busy.
IPMI_API uint32_t PEFQueueClear(void);
