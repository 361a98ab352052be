// What a channel queued for the dispatcher, taken by a test that plays the dispatcher, and the answer sent back
// through the channel framework as the dispatcher would send it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/slot_queue.h"
#include "ipmistack/records.h"

// The next message waiting on the queue, without waiting for one.
std::optional<IPMIMsg> TakeFrom(SlotQueue& queue);
// The same on the system's request queue and response queue.
std::optional<IPMIMsg> TakeQueuedRequest();
std::optional<IPMIMsg> TakeQueuedResponse();

// Answers a queued request through the channel framework with the completion code and data given.
void AnswerQueuedRequest(const IPMIMsg& request, const std::vector<uint8_t>& ccAndData);
