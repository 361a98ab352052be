// The payload manager: eleven registry slots (IPMI, SOL, OEM explicit, OEM types 20h-27h), each holding the
// handler its owner registered at start, and the routing of every payload operation to the handler of its
// type. The registry is written only during start, before any LAN traffic, and read without a lock.
#include "session/payload_manager.h"

#include <array>
#include <atomic>
#include <cstring>

#include "channel/data_access.h"
#include "ipmistack/command.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "session/session_table.h"
#include "user/user_info.h"

PayloadHandlerInfoEntry G_sIPMIPayloadHandler = {kPayloadTypeIpmi, IPMISessionCtrl20IPMIPayloadHandler, 0};

namespace {

constexpr uint8_t kCcPayloadUnavailable = 0x80;
constexpr uint8_t kNoPayloadSlot = 0xFF;
constexpr uint8_t kOemSlotBase = 3;
// Get Channel Payload Support: the session-setup payload types 10h-15h are always there.
constexpr uint8_t kSetupPayloadBits = 0x3F;
constexpr uint8_t kSupportStandardByte = 0;
constexpr uint8_t kSupportSetupByte = 2;
constexpr uint8_t kSupportOemByte = 4;

std::array<std::atomic<const PayloadHandlerInfoEntry*>, kPayloadSlotCount> S_apPayloadHandlers{};
ChannelDataAccessNode S_sPayloadAccessNode = {PayloadMgrPayloadActionHandleFunction, nullptr};

uint8_t SlotOfType(uint8_t type) {
  if (type <= kPayloadTypeOemExplicit) return type;
  if (type >= kPayloadTypeOemFirst && type <= kPayloadTypeOemLast) {
    return static_cast<uint8_t>(kOemSlotBase + (type - kPayloadTypeOemFirst));
  }
  return kNoPayloadSlot;
}

const PayloadHandlerInfoEntry* HandlerOf(uint8_t type) {
  const uint8_t slot = SlotOfType(type);
  if (slot == kNoPayloadSlot) return nullptr;
  const PayloadHandlerInfoEntry* entry = S_apPayloadHandlers[slot].load(std::memory_order_acquire);
  return entry != nullptr && entry->callback != nullptr ? entry : nullptr;
}

uint32_t Call(const PayloadHandlerInfoEntry& entry, uint32_t operation, void* in, void* out, uint32_t wait) {
  return entry.callback(operation, in, out, entry.context, wait);
}

// The common shape of the query codes: a handler result of 0 is done, 1 busy, anything else the code given.
uint32_t MapQuery(uint32_t result, uint8_t* out, uint8_t otherCode) {
  if (result == kPayloadHandlerDone) return kDataAccessHandled;
  if (result == kPayloadHandlerBusy) return kDataAccessBusy;
  out[0] = otherCode;
  return kDataAccessHandled;
}

// Asks the handler of type; 80h when the type has none.
uint32_t Query(uint8_t type, uint32_t operation, void* in, void* out, uint32_t wait, uint8_t otherCode) {
  const PayloadHandlerInfoEntry* entry = HandlerOf(type);
  auto* response = static_cast<uint8_t*>(out);
  if (entry == nullptr) {
    response[0] = kCcPayloadUnavailable;
    return kDataAccessHandled;
  }
  return MapQuery(Call(*entry, operation, in, out, wait), response, otherCode);
}

uint8_t UserAccessCode(uint32_t result) {
  switch (result) {
    case kUserAccessDone:
      return kCcOk;
    case kUserAccessRefused:
      return kCcInvalidDataField;
    case kUserAccessBusy:
      return kCcBusy;
    default:
      return kCcUnspecified;
  }
}

uint32_t InstanceInfo(void* in, void* out) {
  const auto& request = *static_cast<const PayloadInstanceRequest*>(in);
  auto& response = *static_cast<PayloadInstanceResponse*>(out);
  if (request.payloadType == kPayloadTypeIpmi) {
    response.completionCode = kCcPayloadUnavailable;
    return kDataAccessHandled;
  }
  const uint32_t result =
      Query(request.payloadType, kPayloadOpInstanceInfo, in, out, kPayloadHandlerWaitTicks, kCcInvalidDataField);
  if (result != kDataAccessHandled || response.completionCode != kCcOk) return result;
  // The handler names the owning session by its handle; the console knows it by its session ID.
  uint32_t sessionId = 0;
  IPMISessionCtrlGetIPMISessionID(response.info[0], &sessionId);
  std::memcpy(response.info, &sessionId, sizeof sessionId);  // the ID's four bytes in wire order
  return kDataAccessHandled;
}

uint32_t SetUserAccess(uint8_t channelId, void* in, void* out) {
  const auto& request = *static_cast<const UserPayloadAccessSetRequest*>(in);
  auto& response = *static_cast<PayloadCodeResponse*>(out);
  if (IPMISessionCtrlIsChannelSupportRMCPPlus(request.channelId) == kSessionNo) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  (void)channelId;
  const uint32_t result = UserInfoSetUserPayloadAccess(request.channelId, static_cast<uint8_t>(request.userId - 1),
                                                       request.enable, request.standard1, request.oem);
  response.completionCode = UserAccessCode(result);
  return kDataAccessHandled;
}

uint32_t GetUserAccess(void* in, void* out) {
  const auto& request = *static_cast<const UserPayloadAccessGetRequest*>(in);
  auto& response = *static_cast<UserPayloadAccessGetResponse*>(out);
  if (IPMISessionCtrlIsChannelSupportRMCPPlus(request.channelId) == kSessionNo) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  const uint32_t result = UserInfoGetUserPayloadAccess(request.channelId, static_cast<uint8_t>(request.userId - 1),
                                                       &response.access[0], &response.access[2]);
  response.completionCode = UserAccessCode(result);
  if (result == kUserAccessDone) {
    response.access[1] = 0;
    response.access[3] = 0;
  }
  return kDataAccessHandled;
}

uint32_t ChannelSupport(void* in, void* out) {
  const auto& request = *static_cast<const PayloadChannelRequest*>(in);
  auto& response = *static_cast<PayloadSupportResponse*>(out);
  if (IPMISessionCtrlIsChannelSupportRMCPPlus(request.channelId) == kSessionNo) {
    response.completionCode = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  response = PayloadSupportResponse{};
  for (uint8_t type = kPayloadTypeIpmi; type <= kPayloadTypeOemExplicit; ++type) {
    if (HandlerOf(type) != nullptr) response.support[kSupportStandardByte] |= static_cast<uint8_t>(1u << type);
  }
  response.support[kSupportSetupByte] = kSetupPayloadBits;
  for (uint8_t n = 0; n <= kPayloadTypeOemLast - kPayloadTypeOemFirst; ++n) {
    if (HandlerOf(kPayloadTypeOemFirst + n) != nullptr) response.support[kSupportOemByte] |= 1u << n;
  }
  response.completionCode = kCcOk;
  return kDataAccessHandled;
}

uint32_t Version(void* in, void* out) {
  const auto& request = *static_cast<const PayloadVersionRequest*>(in);
  auto& response = *static_cast<PayloadVersionResponse*>(out);
  const uint8_t type = request.payloadType;
  const PayloadHandlerInfoEntry* entry = HandlerOf(type);
  const bool oemType = type >= kPayloadTypeOemFirst && type <= kPayloadTypeOemLast;
  if (entry == nullptr) {
    // Without a handler the OEM types are "not available"; the standard IPMI and SOL types are refused.
    const bool unavailable = oemType || type == kPayloadTypeOemExplicit;
    response.completionCode = unavailable ? kCcPayloadUnavailable : kCcInvalidDataField;
    return kDataAccessHandled;
  }
  if (IPMISessionCtrlIsChannelSupportRMCPPlus(request.channelId) == kSessionNo) {
    response.completionCode = kCcPayloadUnavailable;
    return kDataAccessHandled;
  }
  return MapQuery(Call(*entry, kPayloadOpVersion, in, out, kPayloadHandlerWaitTicks), &response.completionCode,
                  kCcInvalidDataField);
}

}  // namespace

uint8_t PayloadMgrInit() {
  for (uint8_t slot = 1; slot < kPayloadSlotCount; ++slot) S_apPayloadHandlers[slot].store(nullptr);
  S_apPayloadHandlers[kPayloadTypeIpmi].store(&G_sIPMIPayloadHandler, std::memory_order_release);
  RegisterChannelDataAccessHandler(kDaDeactivatePayload, &S_sPayloadAccessNode);
  return kInitRowOk;
}

uint32_t PayloadMgrRegisterPayloadHandler(const PayloadHandlerInfoEntry* entry) {
  const uint8_t slot = entry == nullptr ? kNoPayloadSlot : SlotOfType(static_cast<uint8_t>(entry->payloadType));
  if (slot == kNoPayloadSlot) return kPayloadNoSlot;
  const PayloadHandlerInfoEntry* expected = nullptr;
  // A slot once taken is never replaced.
  if (!S_apPayloadHandlers[slot].compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) {
    return kPayloadSlotTaken;
  }
  return kPayloadRegistered;
}

void PayloadMgrProcessPayloadData(PayloadInRecord* in, PayloadReply* reply) {
  const PayloadHandlerInfoEntry* entry = HandlerOf(in->payloadType);
  if (entry == nullptr || Call(*entry, kPayloadOpInboundData, in, reply, kPayloadHandlerWaitTicks) != 0) {
    reply->disposition = kPayloadDropped;
  }
}

uint32_t PayloadMgrSendPayloadData(PayloadOutRecord* out) { return IPMISessionCtrlSendPayloadData(out); }

void PayloadMgrNotifyCloseSession(uint8_t handle) {
  uint32_t closed = handle;
  for (const auto& slot : S_apPayloadHandlers) {
    const PayloadHandlerInfoEntry* entry = slot.load(std::memory_order_acquire);
    if (entry != nullptr && entry->callback != nullptr) {
      Call(*entry, kPayloadOpSessionClosed, &closed, nullptr, kPayloadHandlerWaitForever);
    }
  }
}

uint32_t PayloadMgrActivatePayload(void* request, void* response) {
  const uint8_t type = static_cast<const PayloadActivateRequest*>(request)->payloadType;
  auto* out = static_cast<uint8_t*>(response);
  const PayloadHandlerInfoEntry* entry = HandlerOf(type);
  if (entry == nullptr) {
    out[0] = kCcPayloadUnavailable;
    return kDataAccessHandled;
  }
  switch (Call(*entry, kPayloadOpActivate, request, response, kPayloadHandlerWaitTicks)) {
    case kPayloadHandlerDone:
      return kDataAccessHandled;
    case kPayloadHandlerBusy:
      return kDataAccessBusy;
    case kPayloadHandlerRefused:
      out[0] = kCcInvalidDataField;
      return kDataAccessHandled;
    default:
      return kDataAccessNotHandled;
  }
}

uint32_t PayloadMgrSuspendResumePayloadEncrypt(void* request, void* response) {
  const uint8_t type = static_cast<const PayloadEncryptRequest*>(request)->payloadType;
  auto* out = static_cast<uint8_t*>(response);
  const PayloadHandlerInfoEntry* entry = HandlerOf(type);
  if (entry == nullptr) {
    out[0] = kCcPayloadUnavailable;
    return kDataAccessHandled;
  }
  switch (Call(*entry, kPayloadOpSuspendResume, request, response, kPayloadHandlerWaitTicks)) {
    case kPayloadHandlerDone:
      return kDataAccessHandled;
    case kPayloadHandlerBusy:
      return kDataAccessBusy;
    default:
      return kDataAccessNotHandled;
  }
}

uint32_t PayloadMgrPayloadActionHandleFunction(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait) {
  (void)wait;
  const auto* bytes = static_cast<const uint8_t*>(in);
  switch (code) {
    case kDaDeactivatePayload:
      return Query(bytes[0], kPayloadOpDeactivate, in, out, kPayloadHandlerWaitForever, kCcInvalidDataField);
    case kDaPayloadActivationStatus:
      return Query(bytes[0], kPayloadOpActivationStatus, in, out, kPayloadHandlerWaitTicks, kCcUnspecified);
    case kDaPayloadInstanceInfo:
      return InstanceInfo(in, out);
    case kDaSetUserPayloadAccess:
      return SetUserAccess(channelId, in, out);
    case kDaGetUserPayloadAccess:
      return GetUserAccess(in, out);
    case kDaChannelPayloadSupport:
      return ChannelSupport(in, out);
    case kDaChannelPayloadVersion:
      return Version(in, out);
    case kDaChannelOemPayloadInfo:
      return Query(bytes[1], kPayloadOpOemInfo, in, out, kPayloadHandlerWaitTicks, kCcInvalidDataField);
    default:
      return kDataAccessNotHandled;
  }
}
