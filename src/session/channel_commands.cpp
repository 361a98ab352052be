// The channel-level App commands: Get System GUID, Get Channel Authentication Capabilities, Get AuthCode,
// Set and Get Channel Access, Get Channel Info, Get Channel Cipher Suites and Set Channel Security Keys. Each
// checks the request, resolves the channel it names and asks that channel's services.
#include "session/channel_commands.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <span>

#include "channel/channel_services.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "dispatch/command_tables.h"
#include "firewall/firewall.h"
#include "session/channel_commands_common.h"
#include "session/cipher_suites.h"
#include "session/session_access.h"

namespace {

// Get Channel Authentication Capabilities: bit 7 of byte 0 asks for the IPMI v2.0 extended data.
constexpr uint8_t kAuthCapReservedChannelBits = 0x70;
constexpr uint8_t kAuthCapReservedPrivilegeBits = 0xF0;

// Get AuthCode: byte 0 bits 7:6 say which kind of code is asked for.
constexpr uint8_t kAuthCodeKindMask = 0xC0;
constexpr uint8_t kAuthCodeKindV15 = 0x00;
constexpr uint8_t kAuthCodeKindV20 = 0x40;
constexpr uint8_t kAuthCodeAlgorithmMask = 0x3F;
constexpr uint8_t kAuthTypeMD2 = 1;
constexpr uint8_t kAuthTypeMD5 = 2;
constexpr uint8_t kAuthTypeOEM = 5;
constexpr uint8_t kIntegrityFirst = 1;  // HMAC-SHA1-96
constexpr uint8_t kIntegrityLast = 4;   // HMAC-SHA256-128
constexpr uint8_t kUserIdMask = 0x3F;
constexpr uint8_t kAuthCodeMaxBytes = 20;
constexpr uint8_t kAuthCodeInputBytes = 16;

// Set and Get Channel Access.
constexpr uint8_t kAccessModeMask = 0x07;
constexpr uint8_t kAccessModeDisabled = 0;
constexpr uint8_t kAccessModePreBoot = 1;
constexpr uint8_t kAccessModeAlways = 2;
constexpr uint8_t kAccessModeShared = 3;
// In DCMI-only mode the one accepted setting: always available with every alert and authentication enabled,
// stored non-volatile or volatile.
constexpr uint8_t kDcmiAccessNonVolatile = 0x42;
constexpr uint8_t kDcmiAccessVolatile = 0x82;
constexpr uint8_t kPrivilegeReservedBits = 0x30;
constexpr uint8_t kPrivilegeLimitMask = 0x0F;
constexpr uint8_t kChannelReservedBits = 0xF0;
constexpr uint8_t kCcChannelWithoutSessions = 0x82;
constexpr uint8_t kCcAccessModeNotSupported = 0x83;
constexpr uint16_t kSetChannelAccessFirewallKey = 0x0640;
constexpr uint8_t kGetAccessSelectorShift = 6;
constexpr uint8_t kGetAccessReservedBits = 0x3F;

// Get Channel Info.
constexpr uint8_t kChannelInfoBytes = 9;
constexpr uint8_t kSessionSupportShift = 6;
constexpr uint8_t kActiveCountMask = 0x3F;
// The IPMI Forum's enterprise number, least significant byte first.
constexpr uint8_t kIpmiForumId[] = {0xF2, 0x1B, 0x00};

// Get Channel Cipher Suites.
constexpr uint8_t kPayloadTypeReservedBits = 0xC0;
constexpr uint8_t kListIndexReservedBit = 0x40;
constexpr uint8_t kMaxCipherPayloadType = 1;

// Set Channel Security Keys.
constexpr uint8_t kKeyOperationReservedBits = 0xFC;
constexpr uint8_t kKeyOperationInvalid = 3;
constexpr uint8_t kKeyRequestHeaderBytes = 3;
constexpr uint8_t kKeySetRequestBytes = kKeyRequestHeaderBytes + kChannelKeyBytes;
constexpr uint8_t kCcInsufficientKeyBytes = 0x81;
constexpr uint8_t kCcTooManyKeyBytes = 0x82;

const uint8_t* Data(const IPMIMsg* request) { return request->CmdData; }

}  // namespace

uint8_t CmdGetSystemGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  GetChannelSysGUID(ChannelHandleToChannelID(request->SrcChn), respData);
  *respLen = kSysGUIDBytes;
  return kCcOk;
}

uint8_t CmdGetChannelAuthCapability(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t channelByte = Data(request)[0];
  const uint8_t privilegeByte = Data(request)[1];
  if (AnyBits(channelByte, kAuthCapReservedChannelBits) || AnyBits(privilegeByte, kAuthCapReservedPrivilegeBits)) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;

  SessAuthCapRequest in{.channelId = *channelId,
                        .privilege = static_cast<uint8_t>(privilegeByte & kPrivilegeLimitMask),
                        .spare = {},
                        .request = request,
                        .responseData = respData};
  SessAuthCapResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaChannelAuthCapabilities, &in, &out, kCommandAccessWait);
  const uint8_t code = CompletionOf(result, out.completionCode);
  if (result == kDataAccessHandled && code == kCcOk) *respLen = out.responseLength;
  return code;
}

