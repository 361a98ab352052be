// The bridge tests run the real bridge, tracking, receive queue and firewall over a channel table of their
// own whose send operations record what leaves, and over test rows in the OEM command table. The node manager
// proxy and SOL are stood in for by settable answers, so that the checks that consult them can be shown.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "ipmistack/records.h"
#include "support/recording_send.h"
#include "support/request_message.h"

// Channel IDs and numbers of the table.
inline constexpr uint8_t kIpmbId = 0;
inline constexpr uint8_t kSerialId = 1;
inline constexpr uint8_t kLanId = 3;
inline constexpr uint8_t kMboxId = 4;
inline constexpr uint8_t kIpcId = 6;
inline constexpr uint8_t kKcsHostId = 7;
inline constexpr uint8_t kIpmbNumber = 0x00;
inline constexpr uint8_t kLanNumber = 0x01;
inline constexpr uint8_t kSerialNumber = 0x02;
inline constexpr uint8_t kKcsHostNumber = 0x0F;
inline constexpr uint8_t kLanHandle = 0x31;  // a session on the LAN
inline constexpr uint8_t kKcsHandle = 0x70;
inline constexpr uint8_t kIpmbHandle = 0x00;
inline constexpr uint8_t kQuota = 4;

// Test rows of the OEM table (NetFn 30h): one that answers as many bytes as its data byte 0 asks, and one
// that needs operator privilege and at least 2 data bytes.
inline constexpr uint8_t kTestNetFn = 0x30;
inline constexpr uint8_t kCmdAnswerN = 0x01;
inline constexpr uint8_t kCmdOperatorTwoBytes = 0x02;

// What left through the channels, and how often the test rows ran.
struct Recorder {
  std::mutex& lock = g_sendLog.lock;
  std::vector<SentMessage>& sent = g_sendLog.sent;
  uint32_t& sendResult = g_sendLog.result;  // what every send operation answers; kept by Clear
  uint32_t handlerCalls = 0;
  std::vector<SentMessage> Sent();
  void Clear();
};
extern Recorder g_record;

// Stand-ins for the node manager proxy and SOL.
struct Neighbours {
  uint8_t meAddress = 1;  // none
  uint32_t nativeInterface = 0;
  uint32_t solResult = 0;
  uint32_t solActive = 0;
};
extern Neighbours g_neighbours;

inline IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle = kKcsHandle,
                           uint8_t privilege = 4) {
  return RequestFrom(handle, privilege, netFn, cmd, data);
}

// Registers a firewall service on the channel and disables one sub-function of a command there.
bool FirewallDisableSubFunction(uint8_t channelId, uint8_t netFn, uint8_t cmd, uint8_t subFn);

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the message through the bridge and returns what left, in order.
  std::vector<SentMessage> Bridge(IPMIMsg msg);
  // The completion code of the single answer the bridge sent back to handle.
  static uint8_t OnlyAnswerCode(const std::vector<SentMessage>& sent, uint8_t handle);
};
