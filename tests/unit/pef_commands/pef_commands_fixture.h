// PEF started for the command tests over a memory NVRAM, with one LAN channel (number 1) that reports a
// chosen number of alert destinations, and a serial channel (number 2).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ipmistack/records.h"
#include "support/handler_call.h"

inline constexpr uint8_t kLanChannel = 1;
inline constexpr uint8_t kSerialChannel = 2;
inline constexpr uint8_t kSeldomPSID = 0;

using Answer = HandlerAnswer;
using CmdHandler = uint8_t (*)(IPMIMsg*, uint8_t*, uint8_t*);
Answer Call(CmdHandler handler, const std::vector<uint8_t>& data);

// Destinations the LAN channel reports through LAN parameter 17.
void SetDestinationCount(uint8_t count);
// PEF's record as stored in persistent storage.
std::vector<uint8_t> StoredSeldom();
// Makes the next persistent writes fail.
void FailNextWrites(int count);

class PEFCommandsTest : public ::testing::Test {
 protected:
  // The board's defaults in RAM and in storage, nothing pending, set-in-progress 0.
  void SetUp() override;
};
