// Who sent a message, as the audit trail and the login records name the requester: a fixed text per medium,
// and for system interfaces the text of the module whose send operation serves the row.
#include <cstring>

#include "channel/framework.h"
#include "serial/single_session.h"

namespace {

constexpr size_t kFixedTextMax = 63;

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
  return 0;
}

const char* SystemInterfaceUserId(const ChannelInfo& row) {
  for (const SystemInterfaceRequester& requester : G_asSystemInterfaceRequesters) {
    if (requester.sendMsg != nullptr && requester.sendMsg == row.ops.SendMsg) return requester.userId;
  }
  return nullptr;
}

}  // namespace

uint32_t GetChannelUserID(uint8_t handle, char* out) {
  if (out == nullptr) return 1;
  std::memset(out, 0, kChannelUserIdBytes);
  const uint8_t id = ChannelHandleToChannelID(handle);
  if (id >= kChannelCount) return 1;
  const ChannelInfo& row = G_asChannelInfoTable[id];

  if (row.mediumType == kMediumSystemInterface) {
    const char* userId = SystemInterfaceUserId(row);
    return userId != nullptr ? CopyFixedText(userId, out) : 1;
  }
  if (row.mediumType == kMediumSerial) {
    return row.sessionSupport == kSingleSession ? SingleSessGetUserName(id, out) : 1;
  }
  for (const MediumRequester& requester : kMediumRequesters) {
    if (requester.medium == row.mediumType) return CopyFixedText(requester.userId, out);
  }
  return 1;
}
