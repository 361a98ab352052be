// The App payload commands: front-ends that check the request, name the channel, pack the data-access record
// and map its result. The session service answers activation and encryption changes, the payload manager the
// rest.
#include "session/payload_commands.h"

#include <cstring>
#include <optional>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "session/payload_manager.h"
#include "session/session_access.h"

namespace {

constexpr uint8_t kCcPayloadNotSol = 0x81;  // a valid type this controller does not activate

constexpr uint8_t kOwnChannelNumber = 0x0E;
constexpr uint8_t kChannelReservedBits = 0xF0;
constexpr uint8_t kChannelNumberMask = 0x0F;
constexpr uint8_t kInstanceMin = 1;
constexpr uint8_t kInstanceMax = 15;
constexpr uint32_t kAccessWait = 1;

// Activate Payload auxiliary byte 0: test mode and the reserved startup bit are refused, and so is the
// reserved value 11b of the shared serial alert field.
constexpr uint8_t kAuxTestMode = 0x01;
constexpr uint8_t kAuxReservedStartup = 0x10;
constexpr uint8_t kAuxSharedAlertMask = 0x0C;
constexpr uint8_t kAuxSharedAlertReserved = 0x0C;

constexpr uint8_t kEncryptOperationMask = 0xFC;

// Set User Payload Access byte 1: operation in bits 7:6 (only 00b enable and 01b disable exist), user ID below.
constexpr uint8_t kUserOperationReserved = 0x80;
constexpr uint8_t kUserOperationDisable = 0x40;
constexpr uint8_t kUserIdMask = 0x3F;
constexpr uint8_t kUserByteHighBits = 0xC0;
constexpr uint8_t kStandardPayloadSol = 0x02;

bool ValidInstance(uint8_t instance) { return instance >= kInstanceMin && instance <= kInstanceMax; }

uint8_t OwnChannel(const IPMIMsg& request) { return ChannelHandleToChannelID(request.SrcChn); }

// The channel of a channel byte: 0Eh is the requester's; it must exist and be enabled.
std::optional<uint8_t> EnabledChannel(const IPMIMsg& request, uint8_t channelByte) {
  const uint8_t number = channelByte & kChannelNumberMask;
  const uint8_t id = number == kOwnChannelNumber ? OwnChannel(request) : ChannelNumToChannelID(number);
  if (!IsChannelExist(id) || !IsChannelEnable(id)) return std::nullopt;
  return id;
}

// Common result mapping: the record's code when handled, C0h busy, CCh nobody answered, FFh anything else.
uint8_t AccessResultCode(uint32_t result, uint8_t recordCode) {
  switch (result) {
    case kDataAccessHandled:
      return recordCode;
    case kDataAccessBusy:
      return kCcBusy;
    case kDataAccessNotHandled:
      return kCcInvalidDataField;
    default:
      return kCcUnspecified;
  }
}

template <class Request, class Response>
uint8_t Ask(uint8_t channelId, uint16_t code, Request& in, Response& out) {
  out = Response{};
  const uint32_t result = ChannelDataAccess(channelId, code, &in, &out, kAccessWait);
  return AccessResultCode(result, out.completionCode);
}

// Copies a handled record's data into the response.
uint8_t Answer(uint8_t cc, const uint8_t* data, uint8_t length, uint8_t* respLen, uint8_t* respData) {
  if (cc != kCcOk) return cc;
  std::memcpy(respData, data, length);
  *respLen = length;
  return kCcOk;
}

}  // namespace

uint32_t PayloadNumberAffirm(uint8_t type) {
  constexpr uint8_t kSetupFirst = 0x10;
  constexpr uint8_t kSetupLast = 0x15;
  if (type == kPayloadTypeIpmi || type == kPayloadTypeSol) return kPayloadNumberStandard;
  if (type == kPayloadTypeOemExplicit) return kPayloadNumberOther;
  if (type >= kSetupFirst && type <= kSetupLast) return kPayloadNumberOther;
  if (type >= kPayloadTypeOemFirst && type <= kPayloadTypeOemLast) return kPayloadNumberOther;
  return kPayloadNumberInvalid;
}

