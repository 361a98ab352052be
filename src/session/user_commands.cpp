// The user App commands: Set and Get User Access, Set and Get User Name, Set User Password. The user service
// answers them; the changing ones are asked by the requester's handle so that it knows who asks.
#include <openssl/crypto.h>

#include <span>

#include "core/byte_io.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "session/channel_commands.h"
#include "session/channel_commands_common.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kUserIdMask = 0x3F;
constexpr uint8_t kUserIdReservedBits = 0xC0;
constexpr uint8_t kChannelMask = 0x0F;
constexpr uint8_t kChannelReservedBits = 0xF0;
constexpr uint8_t kRequestFlagBits = 0xF0;
constexpr uint8_t kLimitMask = 0x0F;
constexpr uint8_t kLimitReservedBits = 0xF0;

constexpr uint8_t kPasswordWideBit = 0x80;
constexpr uint8_t kPasswordReservedBit = 0x40;
constexpr uint8_t kPasswordOperationMask = 0x03;
constexpr uint8_t kPasswordOperationReservedBits = 0xFC;
constexpr uint8_t kPasswordShortBytes = 16;
constexpr uint8_t kPasswordWideBytes = 20;

}  // namespace

uint8_t CmdSetUserAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader data(MsgData(*request));
  const uint8_t flagsByte = data.U8();
  const uint8_t userByte = data.U8();
  const uint8_t limitByte = data.U8();
  // The session limit byte may be left out; when present it must be 0.
  const uint8_t sessionLimitByte = data.AtEnd() ? 0 : data.U8();
  if (!data.Ok() || !data.AtEnd()) return kCcReqDataLenInvalid;
  if (AnyBits(limitByte, kLimitReservedBits) || AnyBits(userByte, kUserIdReservedBits)) return kCcInvalidDataField;
  if (sessionLimitByte != 0) return kCcInvalidDataField;
  if (G_u32DcmiInitMode == kDcmiModeOnly && (limitByte & kLimitMask) == kPrivCallback) return kCcInvalidDataField;

  const auto channelId = ResolveChannel(*request, flagsByte & kChannelMask);
  if (!channelId || GetChannelSessionSupport(*channelId) == kSessionLess) return kCcInvalidDataField;

  SetUserAccessRequest in{
      .channelId = *channelId,
      .flags = static_cast<uint8_t>(flagsByte & kRequestFlagBits),
      .userId = static_cast<uint8_t>(userByte & kUserIdMask),
      .privilege = static_cast<uint8_t>(limitByte & kLimitMask),
      .sessionLimit = static_cast<uint8_t>(sessionLimitByte & kLimitMask),
  };
  uint8_t out[1] = {};
  const uint32_t result = ChannelHandleDataAccess(request->SrcChn, kDaSetUserAccess, &in, out, kCommandAccessWait);
  return CompletionOf(result, out[0]);
}

uint8_t CmdGetUserAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader data(MsgData(*request));
  const uint8_t channelByte = data.U8();
  const uint8_t userByte = data.U8();
  if (!data.Ok() || !data.AtEnd()) return kCcReqDataLenInvalid;
  if (AnyBits(channelByte, kChannelReservedBits) || AnyBits(userByte, kUserIdReservedBits)) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId || GetChannelSessionSupport(*channelId) == kSessionLess) return kCcInvalidDataField;

  GetUserAccessRequest in{.spare = *channelId, .userId = userByte};
  GetUserAccessResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaGetUserAccess, &in, &out, kCommandAccessWait);
  const uint8_t code = CompletionOf(result, out.completionCode);
  if (result != kDataAccessHandled || code != kCcOk) return code;
  ByteWriter writer(respData, 4);
  writer.U8(out.maxUserIds).U8(out.enabledStatus).U8(out.fixedNameCount).U8(out.access);
  *respLen = static_cast<uint8_t>(writer.Size());
  return kCcOk;
}

uint8_t CmdSetUserName(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  // The service cuts the name in place and terminates it, so it gets a copy with room for the terminator.
  UserNameBuffer name{};
  ByteReader data(MsgData(*request));
  const uint8_t userByte = data.U8();
  data.CopyTo(std::span(name.bytes, kUserNameBytes));
  if (AnyBits(userByte, kUserIdReservedBits)) return kCcInvalidDataField;
  if (!data.Ok()) return kCcReqDataLenInvalid;

  SetUserNameRequest in{.userId = userByte, .spare = {}, .name = &name};
  uint8_t out[1] = {};
  const uint32_t result = ChannelHandleDataAccess(request->SrcChn, kDaSetUserName, &in, out, kCommandAccessWait);
  return CompletionOf(result, out[0]);
}

uint8_t CmdGetUserName(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader data(MsgData(*request));
  const uint8_t userByte = data.U8();
  if (!data.Ok() || !data.AtEnd()) return kCcReqDataLenInvalid;
  if (AnyBits(userByte, kUserIdReservedBits)) return kCcInvalidDataField;

  GetUserNameRequest in{.userId = userByte, .spare = {}, .name = respData};
  uint8_t out[1] = {};
  const uint32_t result = ChannelDataAccess(kChainOnlyChannelId, kDaGetUserName, &in, out, kCommandAccessWait);
  const uint8_t code = CompletionOf(result, out[0]);
  if (result == kDataAccessHandled && code == kCcOk) *respLen = kUserNameBytes;
  return code;
}

uint8_t CmdSetUserPassword(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  ByteReader data(MsgData(*request));
  const uint8_t userByte = data.U8();
  const uint8_t operationByte = data.U8();
  if (!data.Ok()) return kCcReqDataLenInvalid;
  if (AnyBits(userByte, kPasswordReservedBit) || AnyBits(operationByte, kPasswordOperationReservedBits)) {
    return kCcInvalidDataField;
  }
  const uint8_t size = AnyBits(userByte, kPasswordWideBit) ? kPasswordWideBytes : kPasswordShortBytes;
  const uint8_t operation = operationByte & kPasswordOperationMask;
  const bool carriesPassword = operation == kPasswordOpSet || operation == kPasswordOpTest;
  if (carriesPassword && data.Remaining() != size) return kCcReqDataLenInvalid;

  // The service may cut the password in place: it works on a copy, wiped once it has answered.
  uint8_t password[kPasswordWideBytes] = {};
  if (carriesPassword) data.CopyTo(std::span(password, size));
  SetUserPasswordRequest in{.userId = static_cast<uint8_t>(userByte & kUserIdMask),
                            .operation = operation,
                            .size = size,
                            .spare = 0,
                            .password = carriesPassword ? password : nullptr};
  uint8_t out[1] = {};
  const uint32_t result = ChannelHandleDataAccess(request->SrcChn, kDaSetUserPassword, &in, out, kCommandAccessWait);
  OPENSSL_cleanse(password, sizeof password);
  return CompletionOf(result, out[0]);
}
