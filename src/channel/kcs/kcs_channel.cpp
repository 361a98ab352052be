// The KCS channel: binds each KCS row of the channel table, in table order, to one KCS device, turns each
// driver message into a request for the dispatcher, answers through the same device with the driver's tag,
// and keeps each device's session-less privilege.
#include <array>
#include <atomic>
#include <cstring>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "channel/kcs/kcs.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "core/yvo_glue.h"
#include "hal/device_rows.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "platform/config_framework.h"
#include "platform/hardware_drivers.h"
#include "platform/platform_hal.h"

namespace {

constexpr uint8_t kPrivilegeAdministrator = 4;
constexpr uint8_t kPrivilegeNone = 0;
// Without any KCS device the start still walks this many entries, so that every KCS row ends disabled.
constexpr uint8_t kEntriesWithoutDevice = 3;
// NetFn/LUN, command and tag around the data of a driver message.
constexpr uint16_t kMessageOverhead = 3;
constexpr const char* kTextStatus = "Status is not OK\n";
// The source name under which the channel's start reports a failed allocation.
constexpr const char* kLogSource = "../../src/cdf/skcs/KCS.c";

struct KcsState {
  std::array<uint8_t, kChannelCount> deviceOf;     // device per channel ID, kKcsNoDevice for other rows
  std::array<uint8_t, kChannelCount> channelList;  // channel IDs in device order, kNoChannelId when free
  uint8_t smsAtnDevice = 0;
  uint8_t servedDevices = 0;  // n: devices below it have a privilege entry and a driver
  uint8_t* privilege = nullptr;
};

KcsState S_sKcs = [] {
  KcsState s;
  s.deviceOf.fill(kKcsNoDevice);
  s.channelList.fill(kNoChannelId);
  return s;
}();
std::atomic<uint8_t> S_u8SmmChannelId{kNoChannelId};

bool IsKcsRow(uint8_t channelId) {
  return IsChannelExist(channelId) != 0 && G_asChannelInfoTable[channelId].ops.ReceiveMsg == KCSChannelReceiveMsg;
}

uint8_t KcsRowCount() {
  uint8_t rows = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) rows += IsKcsRow(id) ? 1 : 0;
  return rows;
}

void BuildDeviceMap() {
  uint8_t next = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (!IsKcsRow(id)) continue;
    S_sKcs.deviceOf[id] = next;
    S_sKcs.channelList[next] = id;
    if (ChannelIDToChannelNum(id) == kKcsSystemInterfaceChannelNumber) S_sKcs.smsAtnDevice = next;
    ++next;
  }
}

uint8_t ReadPrivilege(uint8_t device) { return std::atomic_ref<uint8_t>(S_sKcs.privilege[device]).load(); }
void WritePrivilege(uint8_t device, uint8_t value) { std::atomic_ref<uint8_t>(S_sKcs.privilege[device]).store(value); }

void DisableWith(uint8_t channelId, const char* text) {
  DisableChannel(channelId);
  LOG_TRACE(kLogSyslog, kLogError, "%s", text);
}

// Registers the channel's firewall service when the device tells its buffer size, then starts the driver.
void StartDevice(uint8_t device, uint8_t channelId) {
  uint16_t bufferSize = 0;
  if (RawKCSGetInfo(device, &bufferSize, 0) == kRawOk) {
    const uint32_t firewallBytes = FirewallQueryServiceMemSize();
    if (firewallBytes == 0) {
      LOG_TRACE(kLogSyslog, kLogError, "%s", kTextStatus);
    } else {
      void* memory = MemAlloc(G_u8KCSMemID, firewallBytes);
      if (memory == nullptr) return DisableWith(channelId, kTextMemoryFailure);
      if (FirewallRegisterService(channelId, memory) == kFirewallRefused)
        return DisableWith(channelId, kTextUnspecifiedError);
    }
  } else {
    bufferSize = 0;
  }
  uint8_t* buffer = nullptr;
  if (bufferSize != 0) {
    buffer = static_cast<uint8_t*>(MemAlloc(G_u8KCSMemID, bufferSize));
    if (buffer == nullptr) return DisableWith(channelId, kTextMemoryFailure);
  }
  if (RawKCSInit(device, &G_IPMIMessageEvent, ChannelEventBits(channelId, kChannelEventReceived),
                 ChannelEventBits(channelId, kChannelEventTransmitDone),
                 ChannelEventBits(channelId, kChannelEventTransmitFailed), buffer) != kRawOk) {
    return DisableWith(channelId, kTextStatus);
  }
  WritePrivilege(device, kPrivilegeAdministrator);
}

