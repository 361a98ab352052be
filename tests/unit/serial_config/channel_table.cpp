// The test program's channel table: the host's KCS, the serial channels of ports 0 and 1 with the serial
// channel's own operations, and a LAN channel.
#include <array>

#include "channel/channel_info.h"
#include "serial/serial_channel.h"
#include "support/channel_rows.h"

namespace {

// Builds the constant table that gives a channel number, by row position, its properties and
// driver operations. Rows 1 and 3 share one set of serial operations, so those functions have to
// tell the ports apart by the channel number passed to them. The KCS and LAN rows share a send
// that drops the message and returns 0.
uint32_t SendNothing(uint8_t, uint8_t, IPMIMsg*) { return 0; }

// The entries are positional: receive, send, transmit report, timer expiry, data access. The two
// sets below place their nulls by the same order.
constexpr ChannelDriverOps kSerialOps{SerChannelReceiveMsg, SerChannelSendMsg, SerChannelAsynchronousTransmitReport,
                                      SerChannelTimerExpiry, SerChannelDataAccess};
constexpr ChannelDriverOps kKcsOps{nullptr, SendNothing, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kLanOps{nullptr, SendNothing, nullptr, nullptr, nullptr};
// The outer braces are the std::array, the next its inner array, the innermost the single
// requester.
constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{SendNothing, "IPMIKCS"}}};

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    /* 0 */ {"KCS", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    /* 1 */ {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 8, 5, 500, kSerialOps},
    /* 2 */ {"LAN", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    /* 3 */ {"Serial-2", kChannelExists, 0x05, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 8, 5, 500, kSerialOps},
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};