uint8_t CmdGetAuthCode(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader reader(Data(request), request->CmdDataLen);
  const uint8_t kindByte = reader.U8();
  const uint8_t channelByte = reader.U8();
  const uint8_t userByte = reader.U8();
  const std::span<const uint8_t> data = reader.Bytes(kAuthCodeInputBytes);
  if (!reader.Ok()) return kCcReqDataLenInvalid;
  if (AnyBits(channelByte, kChannelReservedBits) || AnyBits(userByte, static_cast<uint8_t>(~kUserIdMask))) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;

  const uint8_t algorithm = kindByte & kAuthCodeAlgorithmMask;
  ChannelDataAccessCode code = 0;
  if ((kindByte & kAuthCodeKindMask) == kAuthCodeKindV20) {
    if (algorithm < kIntegrityFirst || algorithm > kIntegrityLast) return kCcInvalidDataField;
    code = kDaAuthCodeV20;
  } else if ((kindByte & kAuthCodeKindMask) == kAuthCodeKindV15) {
    if (algorithm != kAuthTypeMD2 && algorithm != kAuthTypeMD5 && algorithm != kAuthTypeOEM) {
      return kCcInvalidDataField;
    }
    code = kDaAuthCodeV15;
  } else {
    return kCcInvalidDataField;
  }

  SessAuthCodeRequest in{.algorithm = algorithm,
                         .channelId = *channelId,
                         .userId = static_cast<uint8_t>(userByte & kUserIdMask),
                         .spare = 0,
                         .data = data.data(),
                         .code = respData};
  SessAuthCodeResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, code, &in, &out, kCommandAccessWait);
  const uint8_t cc = CompletionOf(result, out.completionCode);
  if (result == kDataAccessHandled && cc == kCcOk) *respLen = std::min(out.codeLength, kAuthCodeMaxBytes);
  return cc;
}

namespace {

// The access-mode rule of Set Channel Access; kCcOk when the request may go on.
uint8_t CheckAccessMode(uint8_t accessByte, uint8_t privilegeLimit) {
  const bool dcmiOnly = G_u32DcmiInitMode == kDcmiModeOnly;
  switch (accessByte & kAccessModeMask) {
    case kAccessModeAlways:
      if (!dcmiOnly) return kCcOk;
      if (accessByte != kDcmiAccessNonVolatile && accessByte != kDcmiAccessVolatile) return kCcInvalidDataField;
      return privilegeLimit == kPrivCallback ? kCcInvalidDataField : kCcOk;
    case kAccessModeDisabled:
    case kAccessModeShared:
      return dcmiOnly ? kCcAccessModeNotSupported : kCcOk;
    case kAccessModePreBoot:
    default:
      return kCcAccessModeNotSupported;
  }
}

}  // namespace

uint8_t CmdSetChannelAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  const uint8_t channelByte = Data(request)[0];
  const uint8_t accessByte = Data(request)[1];
  const uint8_t privilegeByte = Data(request)[2];
  if (AnyBits(channelByte, kChannelReservedBits) || AnyBits(privilegeByte, kPrivilegeReservedBits)) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;
  if (GetChannelSessionSupport(*channelId) == kSessionLess) return kCcChannelWithoutSessions;
  if (FirewallGetSubFnEnable(ChannelHandleToChannelID(request->SrcChn), kSetChannelAccessFirewallKey,
                             ChannelIDToChannelNum(*channelId)) == 0) {
    return kCcSubFunctionDisabled;
  }
  const uint8_t modeCode = CheckAccessMode(accessByte, privilegeByte & kPrivilegeLimitMask);
  if (modeCode != kCcOk) return modeCode;

  SetChannelAccessRequest in{.channelId = *channelId, .access = accessByte, .privilege = privilegeByte};
  ChannelAccessResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSetChannelAccess, &in, &out, kCommandAccessWait);
  return CompletionOf(result, out.completionCode);
}

uint8_t CmdGetChannelAccess(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t channelByte = Data(request)[0];
  const uint8_t selectorByte = Data(request)[1];
  if (AnyBits(channelByte, kChannelReservedBits) || AnyBits(selectorByte, kGetAccessReservedBits)) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;
  if (GetChannelSessionSupport(*channelId) == kSessionLess) return kCcChannelWithoutSessions;

  GetChannelAccessRequest in{.channelId = *channelId,
                             .selector = static_cast<uint8_t>(selectorByte >> kGetAccessSelectorShift)};
  GetChannelAccessResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaGetChannelAccess, &in, &out, kCommandAccessWait);
  const uint8_t code = CompletionOf(result, out.completionCode);
  if (result != kDataAccessHandled || code != kCcOk) return code;
  ByteWriter(respData, 2).U8(out.access).U8(out.privilege);
  *respLen = 2;
  return kCcOk;
}

