// The LAN configuration tests run over a channel table with two LAN channels (devices 0 and 1), an NVRAM in
// memory that holds the persistent storage with the LAN IP configuration record alone, the OS layer's tick
// and the high-speed event task, and the board's network manager on links made in the test's namespace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "support/memory_nvram.h"

inline MemoryNvram& g_nvram = g_memoryNvram;

// Where the LAN IP configuration record's data begins in the NVRAM.
uint16_t LANRecordOffset();

class LanConfigTest : public ::testing::Test {
 protected:
  // Storage over a fresh NVRAM, the records made once per program and every device loaded again.
  void SetUp() override;
  void TearDown() override;
  // Loads every device again from the NVRAM as it now is, over zeroed records.
  void Reload();
};