uint8_t CmdActivatePayload(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  PayloadActivateRequest record{.requesterHandle = request->SrcChn,
                                .payloadType = in.U8(),
                                .payloadInstance = in.U8(),
                                .requesterPrivilege = request->Priv,
                                .auxiliary = {}};
  in.CopyTo(record.auxiliary);
  // Exactly six bytes: the DCMI table's row admits any length, so the handler holds the rule itself.
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;

  if (record.payloadType == kPayloadTypeIpmi || PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) {
    return kCcInvalidDataField;
  }
  if (record.payloadType != kPayloadTypeSol) return kCcPayloadNotSol;
  if (!ValidInstance(record.payloadInstance)) return kCcInvalidDataField;
  const uint8_t aux0 = record.auxiliary[0];
  if ((aux0 & (kAuxTestMode | kAuxReservedStartup)) != 0) return kCcInvalidDataField;
  if ((aux0 & kAuxSharedAlertMask) == kAuxSharedAlertReserved) return kCcInvalidDataField;
  if (record.auxiliary[1] != 0 || record.auxiliary[2] != 0 || record.auxiliary[3] != 0) return kCcInvalidDataField;

  PayloadActivateResponse out{};
  const uint8_t cc = Ask(OwnChannel(*request), kDaActivatePayload, record, out);
  if (cc != kCcOk) return cc;
  ByteWriter reply(respData, kIpmiMaxDataLen);
  reply.Bytes(out.auxiliary).U16Le(out.inboundSize).U16Le(out.outboundSize).U16Le(out.udpPort).U16Le(out.vlan);
  *respLen = static_cast<uint8_t>(reply.Size());
  return kCcOk;
}

uint8_t CmdDeactivatePayload(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  (void)respData;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  PayloadDeactivateRequest record{
      .payloadType = in.U8(), .payloadInstance = in.U8(), .auxiliary = {}, .requesterHandle = request->SrcChn};
  in.CopyTo(record.auxiliary);
  // Exactly six bytes: the DCMI table's row admits any length, so the handler holds the rule itself.
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;

  if (record.payloadType == kPayloadTypeIpmi || PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) {
    return kCcInvalidDataField;
  }
  if (record.payloadType != kPayloadTypeSol) return kCcPayloadNotSol;
  if (!ValidInstance(record.payloadInstance)) return kCcInvalidDataField;
  PayloadCodeResponse out{};
  return Ask(OwnChannel(*request), kDaDeactivatePayload, record, out);
}

uint8_t CmdSuspendResumePayloadEncryption(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  (void)respData;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  PayloadEncryptRequest record{
      .requesterHandle = request->SrcChn, .payloadType = in.U8(), .payloadInstance = in.U8(), .operation = in.U8()};
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if (PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) return kCcInvalidDataField;
  if (!ValidInstance(record.payloadInstance)) return kCcInvalidDataField;
  if ((record.operation & kEncryptOperationMask) != 0) return kCcInvalidDataField;
  PayloadEncryptResponse out{};
  return Ask(OwnChannel(*request), kDaSuspendResumePayloadEncryption, record, out);
}

uint8_t CmdGetPayloadActivationStatus(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  PayloadStatusRequest record{.payloadType = in.U8()};
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if (PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) return kCcInvalidDataField;
  PayloadStatusResponse out{};
  const uint8_t cc = Ask(OwnChannel(*request), kDaPayloadActivationStatus, record, out);
  const uint8_t data[] = {out.instanceCapacity, out.activation[0], out.activation[1]};
  return Answer(cc, data, sizeof data, respLen, respData);
}

uint8_t CmdGetPayloadInstanceInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  PayloadInstanceRequest record{.payloadType = in.U8(), .payloadInstance = in.U8()};
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if (record.payloadType == kPayloadTypeIpmi || PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) {
    return kCcInvalidDataField;
  }
  if (!ValidInstance(record.payloadInstance)) return kCcInvalidDataField;
  PayloadInstanceResponse out{};
  const uint8_t cc = Ask(OwnChannel(*request), kDaPayloadInstanceInfo, record, out);
  return Answer(cc, out.info, sizeof out.info, respLen, respData);
}

