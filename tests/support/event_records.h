// The SEL records the test programs build: a system event as a sensor logs it.
#pragma once

#include <cstdint>

#include "event/sel_record.h"

// A threshold-class assertion (event type 01h) of the sensor, logged by the generator.
SELRecord SystemEventRecord(uint8_t generator, uint8_t sensorType, uint8_t sensorNum, uint8_t data1,
                            uint8_t data2 = 0xFF, uint8_t data3 = 0xFF);
