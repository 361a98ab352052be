// The delayed apply: staged changes of a LAN device go to the network manager together, 8 s after the last
// one, on the high-speed event task. The device's interface is the one the interface map gives it, the same
// one its descriptor and sockets use. Also the ARP control bits in force and the periodic gratuitous ARP.
#include "network/delayed_apply.h"

#include <sys/syslog.h>

#include <cstring>
#include <mutex>

#include "core/deferred.h"
#include "core/log.h"
#include "ipmistack/network.h"
#include "network/interface_map.h"
#include "network/lan_adapter.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "platform/platform_services.h"

DelayApplySlot* G_asDelayApplySM = nullptr;
std::atomic<uint8_t> S_u8IPSettingInProgress{0};

namespace {

constexpr uint32_t kTicksPer10ms = 10;
constexpr GPEventEntry kApplyEvent{kGPEventPersistent, LANDelayApplyEventHandler};

#define APPLY_LOG(...) LOG_TRACE(kLogSyslog, kLogInfo, __VA_ARGS__)

uint8_t DeviceCount() { return static_cast<uint8_t>(LANGetChannelInstNum()); }

bool Restart(LxTimer* timer) {
  _lx_TimerDeactivate(timer);
  if (_lx_TimerChange(timer, kDelayApplyTicks, 0) != kLxSuccess) return false;
  return _lx_TimerActivate(timer) == kLxSuccess;
}

void ResetStagedInterface(NetIfConfig& staged) {
  uint32_t size = sizeof(NetIfConfig);
  if (qorv_porlux_ifconfdatainit(&staged, &size) != kNetMgrOk) {
    APPLY_LOG("[LANIPCfgApply]: qorv_porlux_ifconfdatainitt failed\n");
  }
}

// The manager's interface-configuration process keeps a DHCP lease running; it must stop before a new
// network mode takes the interface over.
void StopInterfaceConfigProcess() {
  constexpr const char* kStopLoop =
      "i=0; while [ $i -lt 10 ]; do pidof qorvifconfig >/dev/null && break; sleep 1; i=$((i+1)); done; "
      "killall -9 qorvifconfig";
  constexpr uint32_t kStopSeconds = 15;
  if (proc_system_nonblocking(kStopLoop, kStopSeconds) != 0) APPLY_LOG("[LANIPCfgApply]: qorvifconfig not stopped\n");
}

uint16_t Masked(uint16_t current, uint16_t staged, uint16_t mask) {
  return static_cast<uint16_t>((current & ~mask) | (staged & mask));
}

// What the setters staged, taken out of the device's record in one piece so that a setter's value is either
// in this apply or refused while it runs.
struct StagedChanges {
  uint32_t mode;
  uint32_t ncsiChannel;
  uint16_t bits;
  NetIfConfig ifConfig;
  NetGlobalConfig global;
};

void TakeStaged(uint8_t devId, const std::atomic<uint16_t>& dirtyBits, StagedChanges& taken) {
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  NetworkConfigRecord& record = G_network_config[devId];
  taken.mode = record.requestedMode;
  taken.ncsiChannel = record.requestedNCSIChannel;
  taken.bits = dirtyBits.load();
  taken.ifConfig = record.ifConfig;
  taken.global = record.global;
  record.requestedMode = 0;
  record.requestedNCSIChannel = kNoNCSIChannel;
  if ((taken.bits & kDirtyInterfaceAny) != 0) ResetStagedInterface(record.ifConfig);
  if ((taken.bits & kDirtyGlobal) != 0) {
    uint32_t size = sizeof(NetGlobalConfig);
    if (qorv_porlux_glbconfdatainit(&record.global, &size) != kNetMgrOk) {
      APPLY_LOG("[LANIPCfgApply]: qorv_porlux_glbconfdatainit failed\n");
    }
  }
}

void ApplyNetworkMode(uint8_t absIf, const StagedChanges& taken, bool modeRead, uint32_t currentMode) {
  const uint32_t mode = taken.mode;
  const bool channelRequested = taken.ncsiChannel != kNoNCSIChannel;
  if (modeRead && mode == currentMode) {
    if (channelRequested && qorv_porlux_setNCSIChannel(absIf, taken.ncsiChannel) != kNetMgrOk) {
      APPLY_LOG("[LANIPCfgApply]: set NCSI channel failed, to channel %d\n", taken.ncsiChannel);
    }
    return;
  }
  if (channelRequested && qorv_porlux_setNCSIChannelByNetmode(mode, taken.ncsiChannel) != kNetMgrOk) {
    APPLY_LOG("[LANIPCfgApply]: set NCSI channel failed, to channel %d, net mode %d\n", taken.ncsiChannel, mode);
  }
  if (qorv_porlux_netmsetmode(mode) != kNetMgrOk)
    APPLY_LOG("[LANIPCfgApply]: set net mode failed, to net mode %d\n", mode);
  const NetIfConfig& staged = taken.ifConfig;
  if (staged.addrFlagsMask == 0) return;
  NetIfConfig current{};
  const int32_t result = qorv_porlux_ifconfget(absIf, &current);
  if (result != kNetMgrOk) {
    APPLY_LOG("[%s]: qorv_porlux_ifconfget fail, ret %X\n", "LANIPCfgApply", static_cast<unsigned>(result));
    return;
  }
  const bool dhcp = (current.addrFlags & kNetAddrFlagDHCP) != 0;
  if (dhcp && current.addrFlags != Masked(current.addrFlags, staged.addrFlags, staged.addrFlagsMask)) {
    StopInterfaceConfigProcess();
  }
}

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
  return strncmp(a, b, N) == 0;
}

