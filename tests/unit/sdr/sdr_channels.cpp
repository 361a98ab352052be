// The SDR test program's channel table: what the agent sends to other controllers over IPMB is recorded
// instead of sent. Channel 7 is a system interface, as the reservation tests expect.
#include <array>
#include <span>

#include "channel/channel_info.h"
#include "support/channel_rows.h"
#include "support/recording_send.h"

namespace {

constexpr std::array<SystemInterfaceRequester, 1> kRequesters{{{RecordingSendKcs, "IPMIKCS"}}};

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    {"IPMB", kChannelExists, 0x00, kProtocolIpmb, kMediumIpmb, kSessionLess, kAuxNone, 4, 8, 0, 500, kRecordingOps},
    kUndefinedChannel,
    kUndefinedChannel,
    {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 4, 0, 500, kRecordingOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    {"KCS-HOST", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kRecordingKcsOps},
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kUndefinedChannel,
    kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kRequesters};
