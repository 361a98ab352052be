// PEF started once for the test program as at the board's start: the board's devices and defaults, persistent
// storage with the SEL's and PEF's records, the power manager with the simulated host and its task, both
// general-purpose event tasks, a fresh SEL and PEF itself. The event receiver is not started, so PEF sees only
// the records a test hands it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "event/sel_record.h"

// PS IDs of the program's registration table.
inline constexpr uint8_t kSeldomPSID = 1;
inline constexpr uint8_t kOftenPSID = 2;

// A filter that matches every event of the sensor type and takes the actions.
std::vector<uint8_t> FilterFor(uint8_t sensorType, uint8_t actions);
SELRecord EventRecord(uint8_t sensorType, uint8_t sensorNum = 0x01, uint8_t data1 = 0x01);
// Replaces the SEL by a fresh, empty one.
void FreshSEL();
// Puts a record into the SEL as if logged now; its record ID.
uint16_t StoreInSEL(SELRecord record);
// The SEL's records of the PEF Action sensor (System Event, FEh), as their action bytes.
std::vector<uint8_t> LoggedActions();
// The S and B stored in PEF's often-written record.
struct StoredIDs {
  uint16_t software;
  uint16_t bmc;
};
StoredIDs StoredProcessedIDs();

class PEFTest : public ::testing::Test {
 protected:
  // No filters, PEF on, every action allowed, no delays, the host on, nothing processed, a fresh SEL.
  void SetUp() override;
  void TearDown() override;
  // Writes filters 0.. of the RAM configuration (the rest are cleared), the two control bytes and the startup
  // delay, as a configuration change does.
  static void Configure(const std::vector<std::vector<uint8_t>>& filters, uint8_t control, uint8_t actions,
                        uint8_t startupDelay = 0);
  // Hands a record to PEF and waits until PEF has finished every queued record.
  static uint32_t Process(SELRecord record, uint32_t origin);
  static bool WaitIdle();
  static void SettleHost(uint8_t state);
};
