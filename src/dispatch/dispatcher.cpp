// The request and response dispatchers and the queue monitor: requests pass the command firewall and go to
// the bridge hook; responses from other controllers go to the forwarding bridge, the controller's own
// tracking or the receive-message queue; a queue that stops moving ends the process.
#include "dispatch/dispatcher.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "core/log.h"
#include "core/secrets.h"
#include "core/slot_queue.h"
#include "core/system_objects.h"
#include "core/utils.h"
#include "dispatch/bridge.h"
#include "dispatch/forwarding.h"
#include "firewall/firewall.h"

namespace {

constexpr uint8_t kRqLunBmc = 0;
constexpr uint8_t kRqLunSms = 2;
constexpr uint32_t kExtra2DataBytes = 4;
constexpr time_t kQueueMonitorSeconds = 10;

std::atomic<uint8_t> S_bDispatchDisabled{0};
std::atomic<MsgBridgeFunction> S_pMsgBridgeFunction{FwdBridgeMessage};

uint32_t QueueAdd(SlotQueue& queue, IPMIMsg* msg, uint32_t tail, const char* fullText) {
  if (S_bDispatchDisabled.load() != 0) return kDispatchQueueBusy;
  if (SystemInitIsComplete() != kSysInitDone) return kDispatchNotInitialized;
  if (msg == nullptr) return kDispatchQueueFailed;
  const uint32_t where = tail == kDispatchToTail ? kQueueToBack : kQueueToFront;
  switch (QueueSend(&queue, msg, 0, where)) {
    case kQueueOk:
      return kDispatchQueued;
    case kQueueNoSlot:
      LOG_TRACE(kLogSyslog, kLogWarning, "%s", fullText);
      return kDispatchQueueBusy;
    case kQueueLockTimeout:
    case kQueueError:
      return kDispatchQueueBusy;
    default:
      return kDispatchQueueFailed;
  }
}

// Once disabled, a dispatcher never works again: it sleeps for ever, and again should it ever wake.
void ParkWhileDisabled() {
  while (S_bDispatchDisabled.load() != 0) _lx_ThreadSleep(kLxWaitForever);
}

}  // namespace

uint32_t IPMIMessageQueueAdd(IPMIMsg* msg, uint32_t tail) {
  return QueueAdd(G_sIPMIMessageQueue, msg, tail, "IPMI Message Queue is full.\n");
}

uint32_t IPMIMessageQueueAppend(IPMIMsg* msg) { return IPMIMessageQueueAdd(msg, kDispatchToTail); }

uint32_t RespMessageQueueAdd(IPMIMsg* msg, uint32_t tail) {
  return QueueAdd(G_sRespMessageQueue, msg, tail, "Resp Message Queue is full.\n");
}

uint32_t IPMIMessageDispatchDisable() {
  S_bDispatchDisabled = 1;
  return 0;
}

uint8_t IsIPMIMessageDispatchDisabled() { return S_bDispatchDisabled.load(); }

uint32_t RegisterOEMMsgBridgeFunction(MsgBridgeFunction fn) {
  if (fn == nullptr) return kBridgeHookKept;
  S_pMsgBridgeFunction = fn;
  return kBridgeHookReplaced;
}

MsgBridgeFunction GetDefaultMsgBridgeFunction() { return FwdGetMsgBridgeFunction(); }

LxEventFlags* GetIPMIMessageEvent() { return &G_IPMIMessageEvent; }

// The words are shown when the queue stalls, so they come from the trace copy: a secret stays blanked.
DispatchExtraWords DispatchExtraWordsOf(const IPMIMsg& msg) {
  const IPMIMsg shown = IpmiMsgForTrace(msg);
  DispatchExtraWords words{};
  words.extra = static_cast<uint32_t>(shown.SrcChn) << 24 | static_cast<uint32_t>(shown.RqSeqLUN) << 16 |
                static_cast<uint32_t>(NetFnOf(shown)) << 8 | shown.CmdId;
  const uint32_t n = shown.CmdDataLen < kExtra2DataBytes ? shown.CmdDataLen : kExtra2DataBytes;
  for (uint32_t i = 0; i < n; ++i) words.extra2 |= static_cast<uint32_t>(shown.CmdData[i]) << (24 - 8 * i);
  return words;
}

bool DispatchNextRequest(LxWaitOption wait) {
  if (S_bDispatchDisabled.load() != 0) return false;
  IPMIMsg msg{};
  if (QueueReceive(&G_sIPMIMessageQueue, &msg, wait) != kQueueOk) return false;
  // A blocked request has had its D4h answer; it reaches nothing else.
  if (FirewallMessageFilter(&msg) == kFirewallBlocked) return true;
  const DispatchExtraWords words = DispatchExtraWordsOf(msg);
  G_sIPMIMessageQueue.Extra = words.extra;
  G_sIPMIMessageQueue.Extra2 = words.extra2;
  S_pMsgBridgeFunction.load()(&msg);
  return true;
}

void RouteResponse(IPMIMsg* msg) {
  // A Forwarded Command response completes the forwarded request; nobody tracks that one.
  if (FwdOfferForwardedResponse(msg) == kFwdYes) return;
  switch (RqLunOf(*msg)) {
    case kRqLunBmc:
      BridgeResponseToBMC(msg);
      return;
    case kRqLunSms:
      BridgeMessageToReceiveMsgQueue(msg, NetFnOf(*msg));
      return;
    default:  // LUN 1 and 3 have nobody to receive a response
      return;
  }
}

bool DispatchNextResponse(LxWaitOption wait) {
  if (S_bDispatchDisabled.load() != 0) return false;
  IPMIMsg msg{};
  if (QueueReceive(&G_sRespMessageQueue, &msg, wait) != kQueueOk) return false;
  if (FirewallMessageFilter(&msg) == kFirewallBlocked) return true;  // the filter judges requests only
  RouteResponse(&msg);
  return true;
}

void IPMIMessageDispatcherTask(uintptr_t /*input*/) {
  for (;;) {
    ParkWhileDisabled();
    DispatchNextRequest(kLxWaitForever);
  }
}

void RespMessageDispatcherTask(uintptr_t /*input*/) {
  for (;;) {
    ParkWhileDisabled();
    DispatchNextResponse(kLxWaitForever);
  }
}

// The supervisor restarts the firmware; a stalled queue would otherwise leave it deaf for good.
void IPMIQueueMonitorTask(uintptr_t /*input*/) {
  for (;;) {
    timespec rest{.tv_sec = kQueueMonitorSeconds, .tv_nsec = 0};
    while (nanosleep(&rest, &rest) != 0) {
    }
    const uint8_t unhealthy = QueuesCheckHealth();
    if (unhealthy == 0) continue;
    BMC_ERROR_TRACE("%d Queues unhealthy.   Calling assert!", unhealthy);
    std::abort();
  }
}
