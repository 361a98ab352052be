// The LAN channel's own data access: the code dispatch, channel access, channel keys, the raw IPv4 send and
// the command-support mask. The keys, access values and privileges live in the session layer and the host's
// instance; this module keeps their persistent copy in the LAN channel record.
#include "network/lan_channel_access.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "channel/data_access.h"
#include "core/byte_io.h"
#include "ipmistack/lan_session.h"
#include "ipmistack/network.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"
#include "network/lan_adapter.h"
#include "network/lan_cfg_access.h"
#include "network/lan_channel_access_internal.h"
#include "network/lan_channels.h"
#include "network/lan_records.h"
#include "session/channel_commands.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kMaxChannelId = 15;

// Channel access.
constexpr uint8_t kSelectShift = 6;
constexpr uint8_t kSelectNone = 0;
constexpr uint8_t kSelectNonVolatile = 1;
constexpr uint8_t kSelectVolatile = 2;
constexpr uint8_t kAccessValueMask = 0x3F;
constexpr uint8_t kPrivilegeLimitMask = 0x0F;
constexpr uint8_t kLowestLimit = kPrivCallback;
constexpr uint8_t kHighestLimit = kPrivAdministrator;

// Channel keys.
constexpr uint8_t kCcKeyLocked = 0x80;
constexpr uint8_t kKrFlagUnlocked = 0;
constexpr uint8_t kKrFlagLocked = 1;

// Command support: for commands 00h-7Fh of the App NetFn every command is offered except 37h-3Bh.
constexpr uint8_t kSupportRangeLow = 0;
constexpr uint8_t kSupportMaskBytes = 16;
constexpr std::array<uint8_t, kSupportMaskBytes> kAppSupportMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xF0,
                                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The set-in-progress flag of every LAN channel; the power manager's thread clears it too.
std::atomic<uint8_t> S_u8LANSetInProgress{0};
PowerMgrAfterStateChangeCB S_sPowerNode{LANChannelOnPowerStateChange, nullptr};

uint16_t RecordOffset(const LANChannelInstance& instance, uint16_t moduleOffset) {
  return static_cast<uint16_t>(instance.instanceIndex * kLANChannelPSRecordBytes + moduleOffset);
}

// The value bits 7:6 of a set byte select: the new (non-volatile, volatile) pair, or nothing for 11b.
bool ApplySelected(uint8_t select, uint8_t value, uint8_t& nonVolatile, uint8_t& volatileValue) {
  switch (select) {
    case kSelectNone:
      return true;
    case kSelectNonVolatile:
      nonVolatile = value;
      return true;
    case kSelectVolatile:
      volatileValue = value;
      return true;
    default:
      return false;
  }
}

uint32_t LANChannelOnSetChannelAccess(uint8_t channelId, const SetChannelAccessRequest& in,
                                      ChannelAccessResponse& out) {
  out.completionCode = kCcInvalidDataField;
  LANChannelInstance* instance = LANInstanceOf(channelId);
  if (instance == nullptr || !LANChannelHasInterface(channelId)) return kDataAccessHandled;
  uint8_t volatileAccess = 0;
  uint8_t volatileLimit = 0;
  const uint32_t read = IPMISessionCtrlGetChannelAccess(channelId, &volatileAccess, &volatileLimit);
  if (read != kSessionOk) {
    out.completionCode = GetterCompletion(read);
    return kDataAccessHandled;
  }

  uint8_t access = instance->nvAccess;
  uint8_t limit = instance->nvPrivilege;
  uint8_t newVolatileAccess = volatileAccess;
  uint8_t newVolatileLimit = volatileLimit;
  const uint8_t requestedLimit = in.privilege & kPrivilegeLimitMask;
  if (!ApplySelected(in.access >> kSelectShift, in.access & kAccessValueMask, access, newVolatileAccess) ||
      requestedLimit < kLowestLimit || requestedLimit > kHighestLimit ||
      !ApplySelected(in.privilege >> kSelectShift, requestedLimit, limit, newVolatileLimit)) {
    return kDataAccessHandled;
  }

  if (access != instance->nvAccess || limit != instance->nvPrivilege) {
    const uint8_t module[] = {access, limit};
    out.completionCode = LANChannelStoreModule(*instance, kLANPSAccessOffset, module);
    if (out.completionCode != kCcOk) return kDataAccessHandled;
    instance->nvAccess = access;
    instance->nvPrivilege = limit;
  }
  if (newVolatileAccess != volatileAccess || newVolatileLimit != volatileLimit) {
    IPMISessionCtrlSetChannelAccess(channelId, newVolatileAccess, newVolatileLimit);
  }
  out.completionCode = kCcOk;
  return kDataAccessHandled;
}

