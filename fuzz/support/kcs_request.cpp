// The KCS request of the fuzz programs.
#include "support/kcs_request.h"

#include "support/seqpacket_client.h"

namespace {

constexpr int kAnswerWaitMs = 10000;
constexpr size_t kAnswerHeaderBytes = 2;  // NetFn/LUN and command before the completion code

}  // namespace

std::optional<Bytes> KcsRequest(uint8_t netFn, uint8_t cmd, const Bytes& data) {
  static SeqpacketClient& kcs = *new SeqpacketClient("/state/kcs-host");
  Bytes packet{static_cast<uint8_t>(netFn << 2), cmd};
  packet.insert(packet.end(), data.begin(), data.end());
  if (!kcs.Send(packet)) return std::nullopt;
  for (;;) {
    const std::optional<Bytes> answer = kcs.Receive(kAnswerWaitMs);
    if (!answer) return std::nullopt;
    if (answer->size() > kAnswerHeaderBytes && (*answer)[0] >> 2 == (netFn | 1) && (*answer)[1] == cmd) {
      return Bytes(answer->begin() + kAnswerHeaderBytes, answer->end());
    }
  }
}