uint8_t CmdGetChannelInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t channelByte = Data(request)[0];
  if (AnyBits(channelByte, kChannelReservedBits)) return kCcInvalidDataField;
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;
  const ChannelInfo& row = G_asChannelInfoTable[*channelId];

  uint8_t sessionByte = 0;
  if (row.sessionSupport != kSessionLess) {
    SessActiveCountResponse out{};
    const uint32_t result = ChannelDataAccess(*channelId, kDaActiveSessionCount, nullptr, &out, kCommandAccessWait);
    if (result == kDataAccessBusy) return kCcBusy;
    if (result != kDataAccessHandled) return kCcInvalidDataField;
    if (out.completionCode != kCcOk) return out.completionCode;
    sessionByte =
        static_cast<uint8_t>(row.sessionSupport << kSessionSupportShift | (out.activeCount & kActiveCountMask));
  }

  ByteWriter writer(respData, kChannelInfoBytes);
  writer.U8(row.channelNumber).U8(row.mediumType).U8(row.protocolType).U8(sessionByte);
  writer.Bytes(kIpmiForumId).U8(row.auxInfo.byte1).U8(row.auxInfo.byte2);
  *respLen = kChannelInfoBytes;
  return kCcOk;
}

uint8_t CmdGetChannelCipherSuites(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t channelByte = Data(request)[0];
  const uint8_t payloadType = Data(request)[1];
  const uint8_t listByte = Data(request)[2];
  if (AnyBits(payloadType, kPayloadTypeReservedBits) || AnyBits(listByte, kListIndexReservedBit) ||
      AnyBits(channelByte, kChannelReservedBits)) {
    return kCcInvalidDataField;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId || payloadType > kMaxCipherPayloadType) return kCcInvalidDataField;

  CipherSuiteRecordRequest in{.channelId = *channelId, .listIndex = listByte};
  CipherSuiteRecordResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaCipherSuiteRecords, &in, &out, kCommandAccessWait);
  if (result != kDataAccessHandled) return CompletionOf(result, kCcOk);
  // The length counts the channel number byte: a service that reports none, or more than it holds, is faulty.
  if (out.length == 0 || out.length > kCipherSuiteRecordBytes + 1) return kCcUnspecified;
  ByteWriter writer(respData, out.length);
  writer.U8(ChannelIDToChannelNum(*channelId)).Bytes(std::span<const uint8_t>(out.records, out.length - 1u));
  *respLen = out.length;
  return out.completionCode;
}

uint8_t CmdSetChannelSecurityKeys(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t length = request->CmdDataLen;
  const uint8_t channelByte = Data(request)[0];
  const uint8_t operation = Data(request)[1];
  const uint8_t keySelector = Data(request)[2];
  if (AnyBits(channelByte, kChannelReservedBits) || operation == kKeyOperationInvalid ||
      AnyBits(operation, kKeyOperationReservedBits) || keySelector > kKeySelectorKg) {
    return kCcInvalidDataField;
  }
  if (operation == kKeyOperationSet) {
    if (length > kKeySetRequestBytes) return kCcTooManyKeyBytes;
    if (length < kKeySetRequestBytes) return kCcInsufficientKeyBytes;
  }
  const auto channelId = ResolveChannel(*request, channelByte);
  if (!channelId) return kCcInvalidDataField;

  SecurityKeyRequest in{.channelId = *channelId,
                        .operation = operation,
                        .keySelector = keySelector,
                        .keyLength = static_cast<uint8_t>(length - kKeyRequestHeaderBytes),
                        .key = {}};
  std::copy_n(Data(request) + kKeyRequestHeaderBytes, std::min<uint8_t>(in.keyLength, kChannelKeyBytes), in.key);
  SecurityKeyResponse out{};
  const uint32_t result = ChannelDataAccess(*channelId, kDaSetChannelSecurityKeys, &in, &out, kCommandAccessWait);
  OPENSSL_cleanse(in.key, sizeof in.key);
  if (result != kDataAccessHandled) return CompletionOf(result, kCcOk);
  if (out.completionCode != kCcOk) {
    respData[0] = 0;
    *respLen = 1;
    return out.completionCode;
  }
  ByteWriter writer(respData, 1 + kChannelKeyBytes);
  writer.U8(out.lockStatus);
  if (operation == kKeyOperationRead) writer.Bytes(out.key);
  *respLen = static_cast<uint8_t>(writer.Size());
  OPENSSL_cleanse(out.key, sizeof out.key);
  return kCcOk;
}