bool VLANUnchanged(const NetIfConfig& s, const NetIfConfig& fresh, const NetIfConfig& current) {
  const bool currentOn = current.vlanState == kNetStateOn;
  const bool idFresh = s.vlanId == fresh.vlanId;
  const bool stateFresh = s.vlanState == fresh.vlanState;
  const bool idOk = idFresh || (currentOn && s.vlanId == current.vlanId);
  const bool stateOk = stateFresh || (currentOn && s.vlanState == current.vlanState);
  const bool currentPriorityCounts = !(idFresh && stateFresh) || currentOn;
  const bool priorityOk =
      s.vlanPriority == fresh.vlanPriority || (currentPriorityCounts && s.vlanPriority == current.vlanPriority);
  return idOk && stateOk && priorityOk;
}

}  // namespace

bool LANIPCfgStagedChangesNothing(const NetIfConfig& s, const NetIfConfig& fresh, const NetIfConfig& current) {
  constexpr size_t kMACBlockBytes = offsetof(NetIfConfig, vlanState) - offsetof(NetIfConfig, mac);
  const bool stateOk = s.ifState == fresh.ifState || s.ifState == current.ifState;
  const bool macOk = s.mac[0] == kNetUnchangedMACFirstByte && std::memcmp(s.mac, fresh.mac, kMACBlockBytes) == 0;
  const bool flagsOk =
      s.addrFlagsMask == 0 || current.addrFlags == Masked(current.addrFlags, s.addrFlags, s.addrFlagsMask);
  const bool currentStatic = (current.addrFlags & kNetAddrFlagDHCP) == 0;
  const auto textOk = [&](const char(&staged)[kNetIPv4TextBytes], const char(&unset)[kNetIPv4TextBytes],
                          const char(&now)[kNetIPv4TextBytes]) {
    return SameText(staged, unset) || (currentStatic && SameText(staged, now));
  };
  const bool textsOk = textOk(s.ipv4Address, fresh.ipv4Address, current.ipv4Address) &&
                       textOk(s.ipv4Mask, fresh.ipv4Mask, current.ipv4Mask) &&
                       textOk(s.ipv4Gateway, fresh.ipv4Gateway, current.ipv4Gateway);
  const bool ipv6Ok = s.ipv6State == fresh.ipv6State || s.ipv6State == current.ipv6State;
  return stateOk && macOk && flagsOk && textsOk && ipv6Ok && VLANUnchanged(s, fresh, current);
}

