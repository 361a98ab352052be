// The suspension of BMC-generated ARPs that a Suspend BMC ARPs request asks for while the watchdog runs: the
// control byte in force before it is kept, and given back when the watchdog stops or is set again.
#include <cstdio>
#include <mutex>

#include "ipmistack/network.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "watchdog/watchdog.h"

namespace {

constexpr uint8_t kNoDevice = 0xFF;
constexpr uint8_t kArpBits = 0x03;  // bit 0 gratuitous ARPs, bit 1 ARP responses

// The dispatcher, the timer thread and the stop all come here; none holds it across a wait.
std::mutex G_ARPSuspendLock;
uint8_t G_u8ISSuspendARPsStatus = 0;
uint8_t G_u8OrignalARPsStatus = 0;

bool Apply(uint8_t devId, uint8_t value, uint8_t suspended) {
  if (ARPSetBMCARPControl(devId, value) != kDelayedApplyOk) {
    std::printf("Set BMC arp control fail \n");
    return false;
  }
  G_asLANIPCfgInfo[devId].arpControl = value;
  G_u8ISSuspendARPsStatus = suspended;
  return true;
}

uint32_t Result(bool ok) { return ok ? kWatchdogOk : kWatchdogFailed; }

}  // namespace

uint32_t WatchdogARPSuspendControl(uint8_t devId, uint8_t operation) {
  if (devId == kNoDevice || devId >= LANGetChannelInstNum() || G_asLANIPCfgInfo == nullptr) return kWatchdogFailed;
  const std::lock_guard<std::mutex> lock(G_ARPSuspendLock);
  const uint8_t mask = G_sSuspendARPsReq.suspendBits & kArpBits;
  const bool running = G_sWatchdogTimer.running.load() != 0;
  if (operation == kWatchdogARPResume) {
    if (G_u8ISSuspendARPsStatus == 0) return kWatchdogOk;
    return Result(Apply(devId, G_u8OrignalARPsStatus, 0));
  }
  if (G_u8ISSuspendARPsStatus != 0) {
    // The mask may have changed since the suspension began.
    if (!running) return kWatchdogOk;
    return Result(Apply(devId, static_cast<uint8_t>(G_u8OrignalARPsStatus & ~mask), 1));
  }
  const uint8_t control = G_asLANIPCfgInfo[devId].arpControl;
  if (mask == 0 || (control & kArpBits) == 0 || !running) return kWatchdogOk;
  G_u8OrignalARPsStatus = control;
  return Result(Apply(devId, static_cast<uint8_t>(control & ~mask), 1));
}

uint32_t WatchdogApplyRequestedARP(uint8_t operation) {
  const uint8_t devId = ChannelIDToDevID(G_sSuspendARPsReq.channelId);
  if (devId == kNoDevice) return kWatchdogOk;
  return WatchdogARPSuspendControl(devId, operation);
}
