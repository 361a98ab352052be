// Send operations for a test program's own channel table that record what would leave through a channel,
// in place of the channel modules.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "channel/channel_info.h"
#include "ipmistack/records.h"

struct SentMessage {
  uint8_t channelId;
  uint8_t slot;
  IPMIMsg msg;
};

struct SendLog {
  std::mutex lock;  // held while a send records; a program may guard records of its own with it too
  std::vector<SentMessage> sent;
  uint32_t result = 0;  // what every recording send answers
};
extern SendLog g_sendLog;

uint32_t RecordingSend(uint8_t channelId, uint8_t slot, IPMIMsg* msg);
// The same under an address of its own: a system interface's requester is known by its send operation.
uint32_t RecordingSendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg);

inline constexpr ChannelDriverOps kRecordingOps{nullptr, RecordingSend, nullptr, nullptr, nullptr};
inline constexpr ChannelDriverOps kRecordingKcsOps{nullptr, RecordingSendKcs, nullptr, nullptr, nullptr};