// The channel answers on its own account: the request becomes its response with one completion code.
void AnswerAtOnce(uint8_t channelId, IPMIMsg& msg, uint8_t completionCode) {
  msg.NetFnLUN |= kResponseNetFnBit;
  msg.CmdDataLen = 1;
  msg.CmdData[0] = completionCode;
  KCSChannelSendMsg(channelId, 0, &msg);
}

uint8_t SmmChannelId() {
  uint8_t id = S_u8SmmChannelId.load();
  if (id == kNoChannelId) {
    id = ChannelNumToChannelID(kKcsSmmChannelNumber);
    S_u8SmmChannelId.store(id);
  }
  return id;
}

}  // namespace

uint8_t G_u8KCSMemID = 0;
uint16_t G_u16KCSEventID = kYVONoEventIndex;

uint8_t KCSChannelCountGet() {
  const uint16_t devices = RawKCSNumber();
  if (devices == 0) return 0;
  const uint8_t rows = KcsRowCount();
  return devices < rows ? static_cast<uint8_t>(devices) : rows;
}

uint8_t KCSDeviceOfChannel(uint8_t channelId) {
  if (channelId >= kChannelCount) return kKcsNoDevice;
  const uint8_t device = S_sKcs.deviceOf[channelId];
  return device < S_sKcs.servedDevices && S_sKcs.privilege != nullptr ? device : kKcsNoDevice;
}

uint32_t CalacKCSBufOutputSMMemSize(uint8_t memoryId) {
  G_u8KCSMemID = memoryId;
  const uint8_t n = KCSChannelCountGet();
  if (n == 0) return 0;
  uint32_t bytes = n;
  for (uint8_t k = 0; k < n; ++k) {
    uint16_t size = 0;
    const bool answered = RawKCSGetInfo(k, &size, 0) == kRawOk;
    if (!answered) size = 0;
    bytes += RoundUp4(size);
    if (answered) bytes += FirewallQueryServiceMemSize();
  }
  return bytes;
}

uint8_t KCSChannelInit() {
  const uint8_t n = KCSChannelCountGet();
  const uint8_t entries = n == 0 ? kEntriesWithoutDevice : n;
  Register_SMS_ATN_Service(KCSSetSMSATN);
  BuildDeviceMap();
  for (uint8_t place = entries; place < kChannelCount; ++place) {
    if (S_sKcs.channelList[place] != kNoChannelId) DisableChannel(S_sKcs.channelList[place]);
  }

  auto* privilege = static_cast<uint8_t*>(MemAlloc(G_u8KCSMemID, entries));
  if (privilege == nullptr) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "KCSChannelInit", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextMemoryFailure));
    for (uint8_t k = 0; k < entries; ++k) {
      if (S_sKcs.channelList[k] != kNoChannelId) DisableChannel(S_sKcs.channelList[k]);
    }
    return kInitRowOk;
  }
  S_sKcs.privilege = privilege;
  S_sKcs.servedDevices = n;
  for (uint8_t k = 0; k < entries; ++k) {
    if (S_sKcs.channelList[k] != kNoChannelId) StartDevice(k, S_sKcs.channelList[k]);
  }

  KcsTraceInit();
  RegisterYVOEventHandler(kKcsEnableKey, KCSConfigEventHandler, &G_u16KCSEventID);
  KCSApplyEnableConfig();
  return kInitRowOk;
}

void KCSListenTask(uintptr_t /*input*/) {
  for (;;) KCSDrvSelect();
}

void KCSApplyEnableConfig() {
  uint8_t enabled = 0;
  if (yvo_config_get_bool(kKcsEnableKey, &enabled) == 0) return;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (!IsKcsRow(id)) continue;
    if (enabled == 0) {
      if (std::strcmp(G_asChannelInfoTable[id].name, kKcsHostRowName) == 0) DisableChannel(id);
    } else {
      // Also a row without a device: it stays silent, and its data access answers that it has none.
      EnableChannel(id);
    }
  }
}

void KCSConfigEventHandler(uint16_t eventId, uint32_t /*argument*/, uint16_t /*value*/, void* /*data*/) {
  if (eventId == G_u16KCSEventID) KCSApplyEnableConfig();
}

void KCSSetSMSATN(uint32_t state) {
  const uint8_t byte = state != 0 ? 1 : 0;
  RawKCSWrite(S_sKcs.smsAtnDevice, kHIFWriteSMSAttention, 0, 1, &byte);
}

