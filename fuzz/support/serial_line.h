// The far end of the board's serial line, its `serial` pseudo-terminal, as a terminal or a serial client
// holds it: bytes out, and what the board sent back read until a pattern of the caller's shows up.
#pragma once

#include <functional>

#include "support/firmware.h"

class SerialLine {
 public:
  using Until = std::function<bool(const Bytes& received)>;

  SerialLine();
  void Write(const Bytes& bytes) const;
  // Reads until the bytes received since the last call satisfy `until`; false when the wait ran out first.
  bool ReadUntil(const Until& until, int waitMs);
  // Writes the probe and reads until `until`, writing it again after waits that double from a short one,
  // since a line that arrives while the controller still answers the one before is dropped; false when the
  // waits add up to about `waitMs` without the answer.
  bool Probe(const Bytes& probe, const Until& until, int waitMs);

 private:
  int fd_ = -1;
  Bytes received_;
};

// The line's settings over the system interface: the connection mode (Serial/Modem parameter 3) and the mux
// handed back to the controller.
bool SetSerialConnectionMode(uint8_t mode);
bool ReturnSerialMuxToController();
