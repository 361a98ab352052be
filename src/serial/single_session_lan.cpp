// What the LAN session code asks of serial single sessions: the serial answers to Get Channel Authentication
// Capabilities, Get AuthCode and Get Session Info, the session-ID and handle checks that Close Session uses,
// and the session counts. A channel takes part once its serial channel has published a record.
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "platform/security_manager.h"
#include "serial/single_session.h"
#include "serial/single_session_internal.h"
#include "session/v15.h"
#include "user/user_info.h"

std::atomic<SingleSessRecord*> G_asSinSessTables[kMaxSessionChannels] = {};

namespace {

constexpr uint8_t kCcOkay = 0x00;
constexpr uint8_t kCcInvalidField = 0xCC;
constexpr uint8_t kAuthCapBytes = 8;
constexpr uint8_t kAuthCapStatusBase = 0x18;  // per-message and user-level authentication disabled
constexpr uint8_t kAnonymousStatusMask = 0x07;
constexpr uint8_t kExtendedV15Only = 0x01;
constexpr uint8_t kAuthCapOemBytes = 4;
constexpr uint8_t kSingleSessSlot = 0;
constexpr uint8_t kFirstNthIndex = 1;
constexpr uint8_t kLastNthIndex = 0xFD;
constexpr uint8_t kSerialSessionDataBytes = 6;  // activity type, destination selector, PPP peer address
constexpr uint8_t kAuthCodeDataBytes = 16;
constexpr uint32_t kSigning = 0;

SingleSessRecord* RecordOf(uint8_t channelId) {
  if (channelId >= kMaxSessionChannels) return nullptr;
  return G_asSinSessTables[channelId].load();
}

// What the LAN side reports of an active serial session, read whole under the record's lock: a close
// running meanwhile clears the record field by field.
struct ActiveSession {
  uint8_t userIndex;
  uint8_t currentPrivilege;
  std::array<uint8_t, kSingleSessIdBytes> sessionId;
};

std::optional<ActiveSession> ActiveSessionOf(uint8_t channelId) {
  const SingleSessRecord* record = RecordOf(channelId);
  if (record == nullptr) return std::nullopt;
  const std::scoped_lock lock(SingleSessLockOf(channelId));
  if (record->state != kSingleSessStateActive) return std::nullopt;
  ActiveSession session{.userIndex = record->userIndex, .currentPrivilege = record->currentPrivilege, .sessionId = {}};
  std::copy(std::begin(record->sessionId), std::end(record->sessionId), session.sessionId.begin());
  return session;
}

bool IsActive(uint8_t channelId) { return ActiveSessionOf(channelId).has_value(); }

bool SameSessionId(const ActiveSession& session, const uint8_t* id) {
  return std::equal(session.sessionId.begin(), session.sessionId.end(), id);
}

// The n-th active serial session, counted after the LAN's active sessions; kMaxSessionChannels for none.
uint8_t NthActiveChannel(uint8_t index, uint8_t lanActive) {
  const uint8_t n = static_cast<uint8_t>(index - lanActive);
  uint8_t seen = 0;
  for (uint8_t channel = 0; channel < kMaxSessionChannels; ++channel) {
    if (IsActive(channel) && ++seen == n) return channel;
  }
  return kMaxSessionChannels;
}

// The channel of the serial session the request names, or kMaxSessionChannels when it names none.
uint8_t NamedChannel(const SessInfoRequest& request, uint8_t lanActive) {
  const uint8_t index = request.sessionIndex;
  if (index >= kFirstNthIndex && index <= kLastNthIndex) return NthActiveChannel(index, lanActive);
  if (index == kSessInfoById) {
    const uint8_t channel = request.selector[3];
    const std::optional<ActiveSession> session = ActiveSessionOf(channel);
    return session && SameSessionId(*session, request.selector) ? channel : kMaxSessionChannels;
  }
  const uint8_t handle = request.selector[0];
  if (index == kSessInfoByHandle && ChannelHandleSessionSlot(handle) != kSingleSessSlot) return kMaxSessionChannels;
  return ChannelHandleToChannelID(handle);  // index 0: the requester's own channel, whatever its slot
}

}  // namespace

