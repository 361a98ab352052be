// The LAN channel's own data access: the channel-level LAN parameters (set-in-progress, authentication
// types, RMCP port, cipher-suite privileges, bad-password policy, IPv6 traffic), channel access, channel keys,
// a raw IPv4 send and the channel's command-support mask, with the persistent copy in the LAN channel record.
#pragma once

#include <cstddef>
#include <cstdint>

struct LANCfgAccessRequest;
struct LANCfgAccessResponse;

// The DataAccess operation of the LAN rows: kDataAccessHandled (completion code in out byte 0),
// kDataAccessNotHandled or kDataAccessBusy.
uint32_t LANChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out);

// 305h: a datagram sent from the channel's socket; a non-zero MAC is first declared as the address's
// neighbour entry.
inline constexpr uint32_t kLANRawMACBytes = 6;
struct LANRawSendRequest {
  const uint32_t* address;  // IPv4, network order
  const uint8_t* mac;       // kLANRawMACBytes, or null
  uint16_t port;
  uint16_t length;
  const uint8_t* data;
};

// Power-state changes: 0 off, 1 on, 2 cycle done, 3 hard reset done.
void LANChannelOnPowerStateChange(uint8_t change);

// The LAN parameters this channel answers itself (codes 301h and 302h): kDataAccessHandled with the completion
// code in the response, or kDataAccessNotHandled for a parameter left to the LAN IP configuration and the
// handlers after it.
uint32_t LANChannelOnSetLANCfgParam(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response);
uint32_t LANChannelOnGetLANCfgParam(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response);
void LANChannelOnSetBadPasswordThreshold(uint8_t channelId, LANCfgAccessRequest* request,
                                         LANCfgAccessResponse* response);
void LANChannelOnGetBadPasswordThreshold(uint8_t channelId, LANCfgAccessRequest* request,
                                         LANCfgAccessResponse* response);

// The set-in-progress flag of all LAN channels (0 or 1).
uint8_t LANChannelSetInProgress(void);
void LANChannelWriteSetInProgress(uint8_t value);
