// The IPMB channel: each channel-table row whose send operation is this channel's is bound, in table order,
// to one IPMB device of the device table. Received frames become requests or responses on the dispatcher's
// queues; outgoing messages pass through a buffered output, or go out directly with a few attempts.
#include "channel/ipmb/ipmb_channel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

#include "channel/buffered_output.h"
#include "channel/data_access.h"
#include "channel/framework.h"
#include "channel/ipmb_frame.h"
#include "channel/log_texts.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/services.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "platform/hardware_drivers.h"
#include "platform/log_service.h"

namespace {

constexpr const char* kTextStatusNotOk = "Status is not OK\n";
constexpr uint32_t kIpmbLogCategory = 0x800;
// The source name under which the channel's start reports that it has no memory for its instances.
constexpr const char* kLogSource = "../../src/cdf/ipmb/IPMB.c";

// What a received frame may span: the largest frame the driver delivers, with a pad byte in front.
constexpr size_t kReceiveBufferBytes = 256;
constexpr uint8_t kPadByte = 0x00;
constexpr size_t kEntryLengthBytes = 2;
static_assert(kEntryLengthBytes + kIpmbFrameMaxBytes <= kIpmbEntryBytes, "an entry holds the largest frame");

// One served IPMB device.
struct IPMBInstance {
  uint8_t transmitBuffer[kIpmbEntryBytes];
  uint8_t stagingBuffer[kIpmbEntryBytes];
  ChannelBufOutputSM sIPMBOutputSM;
  std::atomic<uint8_t> sessionLessPrivilege;  // given to every request received; set by data access
};

constexpr auto kNoDevices = [] {
  std::array<uint8_t, kChannelCount> map{};
  map.fill(kIpmbNoDevice);
  return map;
}();

IPMBInstance* S_psIPMBInst = nullptr;
std::array<uint8_t, kChannelCount> S_au8ChannelIDtoIPMBDevID = kNoDevices;
// Set by the memory-size row; read by the start and the listen task.
std::atomic<uint8_t> S_u8ServedDevices{0};
std::atomic<uint8_t> u8IPMBChannelID{kIpmbNoDevice};
std::atomic<bool> S_bStartDone{false};

bool IsIpmbRow(const ChannelInfo& row) { return row.ops.SendMsg == IPMBChannelSendMsg; }

// The k-th IPMB row of the table is bound to device k. Built already when the memory is sized, so that a send
// before the start has finished is told so; the rows are constant, so building it again changes nothing.
uint8_t BuildDeviceMap(std::array<uint8_t, kChannelCount>& channels) {
  uint8_t rows = 0;
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (!IsIpmbRow(G_asChannelInfoTable[id])) continue;
    S_au8ChannelIDtoIPMBDevID[id] = rows;
    channels[rows++] = id;
  }
  return rows;
}

IPMBInstance* Instance(uint8_t channelId) {
  const uint8_t device = IPMBDeviceOfChannel(channelId);
  if (S_psIPMBInst == nullptr || device >= S_u8ServedDevices.load()) return nullptr;
  return &S_psIPMBInst[device];
}

// What the channel fills in before the state machine is created.
void ShapeOutput(ChannelBufOutputSM& sm, uint8_t channelId, IPMBInstance* instance) {
  sm.depth = kIpmbOutputDepth;
  sm.entrySize = kIpmbEntryBytes;
  if (channelId < kChannelCount) {
    sm.retries = G_asChannelInfoTable[channelId].retries;
    sm.timeout = G_asChannelInfoTable[channelId].timeoutMs;
  }
  if (instance != nullptr) {
    sm.transmitBuffer = instance->transmitBuffer;
    sm.stagingBuffer = instance->stagingBuffer;
  }
  sm.pEncodeFunc = IPMBEncodeEntry;
  sm.transmit = IPMBTransmitEntry;
}

void LogMemoryFailure() { LOG_TRACE(kLogSyslog, kLogError, "%s", kTextMemoryFailure); }

}  // namespace

uint8_t G_u8IPMBMemID = 0;
uint8_t G_u8PsuUpdateFlag = 0;

