// The far end of the board's serial line, its `serial` pseudo-terminal, as a terminal or a serial client
// holds it: bytes out, and what the board sent back read until a pattern of the caller's shows up.
//
// The serial driver collects what the line received on a timer, one tick (10 ms) apart. An input does not
// wait for it: Feed hands the bytes to the driver's parser as that timer would, below the line's timing. The
// probes go through the line itself, and while they wait for an answer the program runs the driver's
// collection every fraction of a millisecond, beside the driver's own timer.
#pragma once

#include <functional>

#include "support/firmware.h"

class SerialLine {
 public:
  using Until = std::function<bool(const Bytes& received)>;

  SerialLine();
  void Write(const Bytes& bytes) const;
  // Hands the bytes to the driver's parser a receive buffer's worth at a time, as its timer hands over what
  // the line received, and after each waits until the channel has taken the frame or line it completed (for
  // about a tick at most: a channel that does not take it makes the line drop what follows, as it would).
  void Feed(const Bytes& bytes) const;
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

// The line's settings over the system interface: the connection mode (Serial/Modem parameter 3), the
// settings that decide whether the line answers as it did at the start (remembered once, put back after an
// input changed them), and the mux handed back to the controller.
bool SetSerialConnectionMode(uint8_t mode);
void RememberSerialSettings();
void RestoreSerialSettings();
bool ReturnSerialMuxToController();
// Whether the line is in the given mode (kSerModeBasic, kSerModeTerminal) with the mux at the controller and
// whether its session is logged in, as the firmware holds them.
bool SerialLineAtController(uint8_t mode);
// Puts back what an input may have changed so that the line does not answer: the settings remembered, the
// channel's access and mux, and the connection mode (with the direct bit); asks again while the channel is busy.
void PutLineBack(uint8_t connectionMode);
bool SerialSessionActive();
