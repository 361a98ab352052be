// The channel, session and user command tests run over a channel table of their own: an IPMB row and a KCS
// row without sessions, and a LAN row with sessions whose data access, like the class-100h and class-200h
// handlers, is answered by whatever the test installs. Defined here, the table takes the place of the
// library's at link time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ipmistack/records.h"

inline constexpr uint8_t kIpmbId = 0;
inline constexpr uint8_t kLanId = 3;
inline constexpr uint8_t kKcsId = 7;
inline constexpr uint8_t kLanNumber = 1;
inline constexpr uint8_t kSerialId = 2;
inline constexpr uint8_t kSerialNumber = 2;
inline constexpr uint8_t kKcsNumber = 0x0F;
// A request from session slot 2 of the LAN channel.
inline constexpr uint8_t kLanHandle = kLanId << 4 | 2;

// One data access as a service saw it: who asked (channel ID, or the handle for the by-handle codes), the
// code, and whether the channel's row or a registered handler took it.
struct Asked {
  uint8_t who;
  uint16_t code;
  bool byRow;
};

// Answers every data access: gets the input and output records, returns the data-access result. The default
// declines (7).
using Service = std::function<uint32_t(uint16_t code, void* in, void* out)>;

struct ServiceLog {
  std::vector<Asked> asked;
  Service answer;
};
extern ServiceLog g_services;
void ResetServices(Service answer = nullptr);