uint8_t IPMBDeviceOfChannel(uint8_t channelId) {
  return channelId < kChannelCount ? S_au8ChannelIDtoIPMBDevID[channelId] : kIpmbNoDevice;
}
uint8_t IPMBListenChannelId() { return u8IPMBChannelID.load(); }
uint8_t IPMBServedDeviceCount() { return S_u8ServedDevices.load(); }

uint32_t CalcIPMBSelfMemSize() {
  ChannelBufOutputSM shape{};
  ShapeOutput(shape, kChannelCount, nullptr);
  const uint32_t perDevice = sizeof(IPMBInstance) + RoundUp4(CalcChannelBufOutputSMMemSize(&shape));
  return RoundUp4(perDevice * S_u8ServedDevices.load());
}

uint32_t CalacIPMBBufOutputSMMemSize(uint8_t memoryId) {
  G_u8IPMBMemID = memoryId;
  std::array<uint8_t, kChannelCount> channels{};
  const uint8_t rows = BuildDeviceMap(channels);
  const uint8_t served = static_cast<uint8_t>(std::min<uint32_t>(RawIPMBNumber(), rows));
  S_u8ServedDevices = served;
  if (served == 0) return 0;

  uint32_t total = 0;
  for (uint8_t k = 0; k < served; ++k) {
    uint16_t size = 0;
    if (RawIPMBGetInfo(k, &size, 0) != kRawOk) continue;
    total += RoundUp4(size) + FirewallQueryServiceMemSize();
  }
  return total + CalcIPMBSelfMemSize();
}

namespace {

// The firewall keeps each started channel's settings in memory the channel hands over. False when the
// channel had to be disabled.
bool RegisterFirewall(uint8_t channelId) {
  const uint32_t size = FirewallQueryServiceMemSize();
  if (size == 0) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextStatusNotOk);
    return true;
  }
  void* memory = MemAlloc(G_u8IPMBMemID, size);
  if (memory == nullptr) {
    DisableChannel(channelId);
    LogMemoryFailure();
    return false;
  }
  if (FirewallRegisterService(channelId, memory) == kFirewallRefused) {
    DisableChannel(channelId);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextUnspecifiedError);
    return false;
  }
  return true;
}

bool StartDriver(uint8_t device, uint8_t channelId, uint16_t bufferSize) {
  uint8_t* buffer = nullptr;
  if (bufferSize != 0) {
    buffer = static_cast<uint8_t*>(MemAlloc(G_u8IPMBMemID, RoundUp4(bufferSize)));
    if (buffer == nullptr) {
      DisableChannel(channelId);
      LogMemoryFailure();
      return false;
    }
  }
  if (RawIPMBInit(device, GetControllerIPMBAddress(), &G_IPMIMessageEvent,
                  ChannelEventBits(channelId, kChannelEventReceived),
                  ChannelEventBits(channelId, kChannelEventTransmitDone),
                  ChannelEventBits(channelId, kChannelEventTransmitFailed), buffer) != kRawOk) {
    DisableChannel(channelId);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextStatusNotOk);
    return false;
  }
  return true;
}

// A refused creation disables the channel but leaves the device's other settings in place.
bool CreateOutput(IPMBInstance& instance, uint8_t channelId) {
  ShapeOutput(instance.sIPMBOutputSM, channelId, &instance);
  const uint32_t size = CalcChannelBufOutputSMMemSize(&instance.sIPMBOutputSM);
  void* memory = MemAlloc(G_u8IPMBMemID, RoundUp4(size));
  if (memory == nullptr) {
    DisableChannel(channelId);
    LogMemoryFailure();
    return false;
  }
  if (CreateChannelBufOutputSM(&instance.sIPMBOutputSM, memory, size, channelId) != kBufOutputOk) {
    DisableChannel(channelId);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextUnspecifiedError);
  }
  return true;
}

