// The serial channel's data-access answers: authentication capabilities, channel access, the active session
// count and the channel's command support, and the serial/modem codes handed to the configuration, the mux
// and the terminal-configuration code.
#include <algorithm>

#include "channel/data_access.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "ipmistack/command.h"
#include "serial/serial_channel.h"
#include "serial/serial_config.h"
#include "serial/serial_mux_glue.h"
#include "session/channel_commands.h"
#include "session/session_access.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kAuthCapBytes = 8;
constexpr uint8_t kAuthCapStatusBase = 0x18;
constexpr uint8_t kAnonymousStatusMask = 0x07;
constexpr uint8_t kAuthCapExtendedAsked = 0x80;
constexpr uint8_t kExtendedV15Only = 0x01;
constexpr uint8_t kOemPrivilege = 5;

// Set Channel Access: the access byte must keep alerting and both authentications disabled (bits 5:3 set).
constexpr uint8_t kAccessRequiredBits = 0x38;
constexpr uint8_t kAccessRequiredMask = 0x3C;
constexpr uint8_t kAccessValueMask = 0x3F;
constexpr uint8_t kSetSelectorMask = 0xC0;
constexpr uint8_t kSetNonVolatile = 0x40;
constexpr uint8_t kSetVolatile = 0x80;
constexpr uint8_t kSetNoChange = 0x00;
constexpr uint8_t kPrivilegeMask = 0x0F;

// Command support of App LUN 0: the session commands are the serial line's own.
constexpr uint8_t kNetFnAppLun0 = 0x06;
constexpr uint8_t kSessionCommandsByte6 = 0x7F;  // 37h-3Bh: bit 7 of byte 6, bits 3:0 of byte 7
constexpr uint8_t kSessionCommandsByte7 = 0xF0;

void OnSerGetChannelAuthCap(uint8_t channelId, const SessAuthCapRequest& in, SessAuthCapResponse& out) {
  out.completionCode = kCcOk;
  out.responseLength = 0;
  if (in.privilege < kPrivCallback || in.privilege > kOemPrivilege || in.responseData == nullptr) {
    out.completionCode = kCcInvalidDataField;
    return;
  }
  uint8_t enables = 0;
  OnSerChannelGetAuthTypeEnable(channelId, in.privilege, &enables);
  // The request's first byte asks for the v2.0 extended data; a request without it asks for none.
  ByteReader request =
      in.request != nullptr ? ByteReader(in.request->CmdData, in.request->CmdDataLen) : ByteReader(nullptr, 0);
  const bool extended = (request.U8() & kAuthCapExtendedAsked) != 0;
  const auto anonymous = static_cast<uint8_t>(UserInfoGetAnonymousLoginStatus(channelId) & kAnonymousStatusMask);
  ByteWriter data(in.responseData, kAuthCapBytes);
  data.U8(ChannelIDToChannelNum(channelId)).U8(enables).U8(kAuthCapStatusBase | anonymous);
  data.U8(extended ? kExtendedV15Only : 0).Fill(kAuthCapBytes - data.Size(), 0);
  out.responseLength = kAuthCapBytes;
}

uint8_t SetAccessByte(SerChannelInst& instance, uint8_t access) {
  switch (access & kSetSelectorMask) {
    case kSetNonVolatile:
      return SerSetNonVolatileChannelAccessMode(&instance, access & kAccessValueMask) == kSerOk ? kCcOk : kCcBusy;
    case kSetVolatile:
      instance.session.accessByte = access & kAccessValueMask;
      SerResetMux(&instance);
      return kCcOk;
    case kSetNoChange:
      return kCcOk;
    default:
      return kCcInvalidDataField;
  }
}

// Both halves of the request are judged before either is applied, so that a refused request changes nothing.
bool IsValidRequest(const SetChannelAccessRequest& in) {
  if ((in.access & kAccessRequiredMask) != kAccessRequiredBits) return false;
  if ((in.access & kSetSelectorMask) == kSetSelectorMask) return false;
  const uint8_t selector = in.privilege & kSetSelectorMask;
  if (selector == kSetNoChange) return true;
  const uint8_t limit = in.privilege & kPrivilegeMask;
  return selector != kSetSelectorMask && limit >= kPrivCallback && limit <= kPrivAdministrator;
}

uint8_t SetPrivilegeLimit(SerChannelInst& instance, uint8_t privilege) {
  const uint8_t selector = privilege & kSetSelectorMask;
  if (selector == kSetNoChange) return kCcOk;
  const uint8_t limit = privilege & kPrivilegeMask;
  if (selector == kSetNonVolatile) {
    return SerSetNonVolatileChannelMaxPriv(&instance, limit) == kSerOk ? kCcOk : kCcBusy;
  }
  instance.session.volatilePrivilegeLimit = limit;
  SingleSessSetChnlPrivLimit(instance.channelId, limit);
  return kCcOk;
}

