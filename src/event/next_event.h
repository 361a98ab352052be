// The next-event worker's side of the event receiver: "EvP", the resume point and the caught-up flag, and the
// offer of a record that has just been stored in the SEL.
#pragma once

#include <cstdint>

#include "event/sel_record.h"

// The status of creating "EvP" (kLxSuccess).
uint32_t NextEventInit();
// A record just stored in the SEL goes to PEF at once when the walk has reached it; otherwise the worker
// takes one step, so that a walk held up by a refusal goes on.
void OfferStoredRecord(SELRecord* record);
// The ID of the SEL record last handed to PEF; 0000h or FFFFh before the first.
uint16_t EventRcvrResumePoint();
