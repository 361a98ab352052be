// The OEM LAN parameters that read or stage settings of one interface of the current network mode: state,
// link settings, MTU, MAC, IPv6 state and link-local address, IPv4 address and mask, DUID, ARP echo target.
#include <arpa/inet.h>
#include <sys/syslog.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "network/lan_records.h"
#include "network/oem_lan.h"
#include "platform/config_framework.h"

namespace {

constexpr const char* kArpEchoFinishKey = "watchdog_arpecho_finish";
constexpr uint8_t kLinkAutoNegotiation = 0;
constexpr uint8_t kLinkSpeed = 1;
constexpr uint8_t kLinkDuplex = 2;
constexpr uint8_t kUnknownLink = 0xFF;
constexpr uint8_t kOemIPv6On = 1;

#define OEM_FAIL(code) (std::printf("Func:%s, Line%d, Error Code=%x\n", __func__, __LINE__, (code)), kOemFailed)

// C1h and CBh concern the management interface; the others the interface the mode works on.
uint32_t InterfaceFor(uint8_t parameter, uint8_t* absIf) {
  if (parameter == kOemInterfaceState || parameter == kOemIPv4Address) {
    return qorv_porlux_getifidbytype(kNetIfTypeManagement, absIf) == kNetMgrOk ? kOemOk : kOemFailed;
  }
  return qorv_porlux_working_interface(absIf) == kNetMgrOk ? kOemOk : kOemFailed;
}

// The LAN device served on the interface: the map is asked, never the interface number itself.
uint8_t DeviceOfInterface(uint8_t absIf) {
  if (G_psLANAbsIfDescTable == nullptr || absIf == kNoAbsIf) return 0xFF;
  const uint32_t devices = LANGetChannelInstNum();
  for (uint32_t d = 0; d < devices; ++d) {
    if (G_psLANAbsIfDescTable[d].absIfId == absIf) return static_cast<uint8_t>(d);
  }
  return 0xFF;
}

bool ParseIPv4(const char* text, ByteWriter& out) {
  uint8_t address[4] = {};
  if (inet_pton(AF_INET, text, address) != 1) return false;
  out.Bytes(address);
  return true;
}

void FormatIPv4(std::span<const uint8_t> bytes, char (&out)[kNetIPv4TextBytes]) {
  std::memset(out, 0, sizeof out);
  std::snprintf(out, sizeof out, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Link-status codes 1, 2, 4 are answered as 0, 1, 2.
uint8_t SpeedValue(uint8_t code) {
  if (code == 1) return 0;
  if (code == 2) return 1;
  if (code == 4) return 2;
  return kUnknownLink;
}

uint32_t GetArpEchoFinish(ByteWriter& out) {
  char text[kNetIPv6TextBytes] = {};
  if (yvo_config_get_str(kArpEchoFinishKey, text, sizeof text) == 0 || !ParseIPv4(text, out)) {
    out.U32Be(0);
  }
  return kOemOk;
}

uint32_t GetFromRecord(uint8_t parameter, const NetIfConfig& c, bool linkKnown, const NetLinkStatus& link,
                       ByteWriter& out) {
  // Auto-negotiation on with the link down says nothing of the link's speed or duplex.
  const bool linkUnknown = !linkKnown || (c.linkSettings[kLinkAutoNegotiation] == 2 && link.linkState != kNetStateOn);
  switch (parameter) {
    case kOemInterfaceState:
      out.U8(c.ifState == kNetStateOn ? 1 : 0);
      return kOemOk;
    case kOemDuid:
      return OEMLANGetDUID(c.dhcpv6Duid, out);
    case kOemAutoNegotiation:
      out.U8(c.linkSettings[kLinkAutoNegotiation] >> 1);
      return kOemOk;
    case kOemLinkSpeed:
      out.U8(linkUnknown ? kUnknownLink : SpeedValue(link.speedCode));
      return kOemOk;
    case kOemDuplex:
      out.U8(linkUnknown ? kUnknownLink : (link.flag == 1 ? 1 : 0));
      return kOemOk;
    case kOemMtu:
      out.U16Le(c.mtu);
      return kOemOk;
    case kOemMac:
      out.Bytes(c.mac);
      return kOemOk;
    case kOemIPv6LinkLocal: {
      uint8_t address[16] = {};
      if (OEMLANCovIPV6Addr(c.ipv6LinkLocal, address) != kOemOk) return kOemFailed;
      out.U8(static_cast<uint8_t>(c.ipv6PrefixLength & 0xFF)).Bytes(address);
      return kOemOk;
    }
    case kOemIPv6State:
      out.U8(c.ipv6State >> 1);
      return kOemOk;
    case kOemIPv4Address:
      return ParseIPv4(c.ipv4Address, out) && ParseIPv4(c.ipv4Mask, out) ? kOemOk : kOemFailed;
    default:
      return kOemFailed;
  }
}

}  // namespace

uint32_t OEMLANGetNetModeConf(uint32_t mode, NetModeConfig& config) {
  config = NetModeConfig{};
  config.mode = static_cast<uint8_t>(mode);
  if (qorv_porlux_netmgetif(mode, config.interfaces, sizeof config.interfaces, &config.ifCount) != kNetMgrOk) {
    return kOemFailed;
  }
  if (qorv_porlux_netmgetdev(mode, config.devices, sizeof config.devices, &config.devCount) != kNetMgrOk) {
    return kOemFailed;
  }
  return kOemOk;
}

uint8_t OEMLANFindDevDescIdx(const NetModeConfig* config, uint8_t absIfId) {
  if (config == nullptr || config->devCount == 0) return kOemNoDescriptor;
  const uint8_t count = std::min<uint8_t>(config->devCount, kNetModeDevDescs);
  for (uint8_t i = 0; i < count; ++i) {
    if (config->devices[i].absIfId == absIfId) return i;
  }
  return kOemNoDescriptor;
}

uint32_t OEMLANExecuteCmd(bool set, uint8_t parameter, std::span<const uint8_t> data, uint8_t requesterHandle,
                          ByteWriter& out) {
  uint32_t mode = 0;
  const int32_t status = qorv_porlux_netmgetmode(&mode);
  if (status != kNetMgrOk) return OEM_FAIL(status);
  NetModeConfig config{};
  if (OEMLANGetNetModeConf(mode, config) != kOemOk) return OEM_FAIL(mode);
  const uint32_t result = set ? OEMLANSetConf(parameter, config, data, requesterHandle) : OEMLANGetConf(parameter, out);
  if (result != kOemOk) return OEM_FAIL(parameter);
  return kOemOk;
}

uint32_t OEMLANGetConf(uint8_t parameter, ByteWriter& out) {
  if (parameter == kOemArpEchoFinish) return GetArpEchoFinish(out);
  uint8_t absIf = 0;
  if (InterfaceFor(parameter, &absIf) != kOemOk) return kOemFailed;
  NetIfConfig config{};
  if (qorv_porlux_ifconfget(absIf, &config) != kNetMgrOk) return kOemFailed;
  NetLinkStatus link{};
  const bool linkKnown = qorv_porlux_getlinkstatus(absIf, &link) == kNetMgrOk;
  return GetFromRecord(parameter, config, linkKnown, link, out);
}

namespace {

// The one-hot bit must be one the device can take.
bool StageLinkSetting(const NetModeConfig& mode, uint8_t absIf, uint8_t setting, uint8_t bit, NetIfConfig& staged,
                      uint8_t parameter, uint8_t value) {
  const uint8_t index = OEMLANFindDevDescIdx(&mode, absIf);
  if (index == kOemNoDescriptor || (mode.devices[index].linkCapabilities[setting] & bit) == 0) {
    syslog(LOG_INFO, "[OEMLANSetConf]: set %d failed, data [%x]\n", parameter, value);
    return false;
  }
  staged.linkSettings[setting] = bit;
  return true;
}

bool Stage(uint8_t parameter, const NetModeConfig& mode, uint8_t absIf, std::span<const uint8_t> data,
           NetIfConfig& staged) {
  const uint8_t value = data[0];
  switch (parameter) {
    case kOemInterfaceState:
      staged.ifState = value != 0 ? kNetStateOn : kNetStateOff;
      return true;
    case kOemAutoNegotiation:
      return StageLinkSetting(mode, absIf, kLinkAutoNegotiation, static_cast<uint8_t>(1u << value), staged, parameter,
                              value);
    case kOemLinkSpeed:
      return StageLinkSetting(mode, absIf, kLinkSpeed, static_cast<uint8_t>(1u << value), staged, parameter, value);
    case kOemDuplex:
      return StageLinkSetting(mode, absIf, kLinkDuplex, value != 0 ? 1 : 2, staged, parameter, value);
    case kOemMtu:
      staged.mtu = ByteReader(data).U16Le();
      return true;
    case kOemMac:
      std::memcpy(staged.mac, data.data(), sizeof staged.mac);
      return true;
    case kOemIPv6State:
      staged.ipv6State = static_cast<uint8_t>(1u << value);
      return true;
    case kOemIPv4Address:
      FormatIPv4(data.first(4), staged.ipv4Address);
      FormatIPv4(data.subspan(4, 4), staged.ipv4Mask);
      return true;
    case kOemArpEchoFinish: {
      char text[kNetIPv4TextBytes];
      FormatIPv4(data.first(4), text);
      return yvo_config_set_str(kArpEchoFinishKey, text, 1) != 0;
    }
    default:
      return false;
  }
}

}  // namespace

bool OEMLANIPv6FitsMtu(uint8_t parameter, std::span<const uint8_t> data) {
  uint8_t absIf = 0;
  if (InterfaceFor(parameter, &absIf) != kOemOk) return true;
  const uint8_t devId = DeviceOfInterface(absIf);
  if (parameter == kOemMtu) return LANIPv6FitsMtu(devId, ByteReader(data).U16Le(), std::nullopt);
  if (parameter == kOemIPv6State) return LANIPv6FitsMtu(devId, std::nullopt, data[0] == kOemIPv6On);
  return true;
}

uint32_t OEMLANSetConf(uint8_t parameter, const NetModeConfig& config, std::span<const uint8_t> data,
                       uint8_t requesterHandle) {
  uint8_t absIf = 0;
  if (InterfaceFor(parameter, &absIf) != kOemOk) return kOemFailed;
  const uint8_t devId = DeviceOfInterface(absIf);
  if (devId == 0xFF || G_network_config == nullptr) return kOemFailed;
  // From the look at the slot until the apply is armed: a value staged while the apply empties the record
  // would be answered as set and never applied.
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  if (DelayApplyRunning(devId)) return kOemFailed;
  NetIfConfig& staged = G_network_config[devId].ifConfig;
  if (!Stage(parameter, config, absIf, data, staged)) {
    std::printf("Func:%s, Line%d, Error Code=%x\n", __func__, __LINE__, parameter);
    return kOemFailed;
  }
  RecordRequester(requesterHandle, staged.requester);
  return LANIPCfgSetDirtyFlag(devId, kDirtyInterface) == kDelayedApplyOk ? kOemOk : kOemFailed;
}

// "0a:1b:..." into a count byte and the bytes; an empty text is a DUID of no bytes.
uint32_t OEMLANGetDUID(const char* text, ByteWriter& out) {
  constexpr size_t kMaxDuidBytes = 130;
  uint8_t bytes[kMaxDuidBytes] = {};
  size_t count = 0;
  const char* p = text;
  const char* end = text + strnlen(text, kNetDuidTextBytes);
  while (p < end) {
    if (count == kMaxDuidBytes || end - p < 2 || std::isxdigit(static_cast<unsigned char>(p[0])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(p[1])) == 0) {
      return kOemFailed;
    }
    const char pair[3] = {p[0], p[1], '\0'};
    bytes[count++] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    p += 2;
    if (p == end) break;
    if (*p != ':' || ++p == end) return kOemFailed;  // a separator must have a byte after it
  }
  out.U8(static_cast<uint8_t>(count)).Bytes(std::span(bytes, count));
  return kOemOk;
}

uint32_t OEMLANCovIPV6Addr(const char* text, uint8_t out[16]) {
  char terminated[kNetIPv6TextBytes] = {};
  std::memcpy(terminated, text, strnlen(text, sizeof terminated - 1));
  return inet_pton(AF_INET6, terminated, out) == 1 ? kOemOk : kOemFailed;
}
