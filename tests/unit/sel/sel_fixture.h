// The SEL front end over the board's real store, each test on a database file of its own with the room and
// mode it asks for. The clear notification runs when the test serves the low-speed GP events.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "event/sel_record.h"
#include "ipmistack/command.h"
#include "ipmistack/records.h"
#include "sel/sel.h"

inline constexpr uint8_t kHandleKcsHost = 0x70;  // channel 7, a system interface
inline constexpr uint8_t kHandleIpmb = 0x00;     // channel 0
inline constexpr uint8_t kHandleLan = 0x30;      // channel 3, no system interface

SELRecord OrdinaryRecord(uint8_t marker);
SELRecord FullnessRecord();  // Event Logging Disabled, SEL Full
SELRecord LoggingRecord(uint8_t data1);

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};

class SelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void TearDown() override;

  void Start(uint16_t capacity, uint8_t mode = 1, bool fullnessLogging = false);
  uint8_t Add(SELRecord record, uint8_t source = kEventSourceBMC);
  uint16_t Count();
  // Runs the low-speed GP events until the erase mark is gone.
  void FinishClear();
  Answer Command(CmdHandler handler, uint8_t handle, std::initializer_list<uint8_t> data);
  uint16_t Reserve(uint8_t handle = kHandleKcsHost);
  Answer GetEntry(uint16_t reservation, uint16_t recordId, uint8_t offset = 0, uint8_t bytes = 0xFF);
};