namespace {

void ApplyInterface(uint8_t devId, uint8_t absIf, const NetIfConfig& staged) {
  NetIfConfig fresh{};
  NetIfConfig current{};
  uint32_t size = sizeof(NetIfConfig);
  if (qorv_porlux_ifconfdatainit(&fresh, &size) != kNetMgrOk) {
    APPLY_LOG("[%s]: qorv_porlux_ifconfdatainit fail\n", "valid_netwrok_change");
  }
  if (qorv_porlux_ifconfget(absIf, &current) != kNetMgrOk) {
    APPLY_LOG("[%s]: qorv_porlux_ifconfget fail\n", "valid_netwrok_change");
  }
  if (LANIPCfgStagedChangesNothing(staged, fresh, current)) {
    syslog(LOG_USER | LOG_DEBUG, "ignore network settings\n");
  } else if (qorv_porlux_ifconfset(absIf, &staged) != kNetMgrOk) {
    APPLY_LOG("[LANIPCfgApply]: set network config failed, dev = %d\n", devId);
  }
}

}  // namespace

uint32_t LANIPCfgInitDelayApplySM(void) {
  const uint8_t n = DeviceCount();
  for (uint8_t d = 0; d < n; ++d) {
    DelayApplySlot& slot = G_asDelayApplySM[d];
    slot.state = kDelayApplyIdle;
    slot.dirtyBits = 0;
    const int32_t bit = RegisterGPEvent(&kApplyEvent, kGPEventGroupHiSpeed);
    if (bit == kGPEventRegisterFailed) return kDelayedApplyFailed;
    slot.applyEvent = static_cast<uint32_t>(bit);
    if (_lx_TimerCreate(&slot.timer, "LANDelayApplySM", LANDelayApplyTimerFunc, d, kDelayApplyTicks, 0, 0) !=
        kLxSuccess) {
      return kDelayedApplyFailed;
    }
  }
  return kDelayedApplyOk;
}

uint32_t LANIPCfgSetDirtyFlag(uint8_t devId, uint16_t bits) {
  if (devId >= DeviceCount() || G_asDelayApplySM == nullptr) return kDelayedApplyFailed;
  DelayApplySlot& slot = G_asDelayApplySM[devId];
  slot.dirtyBits.fetch_or(bits);
  uint8_t state = kDelayApplyIdle;
  if (slot.state.compare_exchange_strong(state, kDelayApplyArmed) || state == kDelayApplyArmed) {
    // From the last change on: every further change starts the delay again.
    return Restart(&slot.timer) ? kDelayedApplyOk : kDelayedApplyFailed;
  }
  return kDelayedApplyOk;  // applying: the bits wait for the next apply
}

void LANDelayApplyTimerFunc(uintptr_t devId) {
  if (devId >= DeviceCount()) return;
  DelayApplySlot& slot = G_asDelayApplySM[devId];
  slot.state = kDelayApplyApplying;
  SetGPTaskEvent(slot.applyEvent, kGPEventGroupHiSpeed);
}

void LANDelayApplyEventHandler(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  const uint8_t n = DeviceCount();
  for (uint8_t d = 0; d < n; ++d) {
    DelayApplySlot& slot = G_asDelayApplySM[d];
    if (slot.applyEvent != bit) continue;
    LANIPCfgApply(d, &slot.state, &slot.dirtyBits);
    return;
  }
}

