// The dispatch tests run over a channel table of their own (recording send operations; tracking time-outs so
// long that the periodic timers never fire during a test, so that each test drives the periods itself), with
// the firewall over an NVRAM in memory, and with the bridge replaced by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "ipmistack/records.h"
#include "support/recording_send.h"
#include "support/request_message.h"

// Channel IDs of the table and their IPMI channel numbers.
inline constexpr uint8_t kIpmbId = 0;
inline constexpr uint8_t kSerialId = 1;  // its session-less handle 10h is the one whose requests are forwarded
inline constexpr uint8_t kLanId = 3;
inline constexpr uint8_t kLan2Id = 5;
inline constexpr uint8_t kKcsHostId = 7;
inline constexpr uint8_t kLan3Id = 9;
inline constexpr uint8_t kIpmbNumber = 0x00;
inline constexpr uint8_t kSerialNumber = 0x02;
inline constexpr uint8_t kLanNumber = 0x01;
inline constexpr uint8_t kKcsHostNumber = 0x0F;
inline constexpr uint8_t kQuota = 4;
inline constexpr uint8_t kIpmbTrackRecords = 8;
inline constexpr uint32_t kIpmbTimeoutMs = 500000;
inline constexpr uint8_t kLanTrackRecords = 16;
inline constexpr uint8_t kLanRetries = 5;
inline constexpr uint32_t kLanTimeoutMs = 2000000;

// Everything that left through a channel, and what the bridge was handed, under the send log's lock.
struct Recorder {
  std::mutex& lock = g_sendLog.lock;
  std::vector<SentMessage>& sent = g_sendLog.sent;
  std::vector<IPMIMsg> bridged;         // BridgeMessage
  std::vector<IPMIMsg> toBmc;           // BridgeResponseToBMC
  std::vector<IPMIMsg> toReceiveQueue;  // BridgeMessageToReceiveMsgQueue
  std::vector<SentMessage> timedOut;    // BridgeMessageTimeOut: channelId holds the handle
  std::vector<IPMIMsg> hooked;          // a test's own bridge hook
  void Clear();
};
extern Recorder g_record;

// What the test program's start saw before system initialization was complete.
extern uint32_t g_addBeforeInitResult;

inline IPMIMsg MakeRequest(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle = 0x70,
                           uint8_t privilege = 4) {
  return RequestFrom(handle, privilege, netFn, cmd, data);
}
IPMIMsg MakeResponse(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data, uint8_t handle, uint8_t rqLun);

// Registers a firewall service for the channel and disables one configurable command on it.
bool FirewallDisableCommand(uint8_t channelId, uint8_t netFn, uint8_t cmd);

// A bridge hook that records what it gets.
void RecordingHook(IPMIMsg* msg);
