// What the initialization agent's walk shares with its record parser: the parser itself and the remote
// sensors' re-enabling. Both run under SDRListsLock(), over the lists of sdr_lists.h.
#pragma once

#include <cstdint>
#include <span>

#include "sdr/sdr.h"
#include "sdr/sdr_lists.h"
#include "sdr/sdr_record.h"

// Parses the record at SDR index: kSDROk accepted or skipped, kSDRFailed unreadable or a bad CRC.
uint32_t SDRParse(uint16_t index);
// Set Sensor Event Enable {number, 80h} to the owner of every remote sensor of the last run.
void EnableAllEventGenerator();
// Called for every record with a good CRC once the hook asked for it.
void InitAgentCallRecordHook(std::span<const uint8_t> record);
