// The channel table of this controller: a row at the position of each channel ID, and undefined rows up to the
// last. A row reads:
//   {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kIpmbOps},
// name, exists, IPMI channel number, protocol, medium, sessions, aux bytes, receive quota, tracking records,
// retries, tracking time-out in ms, and the module's ChannelDriverOps.
// The file holds these two tables and nothing else, so that a program linking the static library may supply its
// own in their place.
#include <array>

#include "channel/channel_info.h"
#include "channel/ipc/ipc_channel.h"
#include "channel/ipmb/ipmb_channel.h"
#include "channel/kcs/kcs.h"
#include "channel/mailbox/mailbox.h"
#include "network/lan_channel_access.h"
#include "platform/host_lan_channel.h"
#include "serial/serial_channel.h"

namespace {

constexpr ChannelInfo kUndefinedRow{"UNDEFINED", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};
constexpr ChannelInfo kLastRow{"", 0, 0, 0, 0, kSessionLess, kAuxNone, 0, 0, 0, 0, kNoChannelOps};

constexpr ChannelDriverOps kIpmbOps{IPMBChannelReceiveMsg, IPMBChannelSendMsg, IPMBChannelAsynchronousTransmitReport,
                                    IPMBChannelTimerExpiry, IPMBChannelDataAccess};
constexpr ChannelDriverOps kIpcOps{IPMIIPCChannelReceiveMsg, IPMIIPCChannelSendMsg, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kKcsOps{KCSChannelReceiveMsg, KCSChannelSendMsg, nullptr, nullptr, KCSChannelDataAccess};
constexpr ChannelDriverOps kMboxOps{MBoxChannelReceiveMsg, MBoxChannelSendMsg, nullptr, nullptr, nullptr};
// LAN traffic enters through the RMCP listeners and the session layer, so a LAN row has no receive operation.
constexpr ChannelDriverOps kLanOps{nullptr, LANChannelSendMsg, nullptr, nullptr, LANChannelDataAccess};
constexpr ChannelDriverOps kSerialOps{SerChannelReceiveMsg, SerChannelSendMsg, SerChannelAsynchronousTransmitReport,
                                      SerChannelTimerExpiry, SerChannelDataAccess};

// System-interface channels name their requester for the audit by their send operation.
// clang-format off
constexpr std::array kSystemInterfaceRequesters{
    SystemInterfaceRequester{KCSChannelSendMsg, "IPMIKCS"},
    SystemInterfaceRequester{IPMIIPCChannelSendMsg, "IPMIVKCS"},
    SystemInterfaceRequester{MBoxChannelSendMsg, "IPMIMBOX"},
};
// clang-format on

}  // namespace

// Rows are kept one to a line, however long.
// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    /* 0 */ {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kIpmbOps},
    /* 1 */ {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 4, 5, 500, kSerialOps},
    /* 2 */ {"KCS-SMM", kChannelExists, 0x08, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    /* 3 */ {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    /* 4 */ {"MBOX", kChannelExists, 0x0C, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kMboxOps},
    /* 5 */ {"LAN-USB", kChannelExists, 0x09, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 5, 2000, kLanOps},
    /* 6 */ {"IPC", kChannelExists, 0x03, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kIpcOps},
    /* 7 */ {"KCS-HOST", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    /* 8 */ {"KCS-04", kChannelExists, 0x04, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    /* 9 */ {"LAN-07", kChannelExists, 0x07, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 3, 1000, kLanOps},
    /* 10 */ {"LAN-0A", kChannelExists, 0x0A, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    /* 11 */ {"LAN-0B", kChannelExists, 0x0B, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 3, 1000, kLanOps},
    kUndefinedRow,
    kUndefinedRow,
    kUndefinedRow,
    kLastRow,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kSystemInterfaceRequesters};
