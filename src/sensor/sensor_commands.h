// Sensor/Event commands that read and change sensors (NetFn 04h, 23h-30h), answered by the sensor manager.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

uint8_t CmdGetSensorReadingFactors(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSensorHysteresis(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorHysteresis(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSensorThresholds(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorThresholds(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSensorEventEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorEventEnable(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdRearmSensorEvents(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorEventStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdGetSensorType(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdSetSensorReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
