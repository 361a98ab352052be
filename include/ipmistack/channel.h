// The channel framework as its host sees it: the shape of a channel's driver operations (the host's own LAN
// driver supplies a send operation of that shape), the results they return, and the start function.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// One byte naming where a message came from: channel ID in bits 7:4, session slot in bits 3:0.
using ChannelHandle = uint8_t;
// Stands for the controller itself as a requester, and is refused by every send.
inline constexpr ChannelHandle kInvalidChannelHandle = 0xFF;

// Results of the framework's calls and of a channel's send operation.
inline constexpr uint32_t kChannelOk = 0;
inline constexpr uint32_t kChannelFailure = 1;
inline constexpr uint32_t kChannelInvalidHandle = 3;
inline constexpr uint32_t kChannelNotExist = 4;
inline constexpr uint32_t kChannelDisabled = 6;
inline constexpr uint32_t kChannelBusy = 8;
inline constexpr uint32_t kChannelNakOnWrite = 9;
inline constexpr uint32_t kChannelLostArbitration = 10;
inline constexpr uint32_t kChannelBusError = 11;

// The five operations of a channel; any of them may be absent from its row.
using ChannelReceiveMsgFn = void (*)(uint8_t channelId);
using ChannelSendMsgFn = uint32_t (*)(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg);
using ChannelTransmitReportFn = void (*)(uint8_t channelId, uint8_t failed);
using ChannelTimerExpiryFn = void (*)(uint8_t channelId, uint8_t kind);
using ChannelRowDataAccessFn = uint32_t (*)(uint8_t channelId, uint16_t code, void* in, void* out);

struct ChannelDriverOps {
  ChannelReceiveMsgFn ReceiveMsg;
  ChannelSendMsgFn SendMsg;
  ChannelTransmitReportFn AsynchronousTransmitReport;
  ChannelTimerExpiryFn TimerExpiry;
  ChannelRowDataAccessFn DataAccess;
};

// Enables every channel of the table and creates its lock; a row of the host's initialization table, run
// before any channel starts (hence its row's result type). kInitRowOk, or kInitRowFailed when a lock could not
// be created.
IPMI_API uint8_t ChannelAccessControlInit(void);
