// The KCS test program's board: the OS layer, the channel framework, the request queue and the KCS channel
// over the board's own KCS interfaces, with the listen task running. The tests play the host's driver
// (through the sockets) and the dispatcher (through the request queue and the channel's send).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipmistack/records.h"
#include "support/channel_delivery.h"
#include "support/queued_messages.h"
#include "support/seqpacket_client.h"

inline constexpr uint8_t kSmmId = 2;
inline constexpr uint8_t kHostId = 7;
inline constexpr uint8_t kKcs04Id = 8;
inline const std::string kHostSocket = "/state/kcs-host";
inline const std::string kSmmSocket = "/state/kcs-smm";

// What a Get Device ID sent before the start had completed produced, seen once the start had completed.
struct BeforeStart {
  bool received = false;  // the channel read the request from its device
  bool queued = false;
  std::optional<std::vector<uint8_t>> firstAnswer;  // of the client, after a second request was answered
};
extern BeforeStart g_beforeStart;

// Sends the packet and lets the channel take it in, as the event task does on the receive bit. False when
// the bit never came.
inline bool Deliver(const SeqpacketClient& client, uint8_t channelId, const std::vector<uint8_t>& packet) {
  return DeliverToChannel(client, channelId, packet);
}
// The request the channel queued, if any.
inline std::optional<IPMIMsg> TakeQueued() { return TakeQueuedRequest(); }
// Answers a queued request through the channel framework with the completion code and data given.
inline void Answer(const IPMIMsg& request, const std::vector<uint8_t>& ccAndData) {
  AnswerQueuedRequest(request, ccAndData);
}
