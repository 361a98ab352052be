// The serial line's session layer: every message of a serial channel passes here. The session commands are
// answered on the line (GUID, authentication capabilities, challenge, activation, privilege, close), other
// requests are refused until a session is active and then queued for the dispatcher. Also the terminal-mode
// login without challenge, and the accounting of logins.
#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "platform/security_manager.h"
#include "sensor/platform_security.h"
#include "serial/single_session_internal.h"
#include "serial/single_session_report.h"
#include "session/v15.h"
#include "session/v15_internal.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kCmdPetAcknowledge = 0x17;
constexpr uint8_t kCmdDcmiCapabilities = 0x01;
constexpr uint8_t kDcmiGroupId = 0xDC;
constexpr uint8_t kAuthTypeOem = 5;
constexpr uint8_t kAuthTypeHighNibble = 0xF0;
constexpr uint8_t kAuthTypeLowNibble = 0x0F;
constexpr uint8_t kChallengeRequestBytes = 1 + kSingleSessNameBytes;
constexpr uint8_t kActivateRequestBytes = 22;
constexpr uint8_t kCloseRequestBytes = 4;
constexpr uint8_t kNameAbsent = 0x81;  // Get Session Challenge: no such user
constexpr uint8_t kNullNameAbsent = 0x82;
constexpr uint8_t kNoChallenge = 0x85;          // Activate Session
constexpr uint8_t kActiveAlready = 0x81;        // Activate Session
constexpr uint8_t kPrivilegeTooHigh = 0x86;     // Activate Session
constexpr uint8_t kAboveSessionMaximum = 0x80;  // Set Session Privilege Level
constexpr uint8_t kAboveUserLimit = 0x81;
constexpr uint8_t kPrivilegeOem = 5;
constexpr uint8_t kNoPrivilegeChange = 0;
constexpr uint8_t kAuthCodeDataBytes = kSingleSessIdBytes + kChallengeBytes;
constexpr uint32_t kSigning = 0;
constexpr uint8_t kAccessModeBits = 0x07;
constexpr uint8_t kViolationOutOfBandPassword = 5;

// What the session layer makes of a message.
enum class Verdict : uint8_t { kDrop, kAnswer, kQueue };

struct Answer {
  uint8_t completionCode = kCcOk;
  uint8_t length = 0;  // data bytes after the completion code
  std::array<uint8_t, kIpmiMaxDataLen> data{};
};

uint8_t UserPrivilege(uint8_t channelId, uint8_t index) {
  return static_cast<uint8_t>(UserInfoGetChannelAccess(channelId, index) & kAccessPrivilegeMask);
}

void SetAttemptPending(uint8_t index, uint8_t channelId, uint8_t value) {
  if (UserInfoIsValidUserID(index) == 0) return;
  UserLockoutState* state = UserLockoutStateForChannel(index, channelId);
  if (state != nullptr) state->attemptPending = value;
}

// A wrong password of a known user: every one counts towards the lockout.
void CountFailure(uint8_t channelId, uint8_t index, const uint8_t* name) {
  PlatformSecuritySetViolationAttempt(kViolationOutOfBandPassword);
  if (UserInfoIsValidUserID(index) == 0) return;
  SetAttemptPending(index, channelId, 0);
  UserLockoutProcess(index, channelId);
  SerialReportLoginFailure(name, kSerialLogLockout);
}

void CountSuccess(uint8_t channelId, uint8_t index, const uint8_t* name, SerialLoginLog log) {
  // A lock in force stays: the user's masked privilege refuses the session further on.
  if (UserInfoIsValidUserID(index) != 0) UserLockoutLoginSucceeded(index, channelId);
  SerialReportLoginSuccess(name, log);
}

// The data of an answer written through out; the completion code is the result.
using LocalHandler = uint8_t (*)(SingleSessRecord& record, IPMIMsg& request, ByteWriter& out);

uint8_t GetSystemGuid(SingleSessRecord& /*record*/, IPMIMsg& request, ByteWriter& out) {
  if (request.CmdDataLen != 0) return kCcReqDataLenInvalid;
  std::array<uint8_t, kSysGUIDBytes> guid{};
  GetSysGUID(guid.data());
  out.Bytes(guid);
  return kCcOk;
}

// The session layer's own commands that write their data after the completion code themselves.
template <uint8_t (*Command)(IPMIMsg*, uint8_t*, uint8_t*)>
uint8_t SessionCommand(SingleSessRecord& /*record*/, IPMIMsg& request, ByteWriter& out) {
  std::array<uint8_t, kIpmiMaxDataLen> data{};
  uint8_t length = 0;
  const uint8_t code = Command(&request, &length, data.data());
  out.Bytes({data.data(), std::min<size_t>(length, data.size())});
  return code;
}

