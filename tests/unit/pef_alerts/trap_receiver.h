// A trap receiver for the tests: snmptrapd on the loopback addresses of the test's own network namespace,
// logging to a file that the tests read back as traps.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ReceivedTrap {
  std::string community;
  std::string source;  // "UDP" or "UDP/IPv6"
  uint32_t specificTrap = 0;
  std::vector<uint8_t> bytes;
};

class TrapReceiver {
 public:
  // Starts the receiver and waits until it listens; Started() says whether it did.
  TrapReceiver();
  ~TrapReceiver();
  bool Started() const { return started_; }
  // Every trap logged so far.
  std::vector<ReceivedTrap> Traps() const;
  // Waits (bounded) until at least count traps are logged; the traps then logged.
  std::vector<ReceivedTrap> WaitFor(size_t count) const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  bool started_ = false;
};
