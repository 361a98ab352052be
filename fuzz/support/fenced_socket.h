// A client of one of the board's SOCK_SEQPACKET interfaces that knows when the firmware has handled what it
// sent: after each input it sends a probe and waits for the probe's answer, dropping whatever came before it.
// An interface whose driver is polled on a timer can be given a nudge, which the client calls while it waits,
// so that the poll runs as soon as there is something to find rather than at its next tick.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/firmware.h"
#include "support/seqpacket_client.h"

class FencedSocket {
 public:
  using IsProbeAnswer = std::function<bool(const Bytes&)>;
  using Nudge = std::function<void()>;

  // Connects to the interface's socket in the state folder (waiting for it to appear).
  FencedSocket(const std::string& name, Bytes probe, IsProbeAnswer isProbeAnswer, Nudge nudge = {});

  // Sends the input (nothing when it is empty), then the probe, and returns once the probe is answered.
  void Exchange(const Bytes& input);

 private:
  std::string name_;
  std::unique_ptr<SeqpacketClient> client_;
  Bytes probe_;
  IsProbeAnswer isProbeAnswer_;
  Nudge nudge_;
};