uint32_t LANChannelOnGetChannelAccess(uint8_t channelId, const GetChannelAccessRequest& in,
                                      GetChannelAccessResponse& out) {
  out.completionCode = kCcInvalidDataField;
  const LANChannelInstance* instance = LANInstanceOf(channelId);
  if (instance == nullptr || !LANChannelHasInterface(channelId)) return kDataAccessHandled;
  if (in.selector == kAccessSelectNonVolatile) {
    out = {.completionCode = kCcOk, .access = instance->nvAccess, .privilege = instance->nvPrivilege};
  } else if (in.selector == kAccessSelectVolatile) {
    out.completionCode = GetterCompletion(IPMISessionCtrlGetChannelAccess(channelId, &out.access, &out.privilege));
  }
  return kDataAccessHandled;
}

// Stores key and flag in the instance's record; the keys are kept there as the stored format has them.
uint8_t StoreKey(const LANChannelInstance& instance, uint16_t offset, const uint8_t (&key)[kChannelKeyBytes],
                 uint8_t flag) {
  std::array<uint8_t, kChannelKeyBytes + 1> module{};
  std::copy_n(key, kChannelKeyBytes, module.begin());
  module.back() = flag;
  const uint8_t code = LANChannelStoreModule(instance, offset, module);
  OPENSSL_cleanse(module.data(), module.size());
  return code;
}

uint8_t KrOperation(uint8_t channelId, LANChannelInstance& instance, const SecurityKeyRequest& in,
                    SecurityKeyResponse& out) {
  if (in.operation > kKeyOperationLock) return kCcInvalidDataField;
  if (instance.krLocked == kKrFlagLocked) return kCcKeyLocked;
  switch (in.operation) {
    case kKeyOperationRead:
      IPMISessionCtrlGetSecurityKey(channelId, out.key, nullptr);
      out.lockStatus = kKeyLockStatusUnlocked;
      return kCcOk;
    case kKeyOperationSet: {
      const uint8_t code = StoreKey(instance, kLANPSKrOffset, in.key, kKrFlagUnlocked);
      if (code != kCcOk) return code;
      if (IPMISessionCtrlSetSecurityKey(channelId, in.key, nullptr) != kSessionOk) return kCcBusy;
      out.lockStatus = kKeyLockStatusUnlocked;
      return kCcOk;
    }
    default: {
      uint8_t current[kChannelKeyBytes] = {};
      IPMISessionCtrlGetSecurityKey(channelId, current, nullptr);
      const uint8_t code = StoreKey(instance, kLANPSKrOffset, current, kKrFlagLocked);
      OPENSSL_cleanse(current, sizeof current);
      if (code != kCcOk) return code;
      instance.krLocked = kKrFlagLocked;
      out.lockStatus = kKeyLockStatusLocked;
      return kCcOk;
    }
  }
}

uint8_t KgOperation(uint8_t channelId, const LANChannelInstance& instance, const SecurityKeyRequest& in,
                    SecurityKeyResponse& out) {
  if (in.operation > kKeyOperationSet) return kCcInvalidDataField;
  out.lockStatus = kKeyLockStatusNone;
  if (in.operation == kKeyOperationRead) {
    IPMISessionCtrlGetSecurityKey(channelId, nullptr, out.key);
    return kCcOk;
  }
  const uint8_t code = StoreKey(instance, kLANPSKgOffset, in.key, 0);
  if (code != kCcOk) return code;
  return IPMISessionCtrlSetSecurityKey(channelId, nullptr, in.key) == kSessionOk ? kCcOk : kCcBusy;
}

uint32_t LANChannelOnSetChannelSecurityKey(uint8_t channelId, const SecurityKeyRequest& in, SecurityKeyResponse& out) {
  LANChannelInstance* instance = LANInstanceOf(channelId);
  out.completionCode = kCcInvalidDataField;  // no LAN instance, or a key selector other than Kr and Kg
  if (instance != nullptr && in.keySelector == kKeySelectorKr) {
    out.completionCode = KrOperation(channelId, *instance, in, out);
  } else if (instance != nullptr && in.keySelector == kKeySelectorKg) {
    out.completionCode = KgOperation(channelId, *instance, in, out);
  }
  return kDataAccessHandled;
}

