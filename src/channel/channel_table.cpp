// The channel table of this controller. A channel's row arrives with its module, at the position of its
// channel ID; a position whose module is not built is an empty row. A row reads:
//   {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kIpmbOps},
// name, exists, IPMI channel number, protocol, medium, sessions, aux bytes, receive quota, tracking records,
// retries, tracking time-out in ms, and the module's ChannelDriverOps.
// The file holds these two tables and nothing else, so that a program linking the static library may supply its
// own in their place.
#include <array>

#include "channel/channel_info.h"

namespace {

constexpr ChannelInfo kUndefinedRow{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr ChannelInfo kLastRow{"", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};

// System-interface channels name their requester for the audit by their send operation.
constexpr std::array<SystemInterfaceRequester, 0> kSystemInterfaceRequesters{};

}  // namespace

// Rows are kept one to a line, however long.
// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    /* 0 IPMB */ kUndefinedRow,
    /* 1 Serial */ kUndefinedRow,
    /* 2 KCS-SMM */ kUndefinedRow,
    /* 3 LAN-01 */ kUndefinedRow,
    /* 4 MBOX */ kUndefinedRow,
    /* 5 LAN-USB */ kUndefinedRow,
    /* 6 IPC */ kUndefinedRow,
    /* 7 KCS-HOST */ kUndefinedRow,
    /* 8 KCS-04 */ kUndefinedRow,
    /* 9 LAN-07 */ kUndefinedRow,
    /* 10 LAN-0A */ kUndefinedRow,
    /* 11 LAN-0B */ kUndefinedRow,
    kUndefinedRow,
    kUndefinedRow,
    kUndefinedRow,
    kLastRow,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kSystemInterfaceRequesters};
