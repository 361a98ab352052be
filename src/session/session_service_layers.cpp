// Where the session service meets its layers: a received datagram goes to the v1.5 or the RMCP+ layer, a send
// within a session and a close go to the layer of the slot's type, and the service's data access is
// registered. Also the close of RMCP+ slots, active and in setup, which wipes their keys.
#include <openssl/crypto.h>

#include <cstring>

#include "channel/data_access.h"
#include "core/log.h"
#include "os/guards.h"
#include "session/payload_manager.h"
#include "session/rakp.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "session/session_service_internal.h"
#include "session/session_table.h"
#include "session/v15.h"
#include "user/user_info.h"

namespace {

constexpr uint8_t kAuthTypeRmcpPlus = 0x06;

// Authentication types that may reach a layer; 3 and 5 (and anything above 6) are dropped here.
bool IsKnownAuthType(uint8_t authType) {
  return authType == 0 || authType == 1 || authType == 2 || authType == 4 || authType == kAuthTypeRmcpPlus;
}

ChannelDataAccessNode S_sSessionDataAccessNode{IPMISessionCtrlAccessHandleFunction, nullptr};
bool S_bSessionDataAccessRegistered = false;

// Everything of a slot that is secret: the user's key and the keys derived for the session.
void WipeSlotKeys(SessionSlot& slot) {
  OPENSSL_cleanse(slot.key, sizeof slot.key);
  OPENSSL_cleanse(slot.v20.sik, sizeof slot.v20.sik);
  OPENSSL_cleanse(slot.v20.k1, sizeof slot.v20.k1);
  OPENSSL_cleanse(slot.v20.k2, sizeof slot.v20.k2);
  OPENSSL_cleanse(slot.v20.xrc4OutboundKey, sizeof slot.v20.xrc4OutboundKey);
  OPENSSL_cleanse(slot.v20.xrc4InboundKey, sizeof slot.v20.xrc4InboundKey);
  OPENSSL_cleanse(&slot.v20.xrc4OutboundState, sizeof slot.v20.xrc4OutboundState);
  OPENSSL_cleanse(&slot.v20.xrc4InboundState, sizeof slot.v20.xrc4InboundState);
}

}  // namespace

void RegisterSessionDataAccessOnce() {
  // Creation runs on the host's start thread only, one channel after the other.
  if (S_bSessionDataAccessRegistered) return;
  S_bSessionDataAccessRegistered = true;
  RegisterChannelDataAccessHandler(kDaChannelAuthCapabilities, &S_sSessionDataAccessNode);
}

void IPMISessionCtrlRecvMsg(RMCPRecvRecord* record) {
  if (record == nullptr || record->data == nullptr || record->length == 0) return;
  SessionTable* table = SessionTableOf(record->channelId);
  if (table == nullptr) return;
  const SemaphoreGuard lock(table->semaphore, kSemaphoreTicks);
  if (!lock) return;
  // The settings are read under the semaphore: the LAN configuration changes them from another thread.
  if (table->trafficFlag == 0 || (table->channelAccess & kAccessModeMask) == 0) return;
  const uint8_t authType = record->data[0];
  if (!IsKnownAuthType(authType)) return;
  if (authType == kAuthTypeRmcpPlus) {
    IPMISessionCtrl20RecvMsg(record);
  } else {
    IPMISessionCtrl15RecvMsg(record);
  }
}

uint32_t IPMISessionCtrlSendIPMIMsg(uint8_t channelId, uint8_t slotIndex, IPMIMsg* msg) {
  if (slotIndex >= kActiveSlots || channelId >= kMaxSessionChannels || msg == nullptr) return kSessionNoTable;
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr) return kSessionNoTable;
  const SemaphoreGuard lock(table->semaphore, kSemaphoreTicks);
  if (!lock) return kSessionBusy;
  switch (table->slots[slotIndex].type) {
    case kSlotTypeV15:
      return IPMISessionCtrl15SendIPMIMsg(channelId, slotIndex, msg);
    case kSlotTypeV20:
      return IPMISessionCtrl20SendIPMIMsg(channelId, slotIndex, msg);
    default:
      return kSessionSendFailed;
  }
}

void IPMISessionCtrlCloseSession(uint8_t channelId, uint8_t slot, uint8_t /*reason*/) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slot >= kActiveSlots) return;
  switch (table->slots[slot].type) {
    case kSlotTypeV15:
      IPMISessionCtrl15CloseSession(channelId, slot);
      break;
    case kSlotTypeV20:
      IPMISessionCtrl20CloseSession(channelId, slot);
      break;
    default:
      break;
  }
}

void IPMISessionCtrl20CloseSession(uint8_t channelId, uint8_t slot) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || slot >= kActiveSlots) return;
  SessionSlot& target = table->slots[slot];
  if (target.state == kSlotStateFree) return;
  IPMISessionCtrlStopInactTimer(channelId, slot);
  PayloadMgrNotifyCloseSession(static_cast<uint8_t>(channelId << 4 | slot));
  const bool wasActive = target.state == kSlotStateActive;
  target.type = kSlotTypeFree;
  target.state = kSlotStateFree;
  target.expired.store(0);
  target.lastActivity = 0;
  WipeSlotKeys(target);
  // Counted, not decremented: a stored count that was already wrong must not wrap below zero.
  if (wasActive) IPMISessionCtrlRecountActive(*table);
}

void IPMISessionCtrlCloseTempSession(uint8_t channelId, uint8_t k, uint8_t reason) {
  SessionTable* table = SessionTableOf(channelId);
  if (table == nullptr || k >= kSetupSlots) return;
  SessionSlot& setup = SetupSlot(*table, k);
  if (setup.state == kSlotStateFree && setup.type == kSlotTypeFree) return;
  // Every way a setup ends passes here, so a setup that disclosed its RAKP 2 code counts whatever ends it.
  RakpCountUnprovenSetup(*table, setup, reason);
  _lx_TimerDeactivate(&setup.timer);
  std::memset(&setup.sessionId, 0, sizeof setup.sessionId);
  setup.expired.store(0);
  setup.type = kSlotTypeFree;
  setup.state = kSlotStateFree;
  setup.userIndex = kNoUser;
  WipeSlotKeys(setup);
}
