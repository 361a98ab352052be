// The LAN session code's reach into serial single sessions: a channel takes part only once its serial channel
// has published a record in G_asSinSessTables; until then every call answers as if no serial session existed.
#include "session/single_session.h"

#include <openssl/crypto.h>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "user/user_info.h"

std::atomic<SingleSessRecord*> G_asSinSessTables[kMaxSessionChannels] = {};

namespace {

constexpr uint8_t kCcAuthCapOk = 0x00;
constexpr uint8_t kCcNoRecord = 0xCC;
constexpr uint8_t kAuthCapBytes = 8;
constexpr uint8_t kV20Supported = 0x80;
constexpr uint8_t kAuthTypeSupportMask = 0x3F;
constexpr uint8_t kAnonymousStatusMask = 0x07;
constexpr uint8_t kExtendedV15Only = 0x01;
constexpr uint8_t kOemBytes = 4;
constexpr uint8_t kFirstNthIndex = 1;
constexpr uint8_t kLastNthIndex = 253;
constexpr uint8_t kSingleSessSlot = 0;

SingleSessRecord* RecordOf(uint8_t channelId) {
  if (channelId >= kMaxSessionChannels) return nullptr;
  return G_asSinSessTables[channelId].load();
}

bool IsActive(const SingleSessRecord* record) { return record != nullptr && record->state == kSingleSessStateActive; }

// The channel of the serial session the request names, or kMaxSessionChannels when it names none.
uint8_t NamedChannel(const SessInfoRequest& request, uint8_t lanActive) {
  const uint8_t index = request.sessionIndex;
  if (index >= kFirstNthIndex && index <= kLastNthIndex) {
    // Serial sessions follow the LAN ones in the numbering.
    if (index <= lanActive) return kMaxSessionChannels;
    uint8_t seen = lanActive;
    for (uint8_t channel = 0; channel < kMaxSessionChannels; ++channel) {
      if (IsActive(RecordOf(channel)) && ++seen == index) return channel;
    }
    return kMaxSessionChannels;
  }
  if (index == kSessInfoById) {
    const uint8_t channel = request.selector[3];
    return SingleSessIsValidSessionID(channel, request.selector) != 0 ? channel : kMaxSessionChannels;
  }
  if (index != kSessInfoOwnSession && index != kSessInfoByHandle) return kMaxSessionChannels;
  const uint8_t handle = request.selector[0];
  const uint8_t channel = ChannelHandleToChannelID(handle);
  return SingleSessIsValidSessionHandle(channel, handle) != 0 ? channel : kMaxSessionChannels;
}

}  // namespace

uint8_t GetSSChnlAuthCapImp(uint8_t v20, uint8_t privilege, uint8_t channelId, uint8_t* length, uint8_t* data) {
  (void)privilege;  // the serial login offers the same types at every level
  if (length != nullptr) *length = 0;
  const SingleSessRecord* record = RecordOf(channelId);
  if (record == nullptr || length == nullptr || data == nullptr) return kCcNoRecord;
  uint8_t support = record->authTypeSupport & kAuthTypeSupportMask;
  if (v20 != 0) support |= kV20Supported;
  const uint8_t status = static_cast<uint8_t>(UserInfoGetAnonymousLoginStatus(channelId) & kAnonymousStatusMask);
  const uint8_t extended = v20 != 0 ? kExtendedV15Only : 0;
  ByteWriter out(data, kAuthCapBytes);
  out.U8(ChannelIDToChannelNum(channelId)).U8(support).U8(status).U8(extended).Fill(kOemBytes, 0);
  *length = kAuthCapBytes;
  return kCcAuthCapOk;
}

uint32_t SingleSessIsValidSessionID(uint8_t channelId, const uint8_t sessionId[4]) {
  const SingleSessRecord* record = RecordOf(channelId);
  if (record == nullptr || sessionId == nullptr) return 0;
  // Laid out as every session ID: slot byte, counter (FFh for a single session), device byte, channel ID.
  return sessionId[1] == kSingleSessIdCounter && sessionId[2] == record->instance && sessionId[3] == channelId ? 1 : 0;
}

uint32_t SingleSessIsValidSessionHandle(uint8_t channelId, uint8_t handle) {
  if (RecordOf(channelId) == nullptr) return 0;
  return ChannelHandleSessionSlot(handle) == kSingleSessSlot ? 1 : 0;
}

uint32_t SingleSessCtrlCloseSession(uint8_t channelId) {
  SingleSessRecord* record = RecordOf(channelId);
  if (!IsActive(record)) return 0;
  record->state = 0;
  // The password copy serves only the open session.
  OPENSSL_cleanse(record->password, sizeof record->password);
  return 1;
}

void SingleSessGetCommonSessInfo(uint8_t* possible, uint8_t* active) {
  for (uint8_t channel = 0; channel < kMaxSessionChannels; ++channel) {
    const SingleSessRecord* record = RecordOf(channel);
    if (record == nullptr) continue;
    if (possible != nullptr) ++*possible;
    if (active != nullptr && IsActive(record)) ++*active;
  }
}

void SingleSessGetSessInfo(const SessInfoRequest& request, SessInfoResponse& response) {
  const uint8_t lanActive = response.activeSessions;
  SingleSessGetCommonSessInfo(&response.possibleSessions, &response.activeSessions);
  const uint8_t channel = NamedChannel(request, lanActive);
  if (channel >= kMaxSessionChannels || !IsActive(RecordOf(channel))) return;
  response.sessionHandle = static_cast<uint8_t>(channel << 4 | kSingleSessSlot);
  response.found = 1;
  response.channelByte = ChannelIDToChannelNum(channel);
}
