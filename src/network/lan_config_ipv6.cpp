// The IPv6 parameters: the value rules of Set LAN Configuration Parameters for IPv6 traffic and the static
// address, and the two IPv6 front ends the OEM command set calls (traffic, address, prefix and the IPv6 alert
// destinations).
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "network/lan_config_commands.h"
#include "network/lan_config_internal.h"
#include "pef/lan_alert.h"

namespace {

constexpr uint8_t kParamIPv6Address = 28;
constexpr uint8_t kParamIPv6Prefix = 29;

// Front-end sub-selectors.
constexpr uint8_t kIPv6SubTraffic = 0;
constexpr uint8_t kIPv6SubAddress = 1;
constexpr uint8_t kIPv6SubPrefix = 2;
constexpr uint8_t kIPv6SubAlertDestination = 3;
constexpr uint8_t kIPv6SubAlertCount = 4;

constexpr uint8_t kIPv6AlertRevision = 0x11;
constexpr uint8_t kIPv6ParameterOf[] = {kLanCfgParamIPv6Traffic, kParamIPv6Address, kParamIPv6Prefix};

uint8_t GetIPv6Parameter(uint8_t channelId, uint8_t sub, bool revisionOnly, uint8_t* respLen, uint8_t* respData) {
  LANCfgAccessRequest access{};
  access.channelId = channelId;
  access.control = revisionOnly ? kLANCfgRevisionOnly : 0;
  access.parameter = kIPv6ParameterOf[sub];
  LANCfgAccessResponse response{};
  const uint32_t result = ChannelDataAccess(channelId, kDaGetLanConfigParam, &access, &response, 1);
  const uint8_t code = LanCfgMapResult(result, response, kCcParameterNotSupported);
  if (code != kCcOk) return code;

  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  out.U8(response.revision);
  if (!revisionOnly && sub == kIPv6SubTraffic) out.U8(response.data[0]);
  if (!revisionOnly && sub == kIPv6SubPrefix) out.Bytes(std::span(response.data).first(2));
  if (!revisionOnly && sub == kIPv6SubAddress) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, response.data, text, sizeof text) == nullptr) return kCcUnspecified;
    out.Bytes(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t GetIPv6Alert(uint8_t sub, uint8_t setSelector, uint8_t blockSelector, uint8_t* respLen, uint8_t* respData) {
  ByteWriter out(respData, kIpmiMaxDataLen - 1);
  if (sub == kIPv6SubAlertCount) {
    uint8_t count = 0;
    if (OnGetIPV6MaxDest(&count) != kCcOk) return kCcUnspecified;
    out.U8(kIPv6AlertRevision).U8(count);
  } else {
    uint8_t field[kIpmiMaxDataLen] = {};
    uint8_t length = 0;
    if (OnGetIPV6TrapData(setSelector, blockSelector, &length, field) != kCcOk) {
      return kCcUnspecified;
    }
    out.U8(kIPv6AlertRevision).U8(setSelector).U8(blockSelector).Bytes(std::span(field).first(length));
    if (!out.Ok()) return kCcUnspecified;
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

}  // namespace

uint8_t LanCfgIPv6Traffic(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (ctx.data[0] > 1) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

// Selector, address, prefix length; the status byte is the handler's to report, so it goes in as 0.
uint8_t LanCfgStaticIPv6Address(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  constexpr size_t kStaticAddressBytes = 19;
  std::copy_n(ctx.data.begin(), kStaticAddressBytes, out.data);
  return kCcOk;
}

uint8_t CmdSetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen) {
  *respLen = 0;
  if (dataLen < 2) return kCcReqDataLenInvalid;
  const std::optional<uint8_t> channelId = LanCfgResolveLanChannel(*request, data[0], 0xF0);
  if (!channelId) return kCcInvalidDataField;
  const uint8_t sub = data[1];
  if (sub == kIPv6SubTraffic) {
    if (dataLen != 3) return kCcReqDataLenInvalid;
    if (data[2] > 1) return kCcInvalidDataField;
    if (!LANCfgParamFirewallCheck(ChannelHandleToChannelID(request->SrcChn), data[0], kLanCfgParamIPv6Traffic,
                                  data[0])) {
      return kCcSubFunctionDisabled;
    }
    LANCfgAccessRequest access{};
    access.channelId = *channelId;
    access.control = request->SrcChn;
    access.parameter = kLanCfgParamIPv6Traffic;
    access.data[0] = data[2];
    LANCfgAccessResponse response{};
    const uint32_t result = ChannelDataAccess(*channelId, kDaSetLanConfigParam, &access, &response, 1);
    return LanCfgMapResult(result, response, kCcParameterNotSupported);
  }
  if (sub == kIPv6SubAlertDestination) {
    if (dataLen < 4) return kCcReqDataLenInvalid;
    return OnSetIPV6TrapData(data[2], data[3], static_cast<uint8_t>(dataLen - 4), data + 4);
  }
  return kCcInvalidDataField;
}

uint8_t CmdGetLANIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen,
                                 uint8_t* respData) {
  *respLen = 0;
  if (dataLen < 4) return kCcReqDataLenInvalid;
  const uint8_t number = data[0], sub = data[1], setSelector = data[2], blockSelector = data[3];
  const std::optional<uint8_t> channelId = LanCfgResolveLanChannel(*request, number, 0x70);
  if (!channelId) return kCcInvalidDataField;
  if (setSelector != 0 && sub != kIPv6SubAlertDestination) return kCcInvalidDataField;
  if (setSelector == 0 && blockSelector != 0) return kCcInvalidDataField;
  if (sub > kIPv6SubAlertCount) return kCcInvalidDataField;
  if (sub <= kIPv6SubPrefix) {
    return GetIPv6Parameter(*channelId, sub, (number & kLanCfgRevisionOnlyBit) != 0, respLen, respData);
  }
  return GetIPv6Alert(sub, setSelector, blockSelector, respLen, respData);
}
