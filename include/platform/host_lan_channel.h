// The host's LAN channel driver: sends on the LAN channels, its memory and its persistent record, registered
// with the library's storage.
#pragma once

#include <cstdint>

#include "ipmistack/api.h"
#include "ipmistack/records.h"

// The send operation of the LAN rows of the channel table (the channel-framework shape): a row with it is a
// LAN channel. Weak, so that the library also serves a host without a LAN driver, which has no LAN channels.
IPMI_API uint32_t LANChannelSendMsg(uint8_t channelId, uint8_t sessionSlot, IPMIMsg* msg) __attribute__((weak));

// A row of the library's memory-size table: keeps its memory ID and returns the bytes the driver needs.
IPMI_API uint32_t CalcLANChannelMemSize(uint8_t memoryId);

// Bytes of the LAN channel record per LAN instance.
inline constexpr uint16_t kLANChannelPSRecordBytes = 72;

// Registers the LAN channel record (kLANChannelPSRecordBytes per LAN instance) and keeps its PS ID in
// G_u8PSLANCfgID; returns the ID, FFh when refused.
IPMI_API uint8_t RegisterLANConfigPSID(void);

extern "C" {
extern uint8_t G_u8PSLANCfgID;
}
