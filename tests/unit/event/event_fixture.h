// The event test program's stand-ins and helpers: a SEL front end in memory that the tests steer, the
// receiver's channels, and a fixture that puts the receiver, the buffer and PEF's intake back to a known state.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "event/sel_record.h"

// Channel IDs of the program's table and the IPMI channel numbers they carry.
inline constexpr uint8_t kIpmbChannel = 0;    // number 0
inline constexpr uint8_t kSerialChannel = 1;  // number 2
inline constexpr uint8_t kLanChannel = 3;     // number 1
inline constexpr uint8_t kKcsChannel = 7;     // number 0Fh, system interface

// The SEL as the receiver sees it. Record IDs count up from 1; a record is stamped with `stampTime`
// when that is not 0.
struct FakeSEL {
  std::mutex lock;
  std::vector<SELRecord> records;
  std::vector<uint8_t> sources;
  uint16_t nextId = 1;
  size_t capacity = 100;
  uint8_t addResult = 0;  // answered instead of storing when not 0
  bool loggingDisabled = false;
  bool readBusy = false;
  uint32_t stampTime = 0;

  void Reset();
  // Puts a record straight into the SEL, as if logged earlier; its ID.
  uint16_t Insert(SELRecord record, uint32_t timestamp);
};
extern FakeSEL g_sel;
extern std::atomic<uint32_t> g_rearmCalls;

SELRecord EventRecord(uint8_t sensorType, uint8_t sensorNum, uint8_t data1 = 0x01);

// PEF's intake as a started PEF leaves it, busy with an event so that what it takes stays queued.
void PEFReadyAndBusy();
// The records waiting in PEF's queue, oldest first; the queue is emptied.
std::vector<SELRecord> DrainPEFQueue();
// Whether the walk has caught up: a record logged now (sensor number FCh) goes to PEF at once and alone.
// PEF must be ready and busy; the record stays in the SEL.
bool WalkCaughtUp();
inline constexpr uint8_t kCaughtUpProbeSensor = 0xFC;

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override;
};
