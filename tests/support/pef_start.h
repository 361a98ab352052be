// PEF started for a test program over persistent storage that holds PEF's two records, with the low-speed
// event task that carries its deferred work.
#pragma once

#include "channel/channel_info.h"
#include "support/channel_rows.h"

// The channel table's rows of the PEF programs: a serial row at ID 1 and a LAN row at ID 3 whose data access is
// the program's own.
// clang-format off
inline constexpr ChannelInfo kPEFProgramSerial{"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 0, 500, kNoChannelOps};
constexpr ChannelInfo PEFProgramLan(ChannelDriverOps ops) {
  return {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 0, 500, ops};
}
// clang-format on

// Fatal failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartPEFWithItsRecords();
