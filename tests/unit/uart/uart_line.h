// The far end of a board UART as the tests hold it: the pseudo-terminal's slave opened through its link in the
// state folder, raw, with bounded reads and writes; and the event group the drivers report to.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ipmistack/os.h"

class UartLine {
 public:
  // Opens /state/<name>; check Ok().
  explicit UartLine(const std::string& name);
  ~UartLine();
  UartLine(const UartLine&) = delete;
  UartLine& operator=(const UartLine&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool Write(const std::vector<uint8_t>& bytes) const;
  // Exactly n bytes, or what arrived before the limit.
  std::vector<uint8_t> Read(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  void Flush() const;

 private:
  int fd_ = -1;
};

// An event group of the test's own; Wait returns the bits of mask seen within the limit, and clears them.
class DriverEvents {
 public:
  DriverEvents();
  LxEventFlags* Group() { return &group_; }
  uint32_t Wait(uint32_t mask, uint32_t ticks = 500);
  void Clear(uint32_t mask);

 private:
  LxEventFlags group_ = nullptr;
};
