// What the network tests share: the program's channel table (LAN channels at IDs 1, 8 and 9), the system log
// read back from the socket the C library writes to, and the `ip` tool run with an argument vector.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

inline constexpr uint8_t kLanChannelA = 1;
inline constexpr uint8_t kLanChannelB = 8;
inline constexpr uint8_t kLanChannelC = 9;

// Runs /usr/sbin/ip (or the first `ip` on PATH) with these arguments; its exit status, or -1 when it could not run.
int RunIp(std::initializer_list<const char*> arguments);

// The system log of this program.
class SystemLogReader {
 public:
  static SystemLogReader& Instance();
  // Drops every record received so far.
  void Drain();
  // The first record, from now until the deadline, whose text contains `part`; nothing when none came.
  std::optional<std::string> WaitFor(const std::string& part,
                                     std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

 private:
  SystemLogReader();
  int socket_ = -1;
};