void LANIPCfgApply(uint8_t devId, std::atomic<uint8_t>* state, std::atomic<uint16_t>* dirtyBits) {
  S_u8IPSettingInProgress = 1;
  StagedChanges taken{};
  TakeStaged(devId, *dirtyBits, taken);
  uint8_t absIf = kNoAbsIf;
  if (LanGetPORLUXAbsIfMap(devId, &absIf) != kMapOk) {
    APPLY_LOG("[LANIPCfgApply]: device %d has no interface, staged settings dropped\n", devId);
  } else {
    uint32_t currentMode = 0;
    const bool modeRead = qorv_porlux_netmgetmode(&currentMode) == kNetMgrOk;
    if (!modeRead) {
      APPLY_LOG("[LANIPCfgApply]: get current netmode failed\n");
      currentMode = 0;
    }
    if (taken.mode != 0) ApplyNetworkMode(absIf, taken, modeRead, currentMode);
    if ((taken.bits & kDirtyInterfaceAny) != 0) ApplyInterface(devId, absIf, taken.ifConfig);
    if ((taken.bits & kDirtyGlobal) != 0 && qorv_porlux_glbconfset(&taken.global) != kNetMgrOk) {
      APPLY_LOG("[LANIPCfgApply]: set hostname failed\n");
    }
  }
  const std::lock_guard staging(G_LANIPCfgStagingLock);
  S_u8IPSettingInProgress = 0;
  *dirtyBits = 0;
  *state = kDelayApplyIdle;
}

void NetTimerFunc(uintptr_t eventBit) { SetGPTaskEvent(static_cast<uint32_t>(eventBit), kGPEventGroupHiSpeed); }

uint32_t ARPSetGratuitousInterval(uint8_t devId, uint32_t milliseconds) {
  if (devId >= DeviceCount() || G_asNICInfo == nullptr) return kDelayedApplyFailed;
  NICInfo& nic = G_asNICInfo[devId];
  const uint32_t ticks = milliseconds / kTicksPer10ms;
  if ((nic.arpControl & kArpGratuitous) == 0) {
    return _lx_TimerChange(&nic.gratuitousARPTimer, ticks, ticks) == kLxSuccess ? kDelayedApplyOk : kDelayedApplyFailed;
  }
  _lx_TimerDeactivate(&nic.gratuitousARPTimer);
  if (_lx_TimerChange(&nic.gratuitousARPTimer, ticks, ticks) != kLxSuccess) return kDelayedApplyFailed;
  return _lx_TimerActivate(&nic.gratuitousARPTimer) == kLxSuccess ? kDelayedApplyOk : kDelayedApplyFailed;
}

uint32_t ARPSetBMCARPControl(uint8_t devId, uint8_t bits) {
  if (devId >= DeviceCount() || G_asNICInfo == nullptr) return kDelayedApplyFailed;
  NICInfo& nic = G_asNICInfo[devId];
  const uint8_t old = nic.arpControl;
  if (((bits ^ old) & kArpGratuitous) != 0) {
    const LxStatus status = (old & kArpGratuitous) != 0 ? _lx_TimerDeactivate(&nic.gratuitousARPTimer)
                                                        : _lx_TimerActivate(&nic.gratuitousARPTimer);
    if (status != kLxSuccess) return kDelayedApplyFailed;
  }
  if (((bits ^ old) & kArpReplies) != 0) NetARPRespControl(devId, (old & kArpReplies) == 0 ? 1 : 0);
  nic.arpControl = bits;
  return kDelayedApplyOk;
}

void ARPGratuitousEventHandler(uint32_t bit, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  const uint8_t n = DeviceCount();
  for (uint8_t d = 0; d < n && G_asNICInfo != nullptr; ++d) {
    const NICInfo& nic = G_asNICInfo[d];
    if (nic.gratuitousARPEvent != bit) continue;
    // A request for the BMC's own address announces it; the network layer does not wait for an answer.
    const uint32_t address = nic.currentIPv4;
    if (address != 0) NetARPSendARPPacket(d, address);
    return;
  }
}