// The challenge's last stage: what Activate Session must present. kCcOk, or the refusal.
uint8_t PrepareAuthCode(SingleSessRecord& record, const std::array<uint8_t, kChallengeBytes>& challenge,
                        uint32_t passwordResult) {
  switch (record.authType) {
    case kAuthTypeNone:
      return kCcOk;
    case kAuthTypeMd2:
    case kAuthTypeMd5: {
      std::array<uint8_t, kAuthCodeDataBytes> data{};
      ByteWriter(data).Bytes(record.sessionId).Bytes(challenge);
      uint8_t userId = static_cast<uint8_t>(record.userIndex + 1);
      uint16_t length = kAuthCodeDataBytes;
      const int result = sm_getauth(record.authType, 0, &userId, kSingleSessPasswordBytes, data.data(), &length,
                                    record.authCode, kSigning);
      if (result != kSmAuthFailed) return kCcOk;
      // Without a code of its own the challenge would admit whatever the record held before.
      OPENSSL_cleanse(record.authCode, sizeof record.authCode);
      record.state = kSingleSessStateNone;
      return kCcInvalidDataField;
    }
    case kAuthTypePassword:
      if (passwordResult != 0) {
        record.state = kSingleSessStateNone;
        return kCcInvalidDataField;
      }
      std::copy_n(record.password, kSingleSessPasswordBytes, record.authCode);
      return kCcOk;
    default:
      return kCcInvalidDataField;
  }
}

uint8_t GetSessionChallenge(SingleSessRecord& record, IPMIMsg& request, ByteWriter& out) {
  if (record.state == kSingleSessStateActive) return kCcNotSupportedInPresentState;
  if (request.CmdDataLen != kChallengeRequestBytes) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(request));
  const uint8_t authByte = in.U8();
  std::array<uint8_t, kSingleSessNameBytes> name{};
  in.CopyTo(name);
  const uint8_t channelId = record.channelId;
  const uint8_t index = static_cast<uint8_t>(UserInfoSearchByName(channelId, name.data(), 1));
  if ((authByte & kAuthTypeHighNibble) != 0) return kCcInvalidDataField;
  const bool nullName = std::all_of(name.begin(), name.end(), [](uint8_t b) { return b == 0; });
  if (index == kUserNotFound) {
    SerialReportLoginFailure(name.data(), kSerialLogInvalidUser);
    return nullName ? kNullNameAbsent : kNameAbsent;
  }
  const uint8_t authType = authByte & kAuthTypeLowNibble;
  if (record.serviceMode == kSingleSessServiceTerminal && authType != kAuthTypeNone && authType != kAuthTypePassword)
    return kCcInvalidDataField;
  const uint8_t privilege = UserPrivilege(channelId, index);
  if (privilege == 0) return nullName ? kNullNameAbsent : kNameAbsent;

  record.userIndex = index;
  UserInfoGetUserName(channelId, index, record.userName);
  const uint32_t passwordResult = UserInfoGetUserPWD(channelId, index, kSingleSessPasswordBytes, record.password);
  std::fill(std::begin(record.sessionId), std::end(record.sessionId), kSingleSessIdCounter);
  record.authType = authType;
  record.maxPrivilege = privilege;
  record.state = kSingleSessStateChallenge;
  OPENSSL_cleanse(record.authCode, sizeof record.authCode);
  std::array<uint8_t, kChallengeBytes> challenge{};
  IPMISessionCtrlGenChallengeStr(challenge.data());
  const uint8_t code = PrepareAuthCode(record, challenge, passwordResult);
  if (code != kCcOk) return code;
  SetAttemptPending(index, channelId, 1);
  out.Bytes(record.sessionId).Bytes(challenge);
  return kCcOk;
}

// Checks 3-8 of Activate Session, before any secret is looked at.
uint8_t CheckActivateRequest(const SingleSessRecord& record, uint8_t authType, uint8_t privilege, uint32_t sequence) {
  if (authType > kAuthTypeOem || privilege < kPrivCallback || privilege > kPrivilegeOem) return kCcInvalidDataField;
  if (sequence == 0) return kCcInvalidDataField;
  if (record.serviceMode == kSingleSessServiceTerminal && authType != kAuthTypeNone && authType != kAuthTypePassword)
    return kCcInvalidDataField;
  uint8_t enables = 0;
  if (record.authTypeEnable != nullptr) record.authTypeEnable(record.channelId, privilege, &enables);
  const bool known = authType == kAuthTypeNone || authType == kAuthTypeMd2 || authType == kAuthTypeMd5 ||
                     authType == kAuthTypePassword;
  if (!known || (enables & (1u << authType)) == 0) return kCcInvalidDataField;
  if (record.state == kSingleSessStateNone) return kNoChallenge;
  if (record.state == kSingleSessStateActive) return kActiveAlready;
  if (authType != record.authType) return kCcInvalidDataField;
  return kCcOk;
}