// Only a failure to store the privilege limit can leave the access byte changed.
uint8_t OnSerSetChannelAccess(SerChannelInst& instance, const SetChannelAccessRequest& in) {
  if (!IsValidRequest(in)) return kCcInvalidDataField;
  const uint8_t code = SetAccessByte(instance, in.access);
  if (code != kCcOk) return code;
  return SetPrivilegeLimit(instance, in.privilege);
}

void OnSerGetChannelAccess(const SerChannelInst& instance, const GetChannelAccessRequest& in,
                           GetChannelAccessResponse& out) {
  out.completionCode = kCcOk;
  if (in.selector == kAccessSelectNonVolatile) {
    out.access = instance.config->channelAccess;
    out.privilege = instance.config->privilegeLimit;
  } else if (in.selector == kAccessSelectVolatile) {
    out.access = instance.session.accessByte;
    out.privilege = instance.session.volatilePrivilegeLimit;
  } else {
    out.completionCode = kCcInvalidDataField;
  }
}

// Get AuthCode asked of this channel: the single-session control answers it.
uint32_t OnSerGetAuthCode(uint8_t channelId, void* in, void* out) {
  return SingleSessGetAuthCode(channelId, static_cast<SessAuthCodeRequest*>(in),
                               static_cast<SessAuthCodeResponse*>(out));
}

constexpr size_t kCommandSupportRequestBytes = 2;

uint32_t OnSerCommandSupport(const uint8_t* in, uint8_t* mask) {
  ByteReader request(in, kCommandSupportRequestBytes);
  const uint8_t lun = request.U8();
  const uint8_t netFn = request.U8();
  if (lun != 0 || netFn != kNetFnAppLun0) return kDataAccessNotHandled;
  std::fill_n(mask, kSerCommandMaskBytes, 0xFF);
  mask[6] = kSessionCommandsByte6;
  mask[7] = kSessionCommandsByte7;
  return kDataAccessHandled;
}

}  // namespace

uint32_t SerChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  SerChannelInst* instance = SerGetInstanceByChannelID(channelId);
  if (instance == nullptr || instance->config == nullptr || out == nullptr) return kDataAccessNotHandled;
  // The active session count reads no request; every other code does.
  if (in == nullptr && code != kDaActiveSessionCount) return kDataAccessNotHandled;
  switch (code) {
    case kDaChannelAuthCapabilities:
      OnSerGetChannelAuthCap(channelId, *static_cast<SessAuthCapRequest*>(in), *static_cast<SessAuthCapResponse*>(out));
      return kDataAccessHandled;
    case kDaAuthCodeV15:
      return OnSerGetAuthCode(channelId, in, out);
    case kDaSetChannelAccess:
      static_cast<ChannelAccessResponse*>(out)->completionCode =
          OnSerSetChannelAccess(*instance, *static_cast<SetChannelAccessRequest*>(in));
      return kDataAccessHandled;
    case kDaGetChannelAccess:
      OnSerGetChannelAccess(*instance, *static_cast<GetChannelAccessRequest*>(in),
                            *static_cast<GetChannelAccessResponse*>(out));
      return kDataAccessHandled;
    case kDaActiveSessionCount: {
      auto* count = static_cast<SessActiveCountResponse*>(out);
      count->completionCode = kCcOk;
      count->activeCount = GetChannelSessionSupport(channelId) != kSessionLess &&
                                   SingleSessCtrlRetrieveState(channelId) == kSingleSessStateActive
                               ? 1
                               : 0;
      return kDataAccessHandled;
    }
    case kDaSetSerialConfigParam:
      OnSerCmdSetSerConfig(instance, static_cast<SerConfigSetRequest*>(in), static_cast<SerConfigSetResponse*>(out));
      return kDataAccessHandled;
    case kDaGetSerialConfigParam:
      OnSerCmdGetSerConfig(instance, static_cast<SerConfigGetRequest*>(in), static_cast<SerConfigGetResponse*>(out));
      return kDataAccessHandled;
    case kDaSetSerialMux:
      OnSerCmdSetSerMux(instance, static_cast<SerMuxRequest*>(in), static_cast<SerMuxResponse*>(out));
      return kDataAccessHandled;
    case kDaTerminalRequest:
      OnSerTASCGetCmdTCFG(instance, in, static_cast<SerTcfgGetResponse*>(out));
      return kDataAccessHandled;
    case kDaTerminalRequest2:
      OnSerTASCSetCmdTCFG(instance, static_cast<SerTcfgSetRequest*>(in), static_cast<SerTcfgSetResponse*>(out));
      return kDataAccessHandled;
    case kDaSetSerialRoutingMux:
      OnSerCmdSetSerRoutingMux(instance, static_cast<SerRoutingMuxRequest*>(in),
                               static_cast<SerRoutingMuxResponse*>(out));
      return kDataAccessHandled;
    case kDaCommandSupport:
      return OnSerCommandSupport(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
    default:
      return kDataAccessNotHandled;
  }
}
