// What the two kinds of PEF alert share inside PEF: the trap's timestamp, the sequence number, the identity
// fields from Get Device ID, the acknowledgement key layout and the restart of an acknowledgement timer.
#pragma once

#include <cstdint>
#include <span>

#include "ipmistack/os.h"
#include "pef/pef_alert.h"
#include "pef/pet.h"

// Seconds between 1970-01-01 and 1998-01-01.
inline constexpr uint32_t kPETEpochOffset = 883612800;

// The system time in PET seconds; 0 (logged with function) when earlier than 1998 or unreadable.
uint32_t PETTimestamp(const char* function);
// The shared number, advanced past it (from FFFFh to 1); with "PEF" held.
uint16_t TakePETSequence();
// Manufacturer and system ID from the Get Device ID block.
void FillPETIdentity(PETStruct& pet);
// Entity and instance of the trap's sensor from its SDR; the defaults for sensor number 0 or no such SDR.
void FillPETEntity(PETStruct& pet);
// The 12 bytes PET Acknowledge must echo.
void WritePETAckKey(const PETStruct& pet, std::span<uint8_t, kPETAckKeyBytes> key);
// Restarts timer to run every seconds (at least 1) seconds; false on failure.
bool RestartAckTimer(LxTimer& timer, uint8_t seconds);
// Sensor type, event type with its direction bit and the offset of event data 1.
uint32_t PETSpecificTrap(uint8_t sensorType, uint8_t eventType, uint8_t eventData1);
void PEFAlertLogFailure(const char* function, const char* text);
