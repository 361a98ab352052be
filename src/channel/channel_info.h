// The channel table: one constant row per channel ID, naming the channel, its IPMI identity, the limits the
// bridge and the tracker apply to it, and its driver operations. The rows live in channel_table.cpp.
#pragma once

#include <cstdint>
#include <span>

#include "ipmistack/channel.h"

inline constexpr uint8_t kChannelCount = 16;
inline constexpr uint8_t kNoChannelId = 0x0F;  // row 15 is always empty, so this ID fails every existence test
inline constexpr uint8_t kChannelNameBytes = 16;

// The exists byte of a configured row.
inline constexpr uint8_t kChannelExists = 0x10;

// IPMI channel protocol types.
inline constexpr uint8_t kProtocolIpmb = 0x01;
inline constexpr uint8_t kProtocolKcs = 0x05;

// IPMI channel medium types.
inline constexpr uint8_t kMediumIpmb = 0x01;
inline constexpr uint8_t kMediumLan = 0x04;
inline constexpr uint8_t kMediumSerial = 0x05;
inline constexpr uint8_t kMediumSystemInterface = 0x0C;
inline constexpr uint8_t kMediumRs485 = 0x60;

// Session support.
inline constexpr uint8_t kSessionLess = 0;
inline constexpr uint8_t kSingleSession = 1;
inline constexpr uint8_t kMultiSession = 2;

struct ChannelAuxInfo {
  uint8_t byte1;
  uint8_t byte2;
};
inline constexpr ChannelAuxInfo kAuxNone{0x00, 0x00};
inline constexpr ChannelAuxInfo kAuxSystemInterface{0xFF, 0xFF};

struct ChannelInfo {
  char name[kChannelNameBytes];  // NUL-terminated; also shown in traces
  uint8_t exists;                // kChannelExists, or 0 for an empty row
  uint8_t channelNumber;         // IPMI channel number 0-15
  uint8_t protocolType;
  uint8_t mediumType;
  uint8_t sessionSupport;
  ChannelAuxInfo auxInfo;   // reported by Get Channel Info
  uint8_t receiveQuota;     // items the channel may hold in the receive-message queue
  uint8_t trackingEntries;  // tracking records for requests sent out on the channel
  uint8_t retries;          // of a tracked request
  uint32_t timeoutMs;       // of a tracked request
  ChannelDriverOps ops;
};

inline constexpr ChannelDriverOps kNoChannelOps{nullptr, nullptr, nullptr, nullptr, nullptr};

// Indexed by channel ID.
extern const ChannelInfo G_asChannelInfoTable[kChannelCount];

// The requester name of a system-interface channel, found by the send operation of its row.
struct SystemInterfaceRequester {
  ChannelSendMsgFn sendMsg;
  const char* userId;
};
extern const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters;
