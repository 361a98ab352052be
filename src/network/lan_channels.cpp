// The numbering of LAN devices: the channel-table rows served by the host's LAN driver, in table order, built
// once on first use; and the NIC count of the device table.
#include "network/lan_channels.h"

#include <cstring>
#include <mutex>

#include "channel/channel_info.h"
#include "ipmistack/hal.h"
#include "platform/host_lan_channel.h"

uint8_t G_au8ChannelIDTable[kMaxLANDevices] = {};

namespace {

uint8_t S_u8LANDeviceCount = 0;
std::once_flag S_lanTableBuilt;
std::once_flag S_nicCountRead;
uint8_t S_u8NICCount = 0;

void BuildOnce() {
  std::call_once(S_lanTableBuilt, [] { LANIPCfgUpdateLANChannelInst(); });
}

}  // namespace

uint32_t LANIPCfgUpdateLANChannelInst(void) {
  const ChannelSendMsgFn lanSend = LANChannelSendMsg;
  uint8_t count = 0;
  static_assert(kChannelCount <= kMaxLANDevices, "every channel may be a LAN device");
  for (uint8_t channelId = 0; channelId < kChannelCount; ++channelId) {
    if (G_asChannelInfoTable[channelId].ops.SendMsg != lanSend) continue;
    G_au8ChannelIDTable[count++] = channelId;
  }
  S_u8LANDeviceCount = count;
  return 0;
}

uint32_t LANGetChannelInstNum(void) {
  BuildOnce();
  return S_u8LANDeviceCount;
}

// Only the first count entries name devices: the rest are zeros, which must not pass for channel 0.
uint8_t ChannelIDToDevID(uint8_t channelId) {
  const uint32_t count = LANGetChannelInstNum();
  for (uint8_t devId = 0; devId < count; ++devId) {
    if (G_au8ChannelIDTable[devId] == channelId) return devId;
  }
  return kNoLANDevice;
}

uint8_t DevIDToChannelID(uint8_t devId) {
  if (devId >= LANGetChannelInstNum()) return kNoLANDevice;
  return G_au8ChannelIDTable[devId];
}

uint8_t LANGetNICInstNum(void) {
  std::call_once(S_nicCountRead, [] { S_u8NICCount = static_cast<uint8_t>(RawLANNumber()); });
  return S_u8NICCount;
}

uint32_t UDPPeerIPv4(const UDPPeerAddress& peer) {
  uint32_t address = 0;
  std::memcpy(&address, peer.address, sizeof address);
  return address;
}

UDPPeerAddress UDPPeerFromIPv4(uint32_t hostOrderAddress, uint16_t port) {
  UDPPeerAddress peer{};
  peer.family = kPeerFamilyIPv4;
  std::memcpy(peer.address, &hostOrderAddress, sizeof hostOrderAddress);
  peer.port = port;
  return peer;
}