uint32_t SendRawIPv4(uint8_t channelId, const LANRawSendRequest& in) {
  const LANChannelInstance* instance = LANInstanceOf(channelId);
  if (instance == nullptr || !LANChannelHasInterface(channelId) || in.address == nullptr) return kDataAccessBusy;
  const uint32_t address = ntohl(*in.address);
  const UDPPeerAddress peer = UDPPeerFromIPv4(address, in.port);
  if (in.mac != nullptr && std::any_of(in.mac, in.mac + kLANRawMACBytes, [](uint8_t b) { return b != 0; })) {
    NetARPDeclareEntry(instance->instanceIndex, address, in.mac);
  }
  IPMISessionCtrlSendRawData(channelId, &peer, in.length, in.data);
  return kDataAccessHandled;
}

uint32_t LANChannelOnGetSupportCommand(const uint8_t* in, uint8_t* out) {
  ByteReader reader(in, 2);
  const uint8_t range = reader.U8();
  const uint8_t netFn = reader.U8();
  if (range != kSupportRangeLow || netFn != kNetFnApp) return kDataAccessNotHandled;
  std::copy(kAppSupportMask.begin(), kAppSupportMask.end(), out);
  return kDataAccessHandled;
}

}  // namespace

LANChannelInstance* LANInstanceOf(uint8_t channelId) {
  return channelId <= kMaxChannelId ? G_aLANInstances[channelId] : nullptr;
}

bool LANChannelHasInterface(uint8_t channelId) {
  const uint8_t devId = ChannelIDToDevID(channelId);
  if (G_psLANAbsIfDescTable == nullptr || devId >= LANGetChannelInstNum()) return false;
  return G_psLANAbsIfDescTable[devId].absIfId != kNoAbsIf;
}

uint8_t LANChannelStoreModule(const LANChannelInstance& instance, uint16_t offset, std::span<const uint8_t> data) {
  std::array<uint8_t, kLANChannelPSRecordBytes> module{};
  if (data.size() + 1 > module.size()) return kCcUnspecified;
  ByteWriter writer(module.data(), module.size());
  writer.Bytes(data).U8(CalcChecksum(static_cast<uint16_t>(data.size()), data.data()));
  const PSResult result =
      PSMgrWrite(G_u8PSLANCfgID, RecordOffset(instance, offset), static_cast<uint16_t>(writer.Size()), module.data());
  OPENSSL_cleanse(module.data(), module.size());
  if (result == kPSOk) return kCcOk;
  return result == kPSBusy ? kCcBusy : kCcUnspecified;
}

uint8_t LANChannelSetInProgress(void) { return S_u8LANSetInProgress.load(); }

void LANChannelWriteSetInProgress(uint8_t value) { S_u8LANSetInProgress.store(value); }

void LANChannelOnPowerStateChange(uint8_t change) {
  if (change == kPowerStateChangeOff || change == kPowerStateChangeResetDone) S_u8LANSetInProgress.store(0);
}

void LANChannelRegisterPowerCBFunc(void) {
  // The power manager links the node for good; linking it twice would loop its list.
  static std::once_flag registered;
  std::call_once(registered, [] {
    PowerMgrRegisterCallbackFunction(kPowerMgrRegisterAfterChange, reinterpret_cast<uintptr_t>(&S_sPowerNode));
  });
}

uint32_t LANChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  if (in == nullptr || out == nullptr) return kDataAccessNotHandled;
  switch (code) {
    case kDaSetChannelAccess:
      return LANChannelOnSetChannelAccess(channelId, *static_cast<const SetChannelAccessRequest*>(in),
                                          *static_cast<ChannelAccessResponse*>(out));
    case kDaGetChannelAccess:
      return LANChannelOnGetChannelAccess(channelId, *static_cast<const GetChannelAccessRequest*>(in),
                                          *static_cast<GetChannelAccessResponse*>(out));
    case kDaSetChannelSecurityKeys:
      return LANChannelOnSetChannelSecurityKey(channelId, *static_cast<const SecurityKeyRequest*>(in),
                                               *static_cast<SecurityKeyResponse*>(out));
    case kDaSetLanConfigParam:
      return LANChannelOnSetLANCfgParam(channelId, static_cast<LANCfgAccessRequest*>(in),
                                        static_cast<LANCfgAccessResponse*>(out));
    case kDaGetLanConfigParam:
      return LANChannelOnGetLANCfgParam(channelId, static_cast<LANCfgAccessRequest*>(in),
                                        static_cast<LANCfgAccessResponse*>(out));
    case kDaSendRawDatagram:
      return SendRawIPv4(channelId, *static_cast<const LANRawSendRequest*>(in));
    case kDaCommandSupport:
      return LANChannelOnGetSupportCommand(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
    default:
      return kDataAccessNotHandled;
  }
}
