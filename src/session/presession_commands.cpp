// The commands a console may send before it has a session: channel authentication capabilities, system GUID,
// cipher suites, PET acknowledgement and DCMI capabilities; and Set Session Privilege Level, which the session
// layers answer themselves. Shared by the IPMI v1.5 and v2.0 layers.
#include <cstring>

#include "channel/channel_info.h"
#include "channel/channel_services.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "rmcp/rmcp.h"
#include "serial/single_session.h"
#include "session/cipher_suites.h"
#include "session/session_access.h"
#include "session/session_table.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kOwnChannelNumber = 0x0E;
constexpr uint8_t kChannelNumberMask = 0x0F;

// Get Channel Authentication Capabilities, byte 1: channel number, reserved bits, the v2.0 data bit.
constexpr uint8_t kAuthCapReservedBits = 0x70;
constexpr uint8_t kAuthCapV20Bit = 0x80;
constexpr uint8_t kPrivilegeLevelMask = 0x0F;
constexpr uint8_t kOemPrivilege = 5;

// Get Channel Cipher Suites reserved bits.
constexpr uint8_t kCipherChannelReserved = 0xF0;
constexpr uint8_t kCipherPayloadReserved = 0xC0;
constexpr uint8_t kCipherIndexReserved = 0x40;

// Set Session Privilege Level.
constexpr uint8_t kCcPrivAboveSessionLimit = 0x80;
constexpr uint8_t kCcPrivAboveUserLimit = 0x81;
constexpr uint8_t kPrivilegeAskCurrent = 0;

constexpr uint8_t kNetFnPet = 0x04;
constexpr uint8_t kCmdPetAcknowledge = 0x17;
constexpr uint8_t kCmdDcmiCapabilities = 0x01;

uint8_t RequestChannel(const IPMIMsg& request) { return ChannelHandleToChannelID(request.SrcChn); }

// The channel a request's channel byte names (0Eh: the channel it came on), or kNoChannel when none exists.
constexpr uint8_t kNoChannel = 0xFF;
uint8_t NamedChannel(const IPMIMsg& request, uint8_t number) {
  if (number == kOwnChannelNumber) return RequestChannel(request);
  const uint8_t id = ChannelNumToChannelID(number);
  return IsChannelExist(id) ? id : kNoChannel;
}

// Runs the handler the command tables hold for a command, under the row's length rule; C1h without one.
uint8_t RunTableHandler(uint8_t netFn, uint8_t cmd, IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  RequestHandleEntry row{};
  if (RequestHandleTableSearch(netFn, cmd, &row) == kCommandRowNotFound || row.handler.request == nullptr) {
    return kCcInvalidCommand;
  }
  if (!LengthRuleAdmits(row.lengthRule, request->CmdDataLen)) return kCcReqDataLenInvalid;
  return row.handler.request(request, respLen, respData);
}

}  // namespace

uint8_t IPMISessionCtrlCmdGetChannelAuthCap(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t privilege = in.U8();
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;

  if ((channelByte & kAuthCapReservedBits) != 0) return kCcInvalidDataField;
  const uint8_t level = privilege & kPrivilegeLevelMask;
  if (privilege != level || level < kPrivCallback || level > kOemPrivilege) return kCcInvalidDataField;
  if (level == kPrivCallback && G_u32DcmiInitMode == kDcmiModeOnly) return kCcInvalidDataField;
  const uint8_t channelId = NamedChannel(*request, channelByte & kChannelNumberMask);
  if (channelId == kNoChannel) return kCcInvalidDataField;

  const uint8_t v20 = (channelByte & kAuthCapV20Bit) != 0 ? 1 : 0;
  switch (GetChannelMediumType(channelId)) {
    case kMediumLan:
      return GetMSChnlAuthCapImp(v20, level, channelId, respLen, respData);
    case kMediumSerial:
      // A serial channel answers through its single-session record; without one it has nothing to offer.
      if (channelId >= kMaxSessionChannels || G_asSinSessTables[channelId].load() == nullptr) {
        return kCcInvalidDataField;
      }
      return GetSSChnlAuthCapImp(v20, level, channelId, respLen, respData);
    default:
      return kCcInvalidDataField;
  }
}

uint8_t IPMISessionCtrlCmdGetSysGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (request->CmdDataLen != 0) return kCcReqDataLenInvalid;
  GetChannelSysGUID(RequestChannel(*request), respData);
  *respLen = kSysGUIDBytes;
  return kCcOk;
}

uint8_t IPMISessionCtrlCmdGetChannelCipherSuites(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t channelByte = in.U8();
  const uint8_t payloadType = in.U8();
  const uint8_t listIndex = in.U8();
  if (!in.Ok() || !in.AtEnd()) return kCcReqDataLenInvalid;

  if ((channelByte & kCipherChannelReserved) != 0 || (payloadType & kCipherPayloadReserved) != 0 ||
      (listIndex & kCipherIndexReserved) != 0) {
    return kCcInvalidDataField;
  }
  const uint8_t channelId = NamedChannel(*request, channelByte);
  if (channelId == kNoChannel) return kCcInvalidDataField;
  uint8_t length = 0;
  if (CipherSuiteMgrGetRecord(channelId, listIndex, &length, respData + 1) != kCipherSuiteOk) {
    return kCcInvalidDataField;
  }
  respData[0] = ChannelIDToChannelNum(channelId);
  *respLen = static_cast<uint8_t>(length + 1);
  return kCcOk;
}

// The row's length rule is applied here too: this path reaches the handler without the dispatcher's checks.
uint8_t IPMISessionCtrlCmdPETAck(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  return RunTableHandler(kNetFnPet, kCmdPetAcknowledge, request, respLen, respData);
}

uint8_t IPMISessionCtrlCmdDCMICap(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  constexpr uint8_t kDcmiCapRequestBytes = 2;
  *respLen = 0;
  if (request->CmdDataLen != kDcmiCapRequestBytes) return kCcReqDataLenInvalid;
  return RunTableHandler(kNetFnGroupExtension, kCmdDcmiCapabilities, request, respLen, respData);
}

uint8_t IPMISessionCtrlCmdSetSessionPriv(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  const uint8_t channelId = RequestChannel(*request);
  const uint8_t slotIndex = ChannelHandleSessionSlot(request->SrcChn);
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slotIndex >= kActiveSlots) return kCcInsufficientPrivilege;
  SessionSlot& slot = table->slots[slotIndex];
  if (slot.state == kSlotStateFree || slot.privilege < kPrivUser) return kCcInsufficientPrivilege;
  if (request->CmdDataLen != 1) return kCcReqDataLenInvalid;

  const uint8_t level = ByteReader(MsgData(*request)).U8();
  if (level == kPrivilegeAskCurrent) {
    respData[0] = slot.privilege;
    *respLen = 1;
    return kCcOk;
  }
  if (level == kOemPrivilege && RMCPIsCmmMgntPort(channelId) == kRMCPPortNo) return kCcPrivAboveSessionLimit;
  if (level < kPrivUser || level > kOemPrivilege) return kCcInvalidDataField;
  // OEM is checked like the others: on the management port the user's limit reads as 5.
  const uint8_t userLimit = UserInfoGetChannelAccess(channelId, slot.userIndex) & kAccessPrivilegeMask;
  if (level > userLimit || level > table->privilegeLimit) return kCcPrivAboveUserLimit;
  if (level > slot.maxPrivilege) return kCcPrivAboveSessionLimit;
  slot.privilege = level;
  respData[0] = level;
  *respLen = 1;
  return kCcOk;
}
