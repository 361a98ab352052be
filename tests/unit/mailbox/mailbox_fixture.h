// The mailbox test program's board: the OS layer, the channel framework, the request queue and the mailbox
// channel over the board's mailbox socket, with the listen task running. The tests play the host (through
// the socket) and the dispatcher (through the request queue and the channel's send).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipmistack/records.h"
#include "support/channel_delivery.h"
#include "support/queued_messages.h"
#include "support/seqpacket_client.h"

inline constexpr uint8_t kMailboxId = 4;
inline const std::string kMailboxSocket = "/state/mailbox";

struct BeforeStart {
  bool received = false;
  bool queued = false;
  uint32_t pendingAfter = 0;
  std::optional<std::vector<uint8_t>> firstAnswer;  // after a second request was answered
};
extern BeforeStart g_beforeStart;

// A request frame with a correct checksum (plus checksumError), its length field the frame's length unless
// given.
std::vector<uint8_t> Frame(uint8_t netFnLun, uint8_t cmd, const std::vector<uint8_t>& data, uint8_t noResponse = 0,
                           uint8_t checksumError = 0, std::optional<uint16_t> lengthField = std::nullopt);
std::vector<uint8_t> Concat(std::vector<uint8_t> first, const std::vector<uint8_t>& second);

inline bool Deliver(const SeqpacketClient& client, const std::vector<uint8_t>& packet) {
  return DeliverToChannel(client, kMailboxId, packet);
}
inline std::optional<IPMIMsg> TakeQueued() { return TakeQueuedRequest(); }
inline void Answer(const IPMIMsg& request, const std::vector<uint8_t>& ccAndData) {
  AnswerQueuedRequest(request, ccAndData);
}
