// Get Session Challenge: the first step of an IPMI v1.5 login. A found user gets a free slot in state 81h with
// a temporary session ID and a challenge that lives for 3 s; an unknown name is reported as a failed login.
#include <algorithm>
#include <cstring>

#include "core/byte_io.h"
#include "core/platform_family.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "platform/config_framework.h"
#include "platform/platform_hal.h"
#include "session/v15.h"
#include "session/v15_internal.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

namespace {

constexpr uint8_t kCcInvalidUserName = 0x81;
constexpr uint8_t kCcNullUserName = 0x82;
constexpr uint8_t kAuthTypeHighNibble = 0xF0;
constexpr uint8_t kChallengeRequestBytes = 1 + kUserNameBytes;
constexpr uint32_t kSearchCheckUsable = 1;
constexpr char kNistModeKey[] = "nist_mode";

bool IsSupportedAuthType(uint8_t type) {
  return type == kAuthTypeNone || type == kAuthTypeMd2 || type == kAuthTypeMd5 || type == kAuthTypePassword;
}

uint8_t FindUser(uint8_t channelId, const uint8_t name[kUserNameBytes]) {
  const uint8_t index = static_cast<uint8_t>(UserInfoSearchByName(channelId, name, kSearchCheckUsable));
  if (hal_is_iana(kHalPlatformIdentitySelector) == 0) return index;
  uint8_t nist = 0;
  const bool nistMode = yvo_config_get_bool(kNistModeKey, &nist) != 0 && nist != 0;
  return nistMode ? index : kUserNotFound;
}

void Reply(V15Context& ctx, uint8_t cc, const uint8_t* data = nullptr, uint8_t length = 0) {
  IPMISessionCtrl15ReplyPreSessionReq(ctx, V15Response(ctx, cc, data, length));
}

// The slot is prepared for the found user and answered with its temporary ID and challenge.
void GiveChallenge(V15Context& ctx, uint8_t slotIndex, uint8_t userIndex, uint8_t authType) {
  SessionSlot& slot = ctx.table->slots[slotIndex];
  slot.userIndex = userIndex;
  uint8_t name[kUserNameBytes] = {};
  UserInfoGetUserName(ctx.channelId, userIndex, name);
  std::memcpy(slot.userName, name, sizeof slot.userName);
  IPMISessionCtrlGenChallengeStr(slot.v15.challenge);
  slot.slotIndex = slotIndex;
  slot.v15.authType = authType;
  uint8_t temp[kV15SessionIdBytes];
  IPMISessionCtrlGenIPMISessionID(ctx.channelId, ctx.table->deviceByte, slotIndex, temp);
  slot.v15.tempSessionId = IPMISessionID{temp[0], temp[1], temp[2], temp[3]};
  slot.state = kSlotStateSetup1;
  IPMISessionCtrlResetInactTimer(ctx.channelId, slotIndex, G_u32TempSessionIDWaitTime);
  if (UserInfoIsValidUserID(userIndex) == kUserIdInRange) {
    UserLockoutState* state = UserLockoutLANState(userIndex);
    if (state != nullptr) state->attemptPending.store(1);
  }
  uint8_t data[kV15SessionIdBytes + kChallengeBytes];
  ByteWriter out(data, sizeof data);
  out.Bytes(temp).Bytes(slot.v15.challenge);
  Reply(ctx, kCcOk, data, static_cast<uint8_t>(out.Size()));
}

}  // namespace

void IPMISessionCtrl15OnSMGetSessionChallenge(V15Context& ctx) {
  ByteReader in(MsgData(ctx.msg));
  const uint8_t requested = in.U8();
  uint8_t name[kUserNameBytes] = {};
  in.CopyTo(name);

  if (ctx.authType != kAuthTypeNone || ctx.sequence != 0 || !IsZeroSessionId(ctx.sessionId)) {
    return Reply(ctx, kCcNotSupportedInPresentState);
  }
  if ((requested & kAuthTypeHighNibble) != 0) return Reply(ctx, kCcInvalidDataField);
  if (RqLunOf(ctx.msg) != 0) return Reply(ctx, kCcInvalidLun);
  if (ctx.msg.CmdDataLen < kChallengeRequestBytes) return Reply(ctx, kCcReqDataLenInvalid);
  if (!IsSupportedAuthType(requested)) return Reply(ctx, kCcInvalidDataField);
  const uint8_t slotIndex = IPMISessionCtrlFindFreeSessionSlot(ctx.channelId);
  if (slotIndex >= kActiveSlots) return Reply(ctx, kCcBusy);

  IPMISessionCtrl15InitSlot(ctx.table->slots[slotIndex]);
  const uint8_t userIndex = FindUser(ctx.channelId, name);
  if (userIndex != kUserNotFound) return GiveChallenge(ctx, slotIndex, userIndex, requested);

  const bool nullName = std::all_of(std::begin(name), std::end(name), [](uint8_t b) { return b == 0; });
  if (!PlatformFamilyIs(PlatformFamily::kTesk)) SessionReportLoginFailure(name, sizeof name, ctx.peer);
  Reply(ctx, nullName ? kCcNullUserName : kCcInvalidUserName);
}
