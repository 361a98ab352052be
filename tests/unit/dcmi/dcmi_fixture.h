// The DCMI test program: the OS layer, the channel table, the board's shipped SDRs with its sensors read
// once, the event receiver with its message buffer (the SEL is not started), and the DCMI start in mode 2.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipmistack/command.h"

inline constexpr uint8_t kKcsHandle = 0x70;  // channel 7, the host's KCS: a system interface
inline constexpr uint8_t kLanHandle = 0x31;  // channel 3, LAN, session slot 1

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};
bool operator==(const Answer& a, const Answer& b);
std::ostream& operator<<(std::ostream& out, const Answer& answer);

Answer Call(CmdHandler handler, const std::vector<uint8_t>& data, uint8_t handle = kKcsHandle);

// Writes the mode file (or removes it when text is null) and runs the mode decision; the mode it chose.
uint32_t DecideModeWith(const char* text, const char* platform = nullptr);
// Back to mode 2 with the master table active.
void RestoreModeTwo();

// The asset tag file's 64 bytes, or empty when there is none.
std::vector<uint8_t> AssetTagFile();
void WriteAssetTagFile(const std::string& text);
void RemoveAssetTagFile();

// The board's inlet sensor: moves its raw reading and has the scanner read it.
void SetInletReading(uint8_t degrees);

class DcmiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
