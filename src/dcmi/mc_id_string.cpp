// The management controller identifier string: kept as a configuration key, read and written in pieces of
// up to 16 bytes, defaulting to a name made from a LAN channel's MAC address, and handed to the network
// manager as the host name on every change.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "network/lan_cfg_access.h"
#include "platform/config_framework.h"
#include "platform/network_manager.h"

namespace {

constexpr const char* kMcIdStringKey = "yvo_management_controller_id_str";
constexpr size_t kKeyReadBytes = 513;
constexpr uint8_t kMaxChannels = 16;
constexpr uint8_t kLanParamMac = 5;
constexpr uint32_t kWaitForChannel = 1;
constexpr int kHostNameAttempts = 3;

struct McIdString {
  char text[kKeyReadBytes] = {};
  uint8_t length = 0;
};

bool ReadStored(McIdString& id) {
  if (yvo_config_get_str(kMcIdStringKey, id.text, sizeof id.text) == 0) return false;
  id.length = static_cast<uint8_t>(strnlen(id.text, kDcmiMaxStringLength));
  id.text[id.length] = '\0';
  return true;
}

// "DCMI" and the MAC address of the first LAN channel that gives one.
bool BuildDefault(McIdString& id) {
  for (uint8_t channelId = 0; channelId < kMaxChannels; ++channelId) {
    if (GetChannelMediumType(channelId) != kMediumLan) continue;
    LANCfgAccessRequest request = {};
    request.channelId = channelId;
    request.parameter = kLanParamMac;
    LANCfgAccessResponse response = {};
    if (ChannelDataAccess(channelId, kDaGetLanConfigParam, &request, &response, kWaitForChannel) != kDataAccessHandled)
      continue;
    if (response.completionCode != kCcOk) continue;
    const uint8_t* mac = response.data;
    std::snprintf(id.text, sizeof id.text, "DCMI%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    id.length = static_cast<uint8_t>(std::strlen(id.text));
    return true;
  }
  return false;
}

// The whole string, from the hook or from the key (or the default): a completion code.
uint8_t GetWhole(uint8_t offset, uint8_t count, DcmiMcIdStringGetOut& out) {
  if (DcmiCmdHookFuncEntry != nullptr) {
    const DcmiStringGetIn in{.offset = offset, .count = count};
    const uint32_t result = DcmiCmdHookFuncEntry(kDcmiHookGetMcIdString, &in, &out);
    if (result == kDcmiHookFailed) return kCcParameterOutOfRange;
    if (result != kDcmiHookNotHandled) {
      out.totalLength = std::min(out.totalLength, kDcmiMaxStringLength);
      return out.completionCode;
    }
  }
  McIdString id;
  if (!ReadStored(id) && !BuildDefault(id)) return kCcParameterOutOfRange;
  out.totalLength = id.length;
  std::memcpy(out.data, id.text, id.length);
  return kCcOk;
}

}  // namespace

uint8_t CmdDcmiGetManagementControllerIdStr(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  DcmiStringPiece piece;
  if (const uint8_t code = ReadStringGetPiece(*request, piece); code != kCcOk) return code;

  DcmiMcIdStringGetOut sMgCtrIdStrOut = {};
  if (const uint8_t code = GetWhole(piece.offset, piece.count, sMgCtrIdStrOut); code != kCcOk) return code;
  if (piece.offset >= sMgCtrIdStrOut.totalLength) return kCcParameterOutOfRange;
  const uint8_t bytes = std::min<uint8_t>(piece.count, sMgCtrIdStrOut.totalLength - piece.offset);
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(sMgCtrIdStrOut.totalLength).Bytes({sMgCtrIdStrOut.data + piece.offset, bytes});
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

namespace {

// The host name follows the identifier. A manager that refuses it three times leaves it as it was; the
// identifier is kept all the same.
void SetHostName(const char* text) {
  for (int attempt = 0; attempt < kHostNameAttempts; ++attempt) {
    NetGlobalConfig config;
    uint32_t size = sizeof config;
    if (qorv_porlux_glbconfdatainit(&config, &size) != kNetMgrOk) continue;
    std::strncpy(config.hostName, text, sizeof config.hostName - 1);
    config.hostName[sizeof config.hostName - 1] = '\0';
    if (qorv_porlux_glbconfset(&config) == kNetMgrOk) return;
  }
}

// The bytes written at offset end the string; C9h when the offset lies beyond what is stored.
uint8_t WriteBuiltIn(uint8_t offset, std::span<const uint8_t> bytes) {
  McIdString id;
  const bool stored = ReadStored(id);
  if (stored ? offset > id.length : offset != 0) return kCcParameterOutOfRange;
  std::memcpy(id.text + offset, bytes.data(), bytes.size());
  id.text[offset + bytes.size()] = '\0';
  SetHostName(id.text);
  if (yvo_config_set_str(kMcIdStringKey, id.text, 1) == 0) return kCcParameterOutOfRange;
  return kCcOk;
}

uint8_t SetPiece(uint8_t offset, std::span<const uint8_t> bytes) {
  if (DcmiCmdHookFuncEntry != nullptr) {
    const DcmiStringSetIn in{.offset = offset, .count = static_cast<uint8_t>(bytes.size()), .data = bytes.data()};
    DcmiStringSetOut out = {};
    const uint32_t result = DcmiCmdHookFuncEntry(kDcmiHookSetMcIdString, &in, &out);
    if (result == kDcmiHookFailed) return kCcParameterOutOfRange;
    if (result != kDcmiHookNotHandled) {
      // The hook keeps the string; the key is emptied so that no stale copy is read.
      if (out.completionCode != kCcOk) return out.completionCode;
      return yvo_config_set_str(kMcIdStringKey, "", 1) != 0 ? kCcOk : kCcParameterOutOfRange;
    }
  }
  return WriteBuiltIn(offset, bytes);
}

}  // namespace

uint8_t CmdDcmiSetManagementControllerIdStr(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  DcmiStringPiece piece;
  if (const uint8_t code = ReadStringSetPiece(*request, piece); code != kCcOk) return code;

  if (const uint8_t code = SetPiece(piece.offset, piece.bytes); code != kCcOk) return code;
  return AnswerStringSet(static_cast<uint8_t>(piece.offset + piece.count), respLen, respData);
}