uint8_t ActivateSession(SingleSessRecord& record, IPMIMsg& request, ByteWriter& out) {
  if (request.CmdDataLen != kActivateRequestBytes) return kCcReqDataLenInvalid;
  ByteReader in(MsgData(request));
  const uint8_t authType = in.U8();
  const uint8_t privilege = in.U8();
  std::array<uint8_t, kSingleSessAuthCodeBytes> presented{};
  in.CopyTo(presented);
  const uint32_t sequence = in.U32Le();
  const uint8_t refused = CheckActivateRequest(record, authType, privilege, sequence);
  if (refused != kCcOk) return refused;

  const uint8_t channelId = record.channelId;
  if (authType != kAuthTypeNone) {
    const bool equal = CRYPTO_memcmp(presented.data(), record.authCode, presented.size()) == 0;
    OPENSSL_cleanse(presented.data(), presented.size());
    if (!equal) {
      CountFailure(channelId, record.userIndex, record.userName);
      return kCcInvalidDataField;
    }
    CountSuccess(channelId, record.userIndex, record.userName, kSerialLogGood);
  }
  const uint32_t access = UserInfoGetChannelAccess(channelId, record.userIndex);
  const uint8_t userPrivilege = static_cast<uint8_t>(access & kAccessPrivilegeMask);
  if (privilege > userPrivilege || privilege > record.privilegeLimit) return kPrivilegeTooHigh;
  if (G_u32DcmiInitMode == kDcmiModeOnly && privilege == kPrivCallback) return kCcInvalidDataField;
  if ((access & kAccessCallbackOnly) != 0) {
    record.maxPrivilege = kPrivCallback;
    record.currentPrivilege = kPrivCallback;
  } else {
    record.maxPrivilege = privilege;
    record.currentPrivilege = std::min(privilege, kPrivUser);
  }
  IPMISessionCtrlGenIPMISessionID(channelId, record.instance, kSingleSessIdSlot, record.sessionId);
  record.state = kSingleSessStateActive;
  if (record.inactivityTimeout != 0 && SingleSessRestartTimerLocked(record, 1) != kSingleSessOk) return kCcUnspecified;
  out.U8(kAuthTypeNone).Bytes(record.sessionId).U32Le(0).U8(record.maxPrivilege);
  return kCcOk;
}

uint8_t SetSessionPrivilege(SingleSessRecord& record, IPMIMsg& request, ByteWriter& out) {
  if (request.Priv <= kPrivCallback) return kCcInsufficientPrivilege;
  if (request.CmdDataLen != 1) return kCcReqDataLenInvalid;
  const uint8_t wanted = ByteReader(MsgData(request)).U8();
  if (wanted == kPrivCallback || wanted > kPrivilegeOem) return kCcInvalidDataField;
  if (wanted == kNoPrivilegeChange) {
    out.U8(record.currentPrivilege);
    return kCcOk;
  }
  if (wanted == kPrivilegeOem) return kAboveSessionMaximum;
  if (wanted > record.privilegeLimit || wanted > UserPrivilege(record.channelId, record.userIndex))
    return kAboveUserLimit;
  if (wanted > record.maxPrivilege) return kAboveSessionMaximum;
  record.currentPrivilege = wanted;
  out.U8(wanted);
  return kCcOk;
}

Verdict Reply(SingleSessRecord& record, IPMIMsg& request, LocalHandler handler, Answer& answer) {
  if (RsLunOf(request) != 0) {
    answer.completionCode = kCcInvalidLun;
    return Verdict::kAnswer;
  }
  ByteWriter out(answer.data);
  answer.completionCode = handler(record, request, out);
  answer.length = static_cast<uint8_t>(out.Size());
  return Verdict::kAnswer;
}

bool IsDcmiCapabilities(const IPMIMsg& msg) {
  ByteReader in(MsgData(msg));
  const uint8_t group = in.U8();
  return NetFnOf(msg) == kNetFnGroupExtension && msg.CmdId == kCmdDcmiCapabilities && in.Ok() &&
         group == kDcmiGroupId && G_u32DcmiInitMode != 0;
}

