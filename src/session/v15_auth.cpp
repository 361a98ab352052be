// Authentication of IPMI v1.5 datagrams: the code in the session header, the user's password being on hand,
// and the authentication type a message may use; with the lockout and login reports they feed.
#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "core/byte_io.h"
#include "core/utils.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "platform/config_framework.h"
#include "platform/platform_services.h"
#include "platform/security_manager.h"
#include "session/v15.h"
#include "session/v15_internal.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint32_t kMaxAuthDataBytes = kV15SessionIdBytes + 255 + kV15SeqBytes;
constexpr uint32_t kDirectionChecking = 1;
constexpr uint32_t kPolicyPasswordBytes = 20;

static_assert(sizeof(SessionSlotV15::refusedCode) == kV15AuthCodeBytes);

bool IsActivateSession(const IPMIMsg& msg) { return NetFnOf(msg) == kNetFnApp && msg.CmdId == kCmdActivateSession; }

// A password longer than 16 bytes has no IPMI v1.5 form: its first 16 bytes alone must not open a session.
bool HasV15Password(const V15Context& ctx, const SessionSlot& slot) {
  uint8_t password[kV15PasswordBytes] = {};
  const uint32_t result = UserInfoGetUserPWD(ctx.channelId, slot.userIndex, sizeof password, password);
  OPENSSL_cleanse(password, sizeof password);
  return result == kUserPasswordCopied;
}

// The expected code of the datagram for the slot's user; false when it cannot be computed, which counts as a
// mismatch.
bool ExpectedCode(const V15Context& ctx, const SessionSlot& slot, uint8_t out[kV15AuthCodeBytes]) {
  if (!HasV15Password(ctx, slot)) return false;
  uint8_t userId = static_cast<uint8_t>(slot.userIndex + 1);
  int result = kSmAuthFailed;
  if (ctx.authType == kAuthTypeMd2 || ctx.authType == kAuthTypeMd5) {
    std::array<uint8_t, kMaxAuthDataBytes> work{};
    ByteWriter data(work);
    data.Bytes(ctx.sessionId).Bytes({ctx.message, ctx.messageLength}).Bytes(ctx.sequenceBytes);
    uint16_t length = static_cast<uint16_t>(data.Size());
    result = sm_getauth(ctx.authType, 0, &userId, kV15PasswordBytes, work.data(), &length, out, kDirectionChecking);
    OPENSSL_cleanse(work.data(), work.size());
  } else if (ctx.authType == kAuthTypePassword) {
    uint16_t length = 0;
    result = sm_getauth(kSmAuthNone, 0, &userId, kV15PasswordBytes, nullptr, &length, out, kDirectionChecking);
  }
  return result != kSmAuthFailed;
}

void GoodCode(V15Context& ctx, const SessionSlot& slot, uint32_t* verdict) {
  if (UserInfoIsValidUserID(slot.userIndex) == kUserIdOutOfRange) return;
  if (!IsActivateSession(ctx.msg)) return;
  // A good code proves the password, not that the user may log in: a lock that fell during the attempt
  // refuses it, and only an unlocked login clears the failures.
  if (UserLockoutLoginSucceeded(slot.userIndex, ctx.channelId) == kUserLocked) {
    *verdict = kV15AuthDropped;
    return;
  }
  const std::array<char, kLoginEventDataBytes> name =
      LoginEventName(reinterpret_cast<const uint8_t*>(slot.userName), sizeof slot.userName);
  yvo_event_type_occurred(kLoginEventType, kEventLoginSuccess, kLoginEventDataBytes, name.data());
}

// Every Activate Session with a wrong code is a password tried: another code on the same challenge counts too,
// and so does each of the challenges of one user that run side by side. A wrong answer goes unanswered, so a
// console resends it; the same code again is the same password and is not counted again.
void BadCode(V15Context& ctx, SessionSlot& slot) {
  if (UserInfoIsValidUserID(slot.userIndex) == kUserIdOutOfRange || !IsActivateSession(ctx.msg)) return;
  UserLockoutState* state = UserLockoutLANState(slot.userIndex);
  if (state == nullptr) return;
  if (slot.v15.codeRefused != 0 && std::memcmp(slot.v15.refusedCode, ctx.authCode, sizeof ctx.authCode) == 0) return;
  std::memcpy(slot.v15.refusedCode, ctx.authCode, sizeof ctx.authCode);
  slot.v15.codeRefused = 1;
  state->attemptPending.store(0);
  UserLockoutProcess(slot.userIndex, ctx.channelId);
  SessionReportLoginFailure(reinterpret_cast<const uint8_t*>(slot.userName), sizeof slot.userName, ctx.peer);
}

}  // namespace

