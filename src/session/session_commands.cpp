// The session App commands, Close Session and Get Session Info, and the host's look-up of a session's user.
// Both commands are asked of the registered session handlers only (no channel row), since a session may be
// named from any channel.
#include <algorithm>
#include <array>
#include <span>

#include "core/byte_io.h"
#include "ipmistack/session_user.h"
#include "os/guards.h"
#include "serial/single_session.h"
#include "session/channel_commands.h"
#include "session/channel_commands_common.h"
#include "session/session_access.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kCloseByIdBytes = 4;
constexpr uint8_t kCloseByHandleBytes = 5;
constexpr uint8_t kCcInvalidSessionId = 0x87;
constexpr uint8_t kCcInvalidSessionHandle = 0x88;

constexpr uint8_t kInfoByIndexBytes = 1;
constexpr uint8_t kInfoByHandleBytes = 2;
constexpr uint8_t kInfoByIdBytes = 5;
constexpr uint8_t kInfoHeaderBytes = 3;
constexpr uint8_t kInfoFoundBytes = 6;

constexpr uint8_t kSessionIdBytes = 4;
constexpr uint8_t kSessionDataMaxBytes = 15;

bool IsZeroId(const uint8_t (&id)[kSessionIdBytes]) {
  return std::all_of(std::begin(id), std::end(id), [](uint8_t b) { return b == 0; });
}

// The request length each kind of session index must come with.
constexpr uint8_t InfoRequestBytes(uint8_t index) {
  switch (index) {
    case kSessInfoByHandle:
      return kInfoByHandleBytes;
    case kSessInfoById:
      return kInfoByIdBytes;
    default:
      return kInfoByIndexBytes;
  }
}

// The session data in the order they go out: address, MAC address and port of the peer, then what is left of
// the 15 bytes; only as many as the service reports.
std::span<const uint8_t> SessionData(const SessInfoResponse& info, std::array<uint8_t, kSessionDataMaxBytes>& bytes) {
  ByteWriter writer(bytes.data(), bytes.size());
  writer.Bytes(info.ipAddress).Bytes(info.macAddress).Bytes(info.port).Bytes(info.spare);
  return {bytes.data(), std::min<size_t>(info.sessionDataLength, writer.Size())};
}

}  // namespace

uint8_t CmdCloseSession(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  const uint8_t length = request->CmdDataLen;
  if (length > kCloseByHandleBytes) return kCcReqDataLenInvalid;

  // A 4-byte request carries no handle: the service is handed one that names no session, so that ID 0 there
  // is answered as a handle that names none.
  SessCloseRequest in{.requesterHandle = request->SrcChn,
                      .requesterPrivilege = request->Priv,
                      .sessionId = {},
                      .sessionHandle = kInvalidChannelHandle};
  ByteReader reader(request->CmdData, length);
  reader.CopyTo(in.sessionId);
  if (length == kCloseByHandleBytes) {
    if (!IsZeroId(in.sessionId)) return kCcInvalidDataField;
    in.sessionHandle = reader.U8();
  }

  const uint8_t notHandled = length == kCloseByIdBytes ? kCcInvalidSessionId : kCcInvalidSessionHandle;
  SessCloseResponse out{};
  const uint32_t result = ChannelDataAccess(kChainOnlyChannelId, kDaCloseSession, &in, &out, kCommandAccessWait);
  return CompletionOf(result, out.completionCode, notHandled);
}

