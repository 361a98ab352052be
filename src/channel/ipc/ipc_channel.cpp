// The local IPC channel: other processes of the firmware send requests as datagrams and get the answer on
// the same socket. Each request runs with administrator privilege; one is in flight at a time, and the
// sender's address travels with it to the send operation, which answers and frees it.
#include "channel/ipc/ipc_channel.h"

#include <poll.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <span>

#include "channel/channel_info.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/firewall.h"
#include "ipmistack/hal.h"
#include "ipmistack/os.h"
#include "platform/log_service.h"
#include "platform/platform_services.h"

namespace {

constexpr uint32_t kIpcLogCategory = 0xC000;
constexpr int kSyslogPriority = LOG_USER | LOG_ERR;
constexpr uint8_t kLengthAndZeroBytes = offsetof(IPMIIPCFrame, u8NetFnLUN) - offsetof(IPMIIPCFrame, u8Length);
constexpr const char* kReadyProcess = "bmc_app";
constexpr uint32_t kReadySeconds = 60;
constexpr uint32_t kReadyStage = 11;
constexpr uint32_t kIdleTicks = 100 * kLxTicksPerSecond;

uint8_t S_u8IPCChannelID = kIpcNoChannel;
LxSemaphore S_sIIPCSemaphore = nullptr;

sockaddr_un* PeerOf(const IPMIMsg& msg) { return static_cast<sockaddr_un*>(msg.pChnP2); }

void FreePeer(IPMIMsg& msg) {
  delete PeerOf(msg);
  msg.pChnP2 = nullptr;
}

// What the queue's refusal is answered with: busy when dispatch is disabled or the queue full.
uint8_t RefusalCode(uint32_t result) { return result == kDispatchQueueBusy ? kCcBusy : kCcUnspecified; }

// The request record of a datagram that passed the size test.
IPMIMsg RequestOf(uint8_t channelId, std::span<const uint8_t> datagram, sockaddr_un* peer) {
  IPMIMsg msg{};
  ByteReader in(datagram);
  const uint8_t tag = in.U8();
  in.Skip(kLengthAndZeroBytes);
  msg.SrcChn = MakeSessionLessChannelHandle(channelId);
  msg.Priv = kPrivAdministrator;
  msg.NetFnLUN = in.U8();
  msg.CmdId = in.U8();
  const std::span<const uint8_t> data = in.Rest();
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  msg.ChnP1 = static_cast<uint32_t>(tag) << kIpcTagShift;
  msg.pChnP2 = peer;
  return msg;
}

}  // namespace

uint8_t G_u8IPMIIPCMemID = 0;

uint8_t IPMIIPCChannelId() { return S_u8IPCChannelID; }

uint32_t CalacIPMIIPCMemSize(uint8_t memoryId) {
  G_u8IPMIIPCMemID = memoryId;
  return FirewallQueryServiceMemSize();
}

uint8_t IPMIIPCChannelInit() {
  for (uint8_t id = 0; id < kChannelCount; ++id) {
    if (G_asChannelInfoTable[id].ops.ReceiveMsg == IPMIIPCChannelReceiveMsg) {
      S_u8IPCChannelID = id;
      break;
    }
  }
  const uint8_t id = S_u8IPCChannelID;
  if (id == kIpcNoChannel) return kInitRowFailed;
  if (_lx_SemaphoreCreate(&S_sIIPCSemaphore, "IIPCSemaphore", 1) != kLxSuccess) return kInitRowFailed;
  if (RawIPMIIPCInit() != kRawOk) return kInitRowFailed;

  const uint32_t size = FirewallQueryServiceMemSize();
  if (size == 0) return kInitRowFailed;
  void* memory = MemAlloc(G_u8IPMIIPCMemID, size);
  if (memory == nullptr) {
    DisableChannel(id);
    return kInitRowFailed;
  }
  if (FirewallRegisterService(id, memory) != kFirewallRegistered) {
    DisableChannel(id);
    return kInitRowFailed;
  }
  return kInitRowOk;
}