void SessionReportLoginFailure(const uint8_t* name, uint32_t nameBytes, const UDPPeerAddress* peer) {
  LoginFailReport report{};
  const std::array<char, kLoginEventDataBytes> buffer = LoginEventName(name, nameBytes);
  std::memcpy(report.userName, buffer.data(), sizeof report.userName);
  const uint32_t count = UserLoginFailCount(buffer.data());
  if (peer != nullptr) SessionIPtoString(peer, report.peerAddress, sizeof report.peerAddress);
  report.failCount = count + 1;
  yvo_event_type_occurred(kLoginEventType, kEventLoginFail, kLoginEventDataBytes, buffer.data());
  sw_msg_dispatcher(kSwMsgLoginFailure, &report, sizeof report);
}

uint32_t IPMISessionCtrl15AuthMsg(V15Context& ctx) {
  if (ctx.authType == kAuthTypeNone) return kV15AuthAccepted;
  if (IPMISessionCtrlIsValidIPMISessionID(ctx.channelId, nullptr, kSlotTypeV15, ctx.sessionId) == kSessionNo) {
    return kV15AuthDropped;
  }
  SessionSlot* slot = SlotOfSessionId(ctx);
  if (slot == nullptr || slot->state == kSlotStateFree) return kV15AuthDropped;
  if (ctx.authType != kAuthTypeMd2 && ctx.authType != kAuthTypeMd5 && ctx.authType != kAuthTypePassword) {
    return kV15AuthDropped;
  }

  uint8_t expected[kV15AuthCodeBytes] = {};
  const bool computed = ExpectedCode(ctx, *slot, expected);
  const bool equal = computed && CRYPTO_memcmp(expected, ctx.authCode, sizeof expected) == 0;
  OPENSSL_cleanse(expected, sizeof expected);
  if (!equal) {
    BadCode(ctx, *slot);
    return kV15AuthDropped;
  }
  uint32_t verdict = kV15AuthAccepted;
  GoodCode(ctx, *slot, &verdict);
  return verdict;
}

uint32_t IPMISessionCtrl15PolictyHandling(V15Context& ctx) {
  const SessionSlot* slot = SlotOfSessionId(ctx);
  if (slot == nullptr || slot->userIndex == kNoUser) return kV15PolicyRefused;
  uint8_t password[kPolicyPasswordBytes] = {};
  const uint32_t result = UserInfoGetUserPWD(ctx.channelId, slot->userIndex, sizeof password, password);
  OPENSSL_cleanse(password, sizeof password);
  return result == kUserPasswordCopied ? kV15PolicyAccepted : kV15PolicyRefused;
}

uint32_t IPMISessionCtrl15VerifyAuthType(uint8_t channelId, const SessionSlot& slot, uint8_t authType,
                                         const IPMIMsg& msg) {
  if (authType == slot.v15.authType) return kV15AuthTypeAllowed;
  if (authType != kAuthTypeNone) return kV15AuthTypeRefused;
  const SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return kV15AuthTypeRefused;
  if ((table->channelAccess & kAccessPerMsgAuthDisabled) != 0) return kV15AuthTypeAllowed;
  if ((table->channelAccess & kAccessUserAuthDisabled) == 0) return kV15AuthTypeRefused;
  RequestHandleEntry row{};
  const uint8_t netFn = static_cast<uint8_t>(NetFnOf(msg) & ~1u);
  if (RequestHandleTableSearch(netFn, msg.CmdId, &row) == kCommandRowNotFound) return kV15AuthTypeRefused;
  return row.minPrivilege <= kPrivUser ? kV15AuthTypeAllowed : kV15AuthTypeRefused;
}
