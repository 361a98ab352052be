// What the initialization agent's walk shares with its record parser: the run's counters and the parser
// itself.
#pragma once

#include <cstdint>
#include <span>

#include "sdr/sdr_lists.h"
#include "sdr/sdr_record.h"

// The counters of one run.
struct InitAgentRun {
  uint16_t u16SenCount;  // sensor slots filled
  uint16_t u16TBSenCnt;  // threshold rows filled
};

// Parses the record at SDR index: 0 accepted or skipped, 1 unreadable or a bad CRC.
uint32_t SDRParse(SDRLists& lists, InitAgentRun& run, uint16_t index);
// Set Sensor Event Enable {number, 80h} to the owner of every remote sensor of the last run.
void EnableAllEventGenerator(const SDRLists& lists);
// Called for every record with a good CRC once the hook asked for it.
void InitAgentCallRecordHook(std::span<const uint8_t> record);
