// OEM sub-commands of the network side and of memory: NIC teaming through the network manager's interface
// record, the IPv6 LAN parameters, shared LOMs, channel numbers by kind, the memory check and the memory the
// modules take; and the IPv6 alert destination handlers offered to the host.
#include <algorithm>
#include <array>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/entry.h"
#include "network/lan_config_commands.h"
#include "oem/oem_commands.h"
#include "pef/lan_alert.h"
#include "platform/config_framework.h"
#include "platform/host_lan_channel.h"
#include "serial/serial_channel.h"

namespace {

constexpr uint8_t kTeamingModes[] = {0, 1, 2, 3, 4, 0x7E, 0x7F};
enum ChannelKind : uint8_t { kChannelKindLAN = 1, kChannelKindSerial = 2 };
constexpr uint8_t kNoChannel = 0xFF;
constexpr uint8_t kNoCount = 0xFF;
constexpr uint8_t kAlertHeaderBytes = 2;  // destination, block

using IfConfigRecord = std::array<uint8_t, kNetIfConfigRecordBytes>;

bool Refuse(uint8_t* code, uint8_t cc) {
  *code = cc;
  return false;
}

// The prefix and data go only with a success: a refusal is its completion code alone.
bool Answered(uint8_t code, uint8_t* respLen) {
  if (code == kCcOk) return true;
  *respLen = 0;
  return false;
}

bool OneByte(uint8_t* respLen, uint8_t* respData, uint8_t* code, uint8_t byte) {
  respData[0] = byte;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

bool CallFramework(const char* name, uint32_t inLength, const void* in, uint32_t outLength, void* out) {
  return yvo_function_execute_with_timeout_setting(name, inLength, in, outLength, out, kFrameworkCallTimeoutMs) == 0;
}

bool CurrentIfConfig(IfConfigRecord& record) {
  return CallFramework(kNetGetCurrentIfConfig, 0, nullptr, kNetIfConfigRecordBytes, record.data());
}

// The channel ID of the first row sending with the operation, or nothing.
bool FindChannelBySend(ChannelSendMsgFn send, uint8_t* channelId) {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (send != nullptr && G_asChannelInfoTable[id].ops.SendMsg == send) {
      *channelId = id;
      return true;
    }
  }
  return false;
}

}  // namespace

bool CmdSetNICTeamingMode(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t mode = in.U8();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  if (std::find(std::begin(kTeamingModes), std::end(kTeamingModes), mode) == std::end(kTeamingModes)) {
    return Refuse(code, kCcInvalidDataField);
  }
  IfConfigRecord record{};
  if (!CurrentIfConfig(record)) return false;
  record[kNetIfTeamingModeOffset] = mode;
  if (!CallFramework(kNetSetNetConfig, kNetIfConfigRecordBytes, record.data(), 0, nullptr)) return false;
  return Refuse(code, kCcOk);
}

bool CmdGetNICTeamingMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  IfConfigRecord record{};
  if (!CurrentIfConfig(record)) return false;
  return OneByte(respLen, respData, code, record[kNetIfTeamingModeOffset]);
}

// A set has nothing to answer but its completion code.
bool CmdSetIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t*,
                           uint8_t* code) {
  *code = CmdSetLANIPv6ConfigParam(request, dataLen, data, respLen);
  *respLen = 0;
  return false;
}

bool CmdGetIPv6ConfigParam(IPMIMsg* request, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                           uint8_t* code) {
  *code = CmdGetLANIPv6ConfigParam(request, dataLen, data, respLen, respData);
  return Answered(*code, respLen);
}

uint32_t GetPlatformTotalLOMs(uint8_t* count) {
  std::array<uint8_t, kPlatformIFInfoBytes> info{};
  const int result = yvo_function_execute_with_timeout_setting(kGetPlatformIFInfo, 0, nullptr, kPlatformIFInfoBytes,
                                                               info.data(), kFrameworkCallTimeoutMs);
  if (result != 0) {
    LOG_TRACE(kLogSyslog, kLogDebug, "GetPlatformTotalLOMs - YVO function, %s, return failed (Result: %d)\n",
              kGetPlatformIFInfo, result);
    return kOEMFailed;
  }
  *count = static_cast<uint8_t>(
      std::count_if(info.begin() + 1, info.end(), [](uint8_t b) { return (b & kPlatformIFSharedLOMBit) != 0; }));
  return kOEMOk;
}

bool CmdGetTotalSharedLOMs(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  uint8_t count = 0;
  return OneByte(respLen, respData, code, GetPlatformTotalLOMs(&count) == kOEMOk ? count : kNoCount);
}

bool CmdSetTotalSharedLOMs(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t*, uint8_t* code) {
  *respLen = 0;
  *code = kCcInvalidCommand;
  return true;
}

bool CmdGetChannelNum(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                      uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t kind = in.U8();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  ChannelSendMsgFn send = nullptr;
  switch (kind) {
    case kChannelKindLAN:
      send = LANChannelSendMsg;
      break;
    case kChannelKindSerial:
      send = SerChannelSendMsg;
      break;
    default:
      return Refuse(code, kCcInvalidDataField);
  }
  uint8_t channelId = 0;
  const bool found = FindChannelBySend(send, &channelId);
  return OneByte(respLen, respData, code, found ? ChannelIDToChannelNum(channelId) : kNoChannel);
}

bool CmdMemoryChk(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint32_t first = in.U32Le();
  const uint32_t second = in.U32Le();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  return OneByte(respLen, respData, code, EXRamCheck(first, second) == 0 ? 1 : 0);
}

bool CmdGetDynaAllocMemorySize(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  uint32_t total = 0;
  for (uint8_t row = 0; G_aCalcMemSizeFunctionTable[row] != nullptr; ++row) {
    total += RoundUp4(G_aCalcMemSizeFunctionTable[row](row));
  }
  ByteWriter out(respData, 4);
  out.U32Be(total);
  *respLen = 4;
  *code = kCcOk;
  return true;
}

bool CmdSetIPv6AlertDestAddress(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t*,
                                uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t destination = in.U8();
  const uint8_t block = in.U8();
  const std::span<const uint8_t> address = in.Rest();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  *code = OnSetIPV6TrapData(destination, block, static_cast<uint8_t>(address.size()), address.data());
  *respLen = 0;
  return false;
}

bool CmdGetIPv6AlertDestAddress(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                                uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t destination = in.U8();
  const uint8_t block = in.U8();
  if (!in.Ok()) return Refuse(code, kCcReqDataLenInvalid);
  uint8_t length = 0;
  *code = OnGetIPV6TrapData(destination, block, &length, respData + kAlertHeaderBytes);
  respData[0] = destination;
  respData[1] = block;
  *respLen = static_cast<uint8_t>(length + kAlertHeaderBytes);
  return Answered(*code, respLen);
}

bool CmdGetIPv6AlertMaxDestination(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData,
                                   uint8_t* code) {
  *code = OnGetIPV6MaxDest(respData);
  *respLen = 1;
  return Answered(*code, respLen);
}