uint8_t GetSSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data) {
  if (length != nullptr) *length = 0;
  const SingleSessRecord* record = RecordOf(channelId);
  if (record == nullptr || length == nullptr || data == nullptr) return kCcInvalidField;
  uint8_t enables = 0;
  if (record->authTypeEnable != nullptr) record->authTypeEnable(channelId, privilege, &enables);
  const uint8_t anonymous = static_cast<uint8_t>(UserInfoGetAnonymousLoginStatus(channelId) & kAnonymousStatusMask);
  ByteWriter out(data, kAuthCapBytes);
  out.U8(ChannelIDToChannelNum(channelId)).U8(enables).U8(kAuthCapStatusBase | anonymous);
  out.U8(v20 != 0 ? kExtendedV15Only : 0).Fill(kAuthCapOemBytes, 0);
  *length = kAuthCapBytes;
  return kCcOkay;
}

uint32_t SingleSessGetAuthCode(uint8_t channelId, const SessAuthCodeRequest* request, SessAuthCodeResponse* response) {
  (void)channelId;
  response->completionCode = kCcInvalidField;
  if (request->userId == 0 || request->userId > UserInfoGetMaxUserNumber(0)) return kSingleSessOk;
  response->codeLength = kSingleSessAuthCodeBytes;
  if (request->algorithm != kAuthTypeMd2 && request->algorithm != kAuthTypeMd5) return kSingleSessOk;
  uint8_t userId = request->userId;
  uint16_t dataLength = kAuthCodeDataBytes;
  const int result = sm_getauth(request->algorithm, 0, &userId, kAuthCodeDataBytes, request->data, &dataLength,
                                request->code, kSigning);
  response->completionCode = result == kSmAuthFailed ? kCcInvalidField : kCcOkay;
  return kSingleSessOk;
}

uint32_t SingleSessIsValidSessionID(uint8_t channelId, const uint8_t sessionId[4]) {
  const SingleSessRecord* record = RecordOf(channelId);
  if (record == nullptr || sessionId == nullptr || IsChannelExist(channelId) == 0) return kSingleSessNo;
  // The first byte and the state are not looked at: any ID of the channel's form is its session's.
  return sessionId[1] == kSingleSessIdCounter && sessionId[2] == record->instance && sessionId[3] == channelId
             ? kSingleSessYes
             : kSingleSessNo;
}

uint32_t SingleSessIsValidSessionHandle(uint8_t channelId, uint8_t handle) {
  if (RecordOf(channelId) == nullptr || IsChannelExist(channelId) == 0) return kSingleSessNo;
  return ChannelHandleSessionSlot(handle) == kSingleSessSlot ? kSingleSessYes : kSingleSessNo;
}

void SingleSessGetCommonSessInfo(uint8_t* possible, uint8_t* active) {
  uint8_t owned = 0;
  uint8_t running = 0;
  for (uint8_t channel = 0; channel < kMaxSessionChannels; ++channel) {
    if (RecordOf(channel) == nullptr) continue;
    ++owned;
    if (IsActive(channel)) ++running;
  }
  if (possible != nullptr) *possible = owned;
  if (active != nullptr) *active = running;
}

void SingleSessAddCommonSessInfo(SessInfoResponse& response) {
  uint8_t possible = 0;
  uint8_t active = 0;
  SingleSessGetCommonSessInfo(&possible, &active);
  response.possibleSessions = static_cast<uint8_t>(response.possibleSessions + possible);
  response.activeSessions = static_cast<uint8_t>(response.activeSessions + active);
}

uint32_t SingleSessGetSessInfo(const SessInfoRequest& request, SessInfoResponse& response) {
  const uint8_t lanActive = response.activeSessions;
  SingleSessAddCommonSessInfo(response);
  response.completionCode = kCcOkay;
  response.sessionHandle = 0;
  response.found = 0;
  const uint8_t channel = NamedChannel(request, lanActive);
  const std::optional<ActiveSession> session = ActiveSessionOf(channel);
  if (!session) return kSingleSessNo;
  response.sessionHandle = static_cast<uint8_t>(channel << 4 | kSingleSessSlot);
  response.found = 1;
  response.userId = static_cast<uint8_t>(session->userIndex + 1);
  response.privilege = session->currentPrivilege;
  response.channelByte = ChannelIDToChannelNum(channel);
  // Activity type 0 (IPMI messaging), destination selector 0 and a PPP peer address of zeros.
  response.sessionDataLength = kSerialSessionDataBytes;
  std::fill(std::begin(response.ipAddress), std::end(response.ipAddress), 0);
  std::fill(std::begin(response.macAddress), std::end(response.macAddress), 0);
  return kSingleSessYes;
}
