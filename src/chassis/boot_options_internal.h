// The boot options store and what its Set and Get share. Fields that the timer thread and the power-change
// task also touch are atomic; the rest belong to the request dispatcher's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr uint8_t kBootParameters = 8;
inline constexpr uint8_t kBootMailboxBlocks = 5;
inline constexpr uint8_t kBootMailboxBlockBytes = 16;
inline constexpr uint8_t kBootFlagsBytes = 5;
inline constexpr uint8_t kBootInitiatorInfoBytes = 9;
inline constexpr uint8_t kBootSetComplete = 0;
inline constexpr uint8_t kBootSetInProgress = 1;
inline constexpr uint8_t kBootParamInvalid = 0x80;

struct BootOptionStore {
  std::atomic<uint8_t> setInProgress{0};
  uint8_t servicePartitionSelector = 0;
  uint8_t servicePartitionScan = 0;
  std::atomic<uint8_t> validBitClearing{0};
  uint8_t ackMask = 0;
  uint8_t ackData = 0;
  std::atomic<uint8_t> bootFlags1{0};  // data 1: bit 7 the valid bit, bit 5 the BIOS boot type
  std::array<uint8_t, kBootFlagsBytes - 1> bootFlags2to5{};
  std::array<uint8_t, kBootInitiatorInfoBytes> initiatorInfo{};
  std::array<std::array<uint8_t, kBootMailboxBlockBytes>, kBootMailboxBlocks> mailbox{};
  std::array<std::atomic<uint8_t>, kBootParameters> invalid{};
};
extern BootOptionStore G_sBootOption;

// Sets "BootOptionTimer" to its full count and starts it.
void BootOptionsRestartWithdrawal();
// Runs the boot-flag notification tool with its one argument and waits for it; its status is not looked at.
void BootOptionsNotify(const char* argument);