void StartDevice(uint8_t device, uint8_t channelId) {
  uint16_t bufferSize = 0;
  if (RawIPMBGetInfo(device, &bufferSize, 0) == kRawOk) {
    if (!RegisterFirewall(channelId)) return;
  } else {
    bufferSize = 0;
  }
  if (!StartDriver(device, channelId, bufferSize)) return;
  IPMBInstance& instance = S_psIPMBInst[device];
  if (!CreateOutput(instance, channelId)) return;

  instance.sessionLessPrivilege = kPrivAdministrator;
  uint8_t unset = kIpmbNoDevice;
  u8IPMBChannelID.compare_exchange_strong(unset, channelId);
  LOG_TRACE(kLogSyslog, kLogInfo,
            "DeviceID/%x, ChannelID/%x, S_psIPMBInst[u16DeviceID].sIPMBOutputSM/%p, "
            "S_psIPMBInst[u16DeviceID].sIPMBOutputSM.pEncodeFunc/%p\n",
            device, channelId, static_cast<void*>(&instance.sIPMBOutputSM),
            reinterpret_cast<void*>(instance.sIPMBOutputSM.pEncodeFunc));
}

}  // namespace

uint8_t IPMBChannelInit() {
  const uint8_t served = S_u8ServedDevices.load();
  std::array<uint8_t, kChannelCount> channels{};
  const uint8_t rows = BuildDeviceMap(channels);
  for (uint8_t k = served; k < rows; ++k) DisableChannel(channels[k]);
  if (served == 0) return kInitRowOk;

  S_psIPMBInst = static_cast<IPMBInstance*>(MemAlloc(G_u8IPMBMemID, served * sizeof(IPMBInstance)));
  if (S_psIPMBInst == nullptr) {
    LogTrace(kLogSyslog, kLogError, kLogSource, "IPMBChannelInit", static_cast<int16_t>(__LINE__),
             LogFormat("%s", kTextMemoryFailure));
    for (uint8_t k = 0; k < served; ++k) DisableChannel(channels[k]);
    return kInitRowOk;
  }
  for (uint8_t k = 0; k < served; ++k) new (&S_psIPMBInst[k]) IPMBInstance{};
  for (uint8_t k = 0; k < served; ++k) StartDevice(k, channels[k]);
  S_bStartDone = true;
  return kInitRowOk;
}

// Frames for LUNs 1-3 pass without an address test: other controllers reach the controller's other LUNs
// through them whatever address they put first.
void IPMBChannelReceiveMsg(uint8_t channelId) {
  IPMIMsg msg{};
  uint8_t frame[kReceiveBufferBytes] = {};
  uint16_t length = 0;
  if (RawIPMBRead(IPMBDeviceOfChannel(channelId), &length, 0, frame) != kRawOk) {
    rz_log(kIpmbLogCategory, "RawIPMBRead, IPMB receive data failed.\n");
    return;
  }
  if (length == 0) {
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextInvalidChannel);
    return;
  }
  length = std::min<uint16_t>(length, kI2CMessageMaxBytes);
  const uint8_t* start = frame;
  if (frame[0] == kPadByte) {
    ++start;
    --length;
  }
  if (length < kIpmbFrameOverhead) return;
  ByteReader header(start, length);
  const uint8_t firstAddress = header.U8();
  const uint8_t netFnLun = header.U8();
  if ((netFnLun & kLunMask) == 0 && firstAddress != GetControllerIPMBAddress()) return;
  if (ChannelDecodeIPMBMsg(static_cast<uint8_t>(length), start, &msg, 1) != kIpmbFrameOk) return;

  msg.SrcChn = MakeSessionLessChannelHandle(channelId);
  const IPMBInstance* instance = Instance(channelId);
  msg.Priv = instance != nullptr ? instance->sessionLessPrivilege.load() : kPrivNone;
  const bool response = IsResponseMsg(msg);
  const uint32_t queued = response ? RespMessageQueueAdd(&msg, kDispatchToTail) : IPMIMessageQueueAppend(&msg);
  // Nothing is answered on the bus: the requester's own time-out covers a lost request.
  if (queued != kDispatchQueued) LOG_TRACE(kLogSyslog, kLogError, "%s", kTextQueueFailure);
}

