// Channel data access: the channel row's own operation, then the class chains of registered handlers.
#include "channel/data_access.h"

#include "channel/framework.h"

namespace {

// Built during start and read without a lock afterwards.
ChannelDataAccessNode* S_apChnlDataAccessFunc[kDataAccessClassCount];

constexpr uint8_t ClassOf(uint16_t code) { return static_cast<uint8_t>(code >> 8); }

bool InChain(const ChannelDataAccessNode* head, const ChannelDataAccessNode* node) {
  for (const ChannelDataAccessNode* n = head; n != nullptr; n = n->next) {
    if (n == node) return true;
  }
  return false;
}

// The row's own operation, under the channel's lock. 7 lets the chain be asked.
uint32_t AskChannelRow(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait) {
  if (!IsChannelExist(channelId)) return kDataAccessNotHandled;
  if (!IsChannelEnable(channelId)) return kDataAccessNotHandled;
  const ChannelRowDataAccessFn operation = G_asChannelInfoTable[channelId].ops.DataAccess;
  if (operation == nullptr) return kDataAccessNotHandled;
  if (LockChannel(channelId, wait != 0 ? 1 : 0) == kChannelNotLocked) return kDataAccessBusy;
  const uint32_t result = operation(channelId, code, in, out);
  UnlockChannel(channelId);
  return result;
}

uint32_t AskChain(uint8_t requester, uint16_t code, void* in, void* out, uint32_t wait) {
  for (const ChannelDataAccessNode* node = S_apChnlDataAccessFunc[ClassOf(code)]; node != nullptr; node = node->next) {
    if (node->handler == nullptr) break;
    const uint32_t result = node->handler(requester, code, in, out, wait);
    if (result != kDataAccessNotHandled) return result;
  }
  return kDataAccessNotHandled;
}

// A disabled channel declines at once, without asking the chain.
bool Declines(uint8_t channelId) { return IsChannelExist(channelId) && !IsChannelEnable(channelId); }

}  // namespace

void RegisterChannelDataAccessHandler(uint16_t classCode, ChannelDataAccessNode* node) {
  if (node == nullptr || classCode >= kDataAccessCodeLimit) return;
  ChannelDataAccessNode*& head = S_apChnlDataAccessFunc[ClassOf(classCode)];
  // A node already in the chain keeps its place: linking it again would close the chain into a loop.
  if (InChain(head, node)) return;
  node->next = head;
  head = node;
}

uint32_t ChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait) {
  if (code >= kDataAccessCodeLimit) return kDataAccessNotHandled;
  if (Declines(channelId)) return kDataAccessNotHandled;
  const uint32_t rowResult = AskChannelRow(channelId, code, in, out, wait);
  if (rowResult != kDataAccessNotHandled) return rowResult;
  return AskChain(channelId, code, in, out, wait);
}

uint32_t ChannelHandleDataAccess(uint8_t handle, uint16_t code, void* in, void* out, uint32_t wait) {
  if (code >= kDataAccessCodeLimit) return kDataAccessNotHandled;
  // Set user access is asked of the channel whose access it sets, not of the requester's.
  const bool targetInRequest = code == kDaSetUserAccess && in != nullptr;
  const uint8_t channelId = targetInRequest ? *static_cast<const uint8_t*>(in) : ChannelHandleToChannelID(handle);
  if (Declines(channelId)) return kDataAccessNotHandled;
  const uint32_t rowResult = AskChannelRow(channelId, code, in, out, wait);
  if (rowResult != kDataAccessNotHandled) return rowResult;
  return AskChain(handle, code, in, out, wait);
}