uint8_t CmdGetSessionInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader reader(request->CmdData, request->CmdDataLen);
  SessInfoRequest in{.sessionIndex = reader.U8(), .selector = {}};
  if (request->CmdDataLen != InfoRequestBytes(in.sessionIndex)) return kCcReqDataLenInvalid;
  if (in.sessionIndex == kSessInfoOwnSession) {
    in.selector[0] = request->SrcChn;
  } else if (in.sessionIndex == kSessInfoByHandle) {
    in.selector[0] = reader.U8();
    if (in.selector[0] == 0) return kCcInvalidDataField;
  } else if (in.sessionIndex == kSessInfoById) {
    reader.CopyTo(in.selector);
  }

  SessInfoResponse out{};
  const uint32_t result = ChannelDataAccess(kChainOnlyChannelId, kDaSessionInfo, &in, &out, kCommandAccessWait);
  const uint8_t code = CompletionOf(result, out.completionCode);
  if (result != kDataAccessHandled || code != kCcOk) return code;

  ByteWriter writer(respData, kInfoFoundBytes + kSessionDataMaxBytes);
  writer.U8(out.sessionHandle).U8(out.possibleSessions).U8(out.activeSessions);
  if (out.found == 0) {
    *respLen = kInfoHeaderBytes;
    return kCcOk;
  }
  std::array<uint8_t, kSessionDataMaxBytes> data{};
  writer.U8(out.userId).U8(out.privilege).U8(out.channelByte).Bytes(SessionData(out, data));
  *respLen = static_cast<uint8_t>(writer.Size());
  return kCcOk;
}

namespace {

constexpr uint32_t kSessionFound = 0;
constexpr uint32_t kSessionBadArgument = 1;
constexpr uint32_t kSessionNotFound = 3;
constexpr uint8_t kStatusFound = 0;
constexpr uint8_t kStatusNone = 1;
constexpr uint8_t kSetupSlotBit = 0x08;
constexpr uint32_t kV15KeyBytes = 16;

// A multi-session channel: only an active slot of the handle's channel names a session.
uint32_t FindLANSessionUser(uint8_t handle, uint8_t* status, uint8_t* name, uint8_t* key) {
  const uint8_t slot = ChannelHandleSessionSlot(handle);
  if ((slot & kSetupSlotBit) != 0) return kSessionNotFound;
  SessionTable* table = SessionTableOf(ChannelHandleToChannelID(handle));
  if (table == nullptr) return kSessionNotFound;
  const SemaphoreGuard lock(table->semaphore, kSemaphoreTicks);
  if (!lock) return kSessionNotFound;
  const SessionSlot& session = table->slots[slot];
  if (session.state != kSlotStateActive) return kSessionNotFound;
  std::copy_n(session.userName, kSessionUserPwdNameBytes, name);
  std::copy_n(session.key, session.type == kSlotTypeV15 ? kV15KeyBytes : kSessionUserPwdKeyBytes, key);
  *status = kStatusFound;
  return kSessionFound;
}

// A single-session channel: its serial record, while a session is open on it.
uint32_t FindSerialSessionUser(uint8_t channelId, uint8_t* status, uint8_t* name, uint8_t* key) {
  if (channelId >= kMaxSessionChannels) return kSessionNotFound;
  const SingleSessRecord* record = G_asSinSessTables[channelId].load();
  if (record == nullptr || record->state != kSingleSessStateActive) return kSessionNotFound;
  std::copy_n(record->userName, kSingleSessNameBytes, name);
  std::copy_n(record->password, kSingleSessPasswordBytes, key);
  *status = kStatusFound;
  return kSessionFound;
}

}  // namespace

uint32_t GetSessionUserPwd(uint8_t handle, uint8_t* status, uint8_t name[kSessionUserPwdNameBytes],
                           uint8_t key[kSessionUserPwdKeyBytes], uint8_t* channelNumber) {
  if (status == nullptr || name == nullptr || key == nullptr || channelNumber == nullptr) return kSessionBadArgument;
  std::fill_n(name, kSessionUserPwdNameBytes, 0);
  std::fill_n(key, kSessionUserPwdKeyBytes, 0);
  *status = kStatusNone;
  const uint8_t channelId = ChannelHandleToChannelID(handle);
  *channelNumber = ChannelIDToChannelNum(channelId);
  switch (GetChannelSessionSupport(channelId)) {
    case kMultiSession:
      return FindLANSessionUser(handle, status, name, key);
    case kSingleSession:
      return FindSerialSessionUser(channelId, status, name, key);
    default:
      return kSessionFound;
  }
}