uint8_t CmdSetUserPayloadAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  (void)respData;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t userByte = in.U8();
  UserPayloadAccessSetRequest record{.channelId = 0,
                                     .enable = (userByte & kUserOperationDisable) != 0 ? uint8_t{0} : uint8_t{1},
                                     .userId = static_cast<uint8_t>(userByte & kUserIdMask),
                                     .standard1 = in.U8(),
                                     .standard2 = in.U8(),
                                     .oem = in.U8(),
                                     .reserved = in.U8()};
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if ((channelByte & kChannelReservedBits) != 0) return kCcInvalidDataField;
  if ((userByte & kUserOperationReserved) != 0 || record.userId == 0) return kCcInvalidDataField;
  if ((record.standard1 & ~kStandardPayloadSol) != 0) return kCcInvalidDataField;
  if (record.standard2 != 0 || record.reserved != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channel = EnabledChannel(*request, channelByte);
  if (!channel) return kCcInvalidDataField;
  record.channelId = *channel;
  PayloadCodeResponse out{};
  return Ask(*channel, kDaSetUserPayloadAccess, record, out);
}

uint8_t CmdGetUserPayloadAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t userByte = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if ((channelByte & kChannelReservedBits) != 0) return kCcInvalidDataField;
  if ((userByte & kUserByteHighBits) != 0 || userByte == 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channel = EnabledChannel(*request, channelByte);
  if (!channel) return kCcInvalidDataField;
  UserPayloadAccessGetRequest record{.channelId = *channel, .userId = userByte};
  UserPayloadAccessGetResponse out{};
  const uint8_t cc = Ask(*channel, kDaGetUserPayloadAccess, record, out);
  return Answer(cc, out.access, sizeof out.access, respLen, respData);
}

uint8_t CmdGetChannelPayloadSupport(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if ((channelByte & kChannelReservedBits) != 0) return kCcInvalidDataField;
  const std::optional<uint8_t> channel = EnabledChannel(*request, channelByte);
  if (!channel) return kCcInvalidDataField;
  PayloadChannelRequest record{.channelId = *channel};
  PayloadSupportResponse out{};
  const uint8_t cc = Ask(*channel, kDaChannelPayloadSupport, record, out);
  return Answer(cc, out.support, sizeof out.support, respLen, respData);
}

uint8_t CmdGetChannelPayloadVersion(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t type = in.U8();
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if ((channelByte & kChannelReservedBits) != 0) return kCcInvalidDataField;
  if (PayloadNumberAffirm(type) == kPayloadNumberInvalid) return kCcInvalidDataField;
  const std::optional<uint8_t> channel = EnabledChannel(*request, channelByte);
  if (!channel) return kCcInvalidDataField;
  PayloadVersionRequest record{.channelId = *channel, .payloadType = type};
  PayloadVersionResponse out{};
  const uint8_t cc = Ask(*channel, kDaChannelPayloadVersion, record, out);
  return Answer(cc, &out.formatVersion, 1, respLen, respData);
}

uint8_t CmdGetChannelOEMPayloadInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  OemPayloadInfoRequest record{.channelId = 0, .payloadType = in.U8(), .iana = {}, .payloadId = {}};
  in.CopyTo(record.iana);
  in.CopyTo(record.payloadId);
  if (!in.Ok()) return kCcReqDataLenInvalid;

  if ((channelByte & kChannelReservedBits) != 0) return kCcInvalidDataField;
  if (PayloadNumberAffirm(record.payloadType) == kPayloadNumberInvalid) return kCcInvalidDataField;
  const std::optional<uint8_t> channel = EnabledChannel(*request, channelByte);
  if (!channel) return kCcInvalidDataField;
  record.channelId = *channel;
  OemPayloadInfoResponse out{};
  const uint8_t cc = Ask(*channel, kDaChannelOemPayloadInfo, record, out);
  return Answer(cc, out.info, sizeof out.info, respLen, respData);
}
