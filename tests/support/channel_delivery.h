// Handing a packet to a channel over its socket and letting the channel take it in, as the event task does
// when the channel signals that something arrived.
#pragma once

#include <cstdint>
#include <vector>

#include "support/seqpacket_client.h"

// Sends the packet and, once the channel's receive bit comes, has the channel read it. False when the send
// failed or the bit never came.
bool DeliverToChannel(const SeqpacketClient& client, uint8_t channelId, const std::vector<uint8_t>& packet);
