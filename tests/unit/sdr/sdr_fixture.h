// The SDR test program's fixture: an SDR device in memory behind the board's SDR store, the agent's hook
// recorded, and requests run straight through the repository command handlers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ipmistack/command.h"
#include "sdrs.h"
#include "support/test_device_table.h"

inline constexpr uint32_t kSdrDeviceBytes = 0xFF * 256;  // the board's SDR device: 255 units of 256 bytes
inline constexpr uint8_t kIpmbHandle = 0x00;             // channel 0, IPMB
inline constexpr uint8_t kKcsHandle = 0x70;              // channel 7, a system interface

struct Answer {
  uint8_t cc;
  std::vector<uint8_t> data;
};

class SdrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts a repository of these records (CRCs added) on the device, or the raw bytes given.
  void InstallRecords(const std::vector<BoardSDRRecord>& records);
  void InstallBytes(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> DeviceBytes(size_t count) const;
  // One run of the agent; its completion code as the hook saw it.
  uint32_t RunAgent();

  Answer Call(CmdHandler handler, std::initializer_list<uint8_t> data, uint8_t handle = kIpmbHandle,
              uint8_t requester = 0x81);
  uint16_t Reserve(uint8_t handle = kIpmbHandle, uint8_t requester = 0x81);

 private:
  std::unique_ptr<TestDeviceTable> table_;
};

// Records of the tests' own repositories.
BoardSDRRecord LocatorRecord(uint16_t id);
BoardSDRRecord CompactRecord(uint16_t id, uint8_t owner, uint8_t number, uint8_t sensorType, uint8_t shareCount,
                             const char* name);
