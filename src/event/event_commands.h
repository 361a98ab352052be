// The Sensor/Event commands of the event receiver: Set and Get Event Receiver, and Platform Event, through
// which other controllers and system software deliver their events.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdSetEventReceiver(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetEventReceiver(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPlatformEvent(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
