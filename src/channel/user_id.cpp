// Who sent a message, as the audit trail and the login records name the requester: the user and peer of a LAN
// session, the user of the serial line's session, a fixed text per medium, and for system interfaces the text of
// the module whose send operation serves the row. It reads the session records of every medium, so it stands
// above them all.
#include <cstring>

#include "channel/framework.h"
#include "network/lan_channels.h"
#include "serial/single_session.h"
#include "session/session_table.h"

namespace {

constexpr size_t kFixedTextMax = 63;
constexpr uint8_t kHandleSetupBit = 0x08;
constexpr uint8_t kHandleSlotMask = 0x07;
constexpr size_t kPeerAddressOffset = 64;

struct MediumRequester {
  uint8_t medium;
  const char* userId;
};
constexpr MediumRequester kMediumRequesters[] = {
    {kMediumIpmb, "IPMIIPMB"},
    {kMediumRs485, "IPMIRS485"},
};

uint32_t CopyFixedText(const char* text, char* out) {
  std::strncpy(out, text, kFixedTextMax);
  return kChannelUserIdOk;
}

const char* SystemInterfaceUserId(const ChannelInfo& row) {
  for (const SystemInterfaceRequester& requester : G_asSystemInterfaceRequesters) {
    if (requester.sendMsg != nullptr && requester.sendMsg == row.ops.SendMsg) return requester.userId;
  }
  return nullptr;
}

// The user name (at most 16 bytes) and the peer of an active session slot. The slot's owner may close it
// meanwhile; the copy is bounded either way.
bool LanSessionUserId(const ChannelInfo& row, uint8_t channelId, uint8_t handle, char* out) {
  if (row.sessionSupport != kMultiSession || (handle & kHandleSetupBit) != 0) return false;
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return false;
  const SessionSlot& slot = table->slots[handle & kHandleSlotMask];
  if (slot.state != kSlotStateActive) return false;
  std::memcpy(out, slot.userName, strnlen(slot.userName, sizeof slot.userName));
  SessionIPtoString(&slot.peer, out + kPeerAddressOffset, kChannelUserIdBytes - kPeerAddressOffset);
  return true;
}

}  // namespace

uint32_t GetChannelUserID(uint8_t handle, char* out) {
  if (out == nullptr) return kChannelUserIdFailed;
  std::memset(out, 0, kChannelUserIdBytes);
  const uint8_t id = ChannelHandleToChannelID(handle);
  if (id >= kChannelCount) return kChannelUserIdFailed;
  const ChannelInfo& row = G_asChannelInfoTable[id];

  if (row.mediumType == kMediumSystemInterface) {
    const char* userId = SystemInterfaceUserId(row);
    return userId != nullptr ? CopyFixedText(userId, out) : kChannelUserIdFailed;
  }
  if (row.mediumType == kMediumLan) {
    return LanSessionUserId(row, id, handle, out) ? kChannelUserIdOk : kChannelUserIdFailed;
  }
  if (row.mediumType == kMediumSerial) {
    return row.sessionSupport == kSingleSession ? SingleSessGetUserName(id, out) : kChannelUserIdFailed;
  }
  for (const MediumRequester& requester : kMediumRequesters) {
    if (requester.medium == row.mediumType) return CopyFixedText(requester.userId, out);
  }
  return kChannelUserIdFailed;
}
