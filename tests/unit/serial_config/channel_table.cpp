// The test program's channel table: the host's KCS, the serial channel of port 0 (its data access reaches the
// configuration's handlers, and records the mux requests it is asked), and a LAN channel.
#include <array>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "serial_config_fixture.h"
#include "support/channel_rows.h"

MuxAccessDouble g_muxAccess;

namespace {

uint32_t SerialAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  SerChannelInst* instance = &g_instances[0];
  (void)channelId;
  switch (code) {
    case kDaSetSerialConfigParam:
      OnSerCmdSetSerConfig(instance, static_cast<SerConfigSetRequest*>(in), static_cast<SerConfigSetResponse*>(out));
      return kDataAccessHandled;
    case kDaGetSerialConfigParam:
      OnSerCmdGetSerConfig(instance, static_cast<SerConfigGetRequest*>(in), static_cast<SerConfigGetResponse*>(out));
      return kDataAccessHandled;
    case kDaTerminalRequest:
      OnSerTASCGetCmdTCFG(instance, in, static_cast<SerTcfgGetResponse*>(out));
      return kDataAccessHandled;
    case kDaTerminalRequest2:
      OnSerTASCSetCmdTCFG(instance, static_cast<SerTcfgSetRequest*>(in), static_cast<SerTcfgSetResponse*>(out));
      return kDataAccessHandled;
    case kDaSetSerialMux:
      g_muxAccess.mux = *static_cast<SerMuxRequest*>(in);
      *static_cast<SerMuxResponse*>(out) = g_muxAccess.muxAnswer;
      return g_muxAccess.result;
    case kDaSetSerialRoutingMux:
      g_muxAccess.routing = *static_cast<SerRoutingMuxRequest*>(in);
      *static_cast<SerRoutingMuxResponse*>(out) = g_muxAccess.routingAnswer;
      return g_muxAccess.result;
    default:
      return kDataAccessNotHandled;
  }
}

uint32_t SendNothing(uint8_t, uint8_t, IPMIMsg*) { return 0; }

constexpr ChannelDriverOps kSerialOps{nullptr, SendNothing, nullptr, nullptr, SerialAccess};
constexpr ChannelDriverOps kKcsOps{nullptr, SendNothing, nullptr, nullptr, nullptr};
constexpr ChannelDriverOps kLanOps{nullptr, SendNothing, nullptr, nullptr, nullptr};

}  // namespace

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    /* 0 */ {"KCS", kChannelExists, 0x0F, kProtocolKcs, kMediumSystemInterface, kSessionLess, kAuxSystemInterface, 0, 0, 0, 0, kKcsOps},
    /* 1 */ {"Serial", kChannelExists, 0x02, kProtocolIpmb, kMediumSerial, kSingleSession, kAuxNone, 4, 8, 5, 500, kSerialOps},
    /* 2 */ {"LAN", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kChannelTableEnd,
};
// clang-format on

const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{};