void KCSChannelReceiveMsg(uint8_t channelId) {
  const uint8_t smmId = SmmChannelId();
  const uint8_t device = KCSDeviceOfChannel(channelId);
  if (device == kKcsNoDevice) return;

  std::array<uint8_t, kHIFMaxMessageBytes> buffer{};
  uint16_t length = 0;
  if (RawKCSRead(device, &length, 0, buffer.data()) != kRawOk) return;
  if (length < kMessageOverhead || length > buffer.size()) return;
  if (channelId == smmId && KcsSmmRefuses()) return;

  ByteReader in(buffer.data(), length);
  IPMIMsg msg{};
  msg.SrcChn = MakeSessionLessChannelHandle(channelId);
  msg.Priv = ReadPrivilege(device);
  msg.NetFnLUN = in.U8();
  msg.CmdId = in.U8();
  const std::span<const uint8_t> data = in.Bytes(length - kMessageOverhead);
  msg.RqSeqLUN = in.U8();
  // CmdData holds more than any request may carry; a longer one is refused before it is copied.
  if (data.size() > kIpmiMaxDataLen) return AnswerAtOnce(channelId, msg, kCcReqDataLenInvalid);
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::memcpy(msg.CmdData, data.data(), data.size());

  if (KcsTraceOn()) KcsTraceRequest(channelId, msg);
  if (channelId == smmId && KcsSmmWhitelistRefuses(msg)) {
    return AnswerAtOnce(channelId, msg, kKcsCcDestinationUnavailable);
  }
  if (KcsTraceOn()) KcsTraceText("} ");
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) Kcs_SMM_RcvCallback(channelId, NetFnOf(msg), msg.CmdId);

  const uint32_t result = IPMIMessageQueueAdd(&msg, kDispatchToTail);
  if (result == kDispatchQueued) {
    if (KcsTraceOn()) KcsTraceText("Q(0) ");
    return;
  }
  // Before the start has completed the host's driver times out: nothing is ready to answer it yet.
  if (result == kDispatchNotInitialized) return;
  if (KcsTraceOn()) KcsTraceText("Q(1) ");
  AnswerAtOnce(channelId, msg, result == kDispatchQueueBusy ? kCcBusy : kCcUnspecified);
}

uint32_t KCSChannelSendMsg(uint8_t channelId, uint8_t /*slot*/, IPMIMsg* msg) {
  const uint8_t device = KCSDeviceOfChannel(channelId);
  if (device == kKcsNoDevice || msg == nullptr) return kChannelOk;
  const size_t dataLen = msg->CmdDataLen < sizeof msg->CmdData ? msg->CmdDataLen : sizeof msg->CmdData;
  std::array<uint8_t, kHIFMaxMessageBytes> message{};
  ByteWriter out(message.data(), message.size());
  out.U8(msg->NetFnLUN).U8(msg->CmdId).Bytes({msg->CmdData, dataLen}).U8(msg->RqSeqLUN);
  if (KcsTraceOn()) KcsTraceResponse(*msg);
  if (!out.Ok()) return kChannelFailure;
  // A write the driver refuses, for a client that has gone say, is a failed send, which the sender logs.
  const uint32_t written = RawKCSWrite(device, kHIFWriteMessage, 0, static_cast<uint16_t>(out.Size()), message.data());
  return written == 0 ? kChannelOk : kChannelFailure;
}

void OnKCSSetSessLessChnlPrivilege(uint8_t channelId, const uint8_t* in, uint8_t* out) {
  const uint8_t device = KCSDeviceOfChannel(channelId);
  if (device == kKcsNoDevice) {
    out[0] = kCcInvalidDataField;
    return;
  }
  WritePrivilege(device, in[0]);
  out[0] = kCcOk;
}

void OnKCSGetSessLessChnlPrivilege(uint8_t channelId, uint8_t* out) {
  const uint8_t device = KCSDeviceOfChannel(channelId);
  if (device == kKcsNoDevice) {
    out[0] = kCcInvalidDataField;
    return;
  }
  out[0] = kCcOk;
  out[1] = ReadPrivilege(device);
}

uint32_t KCSChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  switch (code) {
    case kDaSetSessionLessPrivilege:
      OnKCSSetSessLessChnlPrivilege(channelId, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
      return kDataAccessHandled;
    case kDaGetSessionLessPrivilege:
      OnKCSGetSessLessChnlPrivilege(channelId, static_cast<uint8_t*>(out));
      return kDataAccessHandled;
    default:
      return kDataAccessNotHandled;
  }
}
