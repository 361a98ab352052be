// What the LAN configuration test programs share: the channel rows of their table (LAN channels sent through
// the program's own LANChannelSendMsg, and the system interface) and the services they start first.
#pragma once

#include <array>
#include <cstdint>

#include "channel/channel_info.h"
#include "platform/host_lan_channel.h"

uint32_t LanProgramSendKcs(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg);

inline constexpr ChannelDriverOps kLanProgramLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, nullptr};
inline constexpr ChannelDriverOps kLanProgramKcsOps{nullptr, LanProgramSendKcs, nullptr, nullptr, nullptr};
// clang-format off
inline constexpr ChannelInfo kLanProgramLan{"LAN", kChannelExists, 1, 0x01, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanProgramLanOps};
inline constexpr ChannelInfo kLanProgramKcs{"KCS", kChannelExists, 0x0F, 0x05, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kLanProgramKcsOps};
// clang-format on
inline constexpr std::array<SystemInterfaceRequester, 1> kLanProgramRequesters{{{LanProgramSendKcs, "IPMIKCS"}}};

// The OS layer with its ticks, the GP events with a server of the high-speed group, and the defaults table.
// Fatal failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartLanProgramServices();