namespace {

uint32_t MapDirectFailure(uint32_t driverResult) {
  switch (driverResult) {
    case kI2CBusy:
      return kChannelBusy;
    case kI2CNak:
      return kChannelNakOnWrite;
    case kI2CLostArbitration:
      return kChannelLostArbitration;
    default:
      return kChannelBusError;
  }
}

uint32_t SendDirect(uint8_t device, const IPMIMsg& msg) {
  uint8_t frame[kIpmbFrameMaxBytes] = {};
  uint8_t length = 0;
  ChannelEncodeIPMBMsg(&length, frame, &msg);
  uint32_t result = 0;
  for (uint32_t attempt = 1;; ++attempt) {
    result = RawIPMBWrite(device, length, kIpmbDirectSendFlags, frame);
    if (result == 0) return kChannelOk;
    if (attempt == kIpmbDirectAttempts) break;
    _lx_ThreadSleep(kIpmbDirectRetryTicks);
  }
  return MapDirectFailure(result);
}

}  // namespace

uint32_t IPMBChannelSendMsg(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  if (msg == nullptr) return kChannelFailure;
  const uint8_t device = IPMBDeviceOfChannel(channelId);
  if ((msg->RqSeqLUN & kIpmbDirectSendBit) == 0) {
    if (device != kIpmbNoDevice) {
      if (!S_bStartDone.load()) return kIpmbNotStarted;
      IPMBInstance* instance = Instance(channelId);
      if (instance == nullptr) return kChannelFailure;
      return ChannelBufOutputSMSendMsg(&instance->sIPMBOutputSM, channelId, slot, msg);
    }
    LOG_TRACE(kLogSyslog, kLogWarning, "DeviceId/%x, ChannelID/%x\n", device, channelId);
    LOG_TRACE(kLogSyslog, kLogError, "%s", kTextInvalidChannel);
  }
  return SendDirect(device, *msg);
}

void IPMBChannelAsynchronousTransmitReport(uint8_t channelId, uint8_t failed) {
  IPMBInstance* instance = Instance(channelId);
  if (instance == nullptr) return;
  ChannelBufOutputSMTransmitReport(&instance->sIPMBOutputSM, channelId, failed == 0 ? 1 : 0);
}

void IPMBChannelTimerExpiry(uint8_t channelId, uint8_t kind) {
  if (kind != kChannelTimerBufferedOutput) return;
  IPMBInstance* instance = Instance(channelId);
  if (instance == nullptr) return;
  ChannelBufOutputSMTransmitTimeOut(&instance->sIPMBOutputSM, channelId);
}

uint32_t IPMBEncodeEntry(uint8_t /*channelId*/, uint8_t /*slot*/, IPMIMsg* msg, uint8_t* entry) {
  uint8_t length = 0;
  ChannelEncodeIPMBMsg(&length, entry + kEntryLengthBytes, msg);
  ByteWriter(entry, kEntryLengthBytes).U16Le(length);
  return 1;
}

uint32_t IPMBTransmitEntry(uint8_t channelId, uint8_t* entry) {
  ByteReader in(entry, kIpmbEntryBytes);
  const uint16_t length = in.U16Le();
  return RawIPMBWrite(IPMBDeviceOfChannel(channelId), length, 0, entry + kEntryLengthBytes);
}

uint32_t OnIPMBSetSessLessChnlPrivilege(uint8_t channelId, const uint8_t* in, uint8_t* out) {
  IPMBInstance* instance = Instance(channelId);
  if (instance == nullptr) {
    out[0] = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  instance->sessionLessPrivilege = in[0];
  out[0] = kCcOk;
  return kDataAccessHandled;
}

uint32_t OnIPMBGetSessLessChnlPrivilege(uint8_t channelId, uint8_t* out) {
  const IPMBInstance* instance = Instance(channelId);
  if (instance == nullptr) {
    out[0] = kCcInvalidDataField;
    return kDataAccessHandled;
  }
  out[0] = kCcOk;
  out[1] = instance->sessionLessPrivilege;
  return kDataAccessHandled;
}

uint32_t IPMBChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out) {
  switch (code) {
    case kDaSetSessionLessPrivilege:
      return OnIPMBSetSessLessChnlPrivilege(channelId, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
    case kDaGetSessionLessPrivilege:
      return OnIPMBGetSessLessChnlPrivilege(channelId, static_cast<uint8_t*>(out));
    default:
      return kDataAccessNotHandled;
  }
}