LocalHandler AnyStateHandler(const IPMIMsg& msg) {
  if (IsDcmiCapabilities(msg)) return SessionCommand<IPMISessionCtrlCmdDCMICap>;
  if (NetFnOf(msg) != kNetFnApp) return nullptr;
  switch (msg.CmdId) {
    case kCmdGetSystemGuid:
      return GetSystemGuid;
    case kCmdGetChannelAuthCap:
      return SessionCommand<IPMISessionCtrlCmdGetChannelAuthCap>;
    case kCmdGetSessionChallenge:
      return GetSessionChallenge;
    case kCmdActivateSession:
      return ActivateSession;
    default:
      return nullptr;
  }
}

Verdict FilterWithoutSession(const IPMIMsg& msg, Answer& answer) {
  if (NetFnOf(msg) == kNetFnSensorEvent && msg.CmdId == kCmdPetAcknowledge) {
    if (RsLunOf(msg) == 0) return Verdict::kQueue;
    answer.completionCode = kCcInvalidLun;
    return Verdict::kAnswer;
  }
  answer.completionCode = kCcNotSupportedInPresentState;
  return Verdict::kAnswer;
}

Verdict FilterInSession(SingleSessRecord& record, IPMIMsg& msg, Answer& answer) {
  SingleSessRestartTimerLocked(record, 1);
  if (NetFnOf(msg) == kNetFnApp && msg.CmdId == kCmdCloseSession && msg.CmdDataLen >= kSingleSessIdBytes &&
      std::equal(record.sessionId, record.sessionId + kSingleSessIdBytes, msg.CmdData)) {
    if (msg.CmdDataLen != kCloseRequestBytes) {
      answer.completionCode = kCcReqDataLenInvalid;
    } else {
      SingleSessCloseLocked(record);
    }
    return Verdict::kAnswer;
  }
  if (NetFnOf(msg) == kNetFnApp && msg.CmdId == kCmdSetSessionPrivilege)
    return Reply(record, msg, SetSessionPrivilege, answer);
  return Verdict::kQueue;
}

Verdict Decide(SingleSessRecord& record, IPMIMsg& msg, Answer& answer) {
  if ((record.accessByte & kAccessModeBits) == 0) return Verdict::kDrop;
  if (const LocalHandler handler = AnyStateHandler(msg); handler != nullptr) return Reply(record, msg, handler, answer);
  if (record.state != kSingleSessStateActive) return FilterWithoutSession(msg, answer);
  return FilterInSession(record, msg, answer);
}

void SendAnswer(SingleSessRecord& record, const IPMIMsg& request, const Answer& answer) {
  if (record.send == nullptr) return;
  IPMIMsg response = request;
  response.NetFnLUN |= kResponseNetFnBit;
  ByteWriter out(response.CmdData);
  out.U8(answer.completionCode).Bytes({answer.data.data(), answer.length});
  response.CmdDataLen = static_cast<uint8_t>(out.Size());
  record.send(record.channelId, 0, &response);
}

}  // namespace

uint32_t SingleSessCtrlMsgHandle(uint8_t channelId, IPMIMsg* msg) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr || msg == nullptr) return kSingleSessOk;
  Answer answer;
  Verdict verdict = Verdict::kDrop;
  {
    const std::scoped_lock lock(SingleSessLockOf(channelId));
    verdict = Decide(*record, *msg, answer);
  }
  // The answer and the queue are reached without the record's lock: the send path reads the record itself.
  if (verdict == Verdict::kQueue && IPMIMessageQueueAppend(msg) != 0 && !IsResponseMsg(*msg)) {
    answer.completionCode = kCcBusy;
    verdict = Verdict::kAnswer;
  }
  if (verdict == Verdict::kAnswer) SendAnswer(*record, *msg, answer);
  return kSingleSessOk;
}

uint32_t SingleSessCtrlShortcut(uint8_t channelId, const uint8_t userName[kSingleSessNameBytes],
                                const uint8_t* password) {
  SingleSessRecord* record = SingleSessRecordOf(channelId);
  if (record == nullptr || userName == nullptr || password == nullptr) return kSingleSessNo;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  const uint8_t index = static_cast<uint8_t>(UserInfoSearchByName(channelId, userName, 1));
  if (index == kUserNotFound) {
    SerialReportLoginFailure(userName, kSerialLogInvalidUser);
    return kSingleSessNo;
  }
  if (UserInfoTestUserPWD(index, kSingleSessShortcutPasswordBytes, password) != 0) {
    CountFailure(channelId, index, userName);
    // A wrong password ends the session that was open. The answer says whether one was: the login failed
    // either way, and the terminal tells the two apart by whether a session is left.
    return SingleSessCloseLocked(*record);
  }
  CountSuccess(channelId, index, userName, kSerialLogShortcutGood);
  if (record->state == kSingleSessStateActive) return kSingleSessNo;
  return SingleSessOpenShortcut(*record, index, userName, password);
}