void IPMIIPCChannelReceiveMsg(uint8_t channelId) {
  auto* peer = new (std::nothrow) sockaddr_un{};
  if (peer == nullptr) return;
  uint8_t buffer[kIpcReadBytes + 1] = {};
  uint16_t size = 0;
  if (RawIPMIIPCRead(reinterpret_cast<sockaddr*>(peer), &size, buffer) != kRawOk) {
    delete peer;
    return;
  }
  if (size < kIpcHeaderBytes || size > kIpcMaxDatagram) {
    delete peer;
    rz_warn(kIpcLogCategory,
            size < kIpcHeaderBytes ? "%s IPC data size %d too small\n" : "%s IPC data size %d too large\n",
            "IPMIIPCChannelReceiveMsg", static_cast<int>(size));
    return;
  }
  IPMIMsg msg = RequestOf(channelId, std::span<const uint8_t>(buffer, size), peer);
  // Only requests are served here: a response would be queued for nobody and never answered.
  if (IsResponseMsg(msg)) {
    FreePeer(msg);
    rz_warn(kIpcLogCategory, "%s IPC datagram with response NetFn/LUN 0x%02X dropped\n", "IPMIIPCChannelReceiveMsg",
            msg.NetFnLUN);
    return;
  }
  const uint32_t result = IPMIMessageQueueAdd(&msg, kDispatchToTail);
  if (result == kDispatchQueued) return;
  msg.NetFnLUN |= kResponseNetFnBit;
  msg.CmdDataLen = 1;
  msg.CmdData[0] = RefusalCode(result);
  IPMIIPCChannelSendMsg(channelId, 0, &msg);
}

// Answers go only to an address that came with the request: a record without one (a message the bridge made
// up itself) is not sent anywhere.
uint32_t IPMIIPCChannelSendMsg(uint8_t /*channelId*/, uint8_t /*slot*/, IPMIMsg* msg) {
  if (msg == nullptr) return kChannelOk;
  const uint8_t tag = static_cast<uint8_t>(msg->ChnP1 >> kIpcTagShift);
  sockaddr_un* peer = PeerOf(*msg);
  if (tag != kIpcTagNoResponse && peer != nullptr) {
    const uint8_t dataLen = std::min<uint8_t>(msg->CmdDataLen, kIpmiMaxDataLen);
    uint8_t datagram[kIpcMaxDatagram] = {};
    ByteWriter out(datagram, sizeof datagram);
    out.U8(tag).U8(static_cast<uint8_t>(dataLen + kIpcHeaderBytes)).U8(0).U8(msg->NetFnLUN).U8(msg->CmdId);
    out.Bytes(std::span<const uint8_t>(msg->CmdData, dataLen));
    RawIPMIIPCWrite(reinterpret_cast<sockaddr*>(peer), static_cast<uint32_t>(out.Size()), datagram);
  }
  FreePeer(*msg);
  _lx_SemaphorePut(&S_sIIPCSemaphore);
  return kChannelOk;
}

// A time-out lets the next datagram in although the earlier request is still open.
void IPMIIPCWaitTurn(bool& failing) {
  for (;;) {
    const LxStatus status = _lx_SemaphoreGet(&S_sIIPCSemaphore, kIpcTurnTicks);
    if (status == kLxSuccess || status == kLxNoInstance) break;
    if (!failing) syslog(kSyslogPriority, "semaphore error: %d\n", static_cast<int>(status));
    failing = true;
    // A semaphore that keeps failing would otherwise be asked again without pause.
    _lx_ThreadSleep(1);
  }
  if (failing) {
    syslog(kSyslogPriority, "semaphore error recovered\n");
    failing = false;
  }
}

void IPMIIPCWaitReadable() {
  for (;;) {
    pollfd watch{.fd = G_i32IPMIIPCSockFD, .events = POLLIN, .revents = 0};
    if (ppoll(&watch, 1, nullptr, nullptr) > 0) return;
    syslog(kSyslogPriority, "pselect error: %d\n", errno);
    _lx_ThreadSleep(1);
  }
}

void IPMIIPCTask(uintptr_t /*input*/) {
  const uint8_t id = S_u8IPCChannelID;
  if (id == kIpcNoChannel || IsChannelEnable(id) == 0) {
    _lx_ThreadTerminate(_lx_ThreadIdentify());
    for (;;) _lx_ThreadSleep(kIdleTicks);  // a thread the layer cannot end stays idle
  }
  procsync_poll_ready(kReadyProcess, kReadySeconds);
  procsync_set_value(kReadyProcess, kReadyStage);
  bool failing = false;
  for (;;) {
    IPMIIPCWaitTurn(failing);
    IPMIIPCWaitReadable();
    G_asChannelInfoTable[id].ops.ReceiveMsg(id);
  }
}
