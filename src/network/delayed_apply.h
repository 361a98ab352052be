// The delayed apply of staged network changes: per LAN device a one-shot 8 s timer that every staged change
// restarts; at expiry the high-speed event task hands the staged records to the network manager together.
// Also the gratuitous ARP period.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipmistack/os.h"
#include "platform/network_manager.h"

inline constexpr uint8_t kDelayApplyIdle = 0;
inline constexpr uint8_t kDelayApplyArmed = 1;
inline constexpr uint8_t kDelayApplyApplying = 2;

inline constexpr uint16_t kDirtyInterface = 0x01;
inline constexpr uint16_t kDirtyInterfaceAny = 0x1B;  // the bits that make the apply act on the interface record
inline constexpr uint16_t kDirtyGlobal = 0x20;
inline constexpr uint16_t kDirtyNetworkMode = 0x40;

inline constexpr uint32_t kDelayApplyTicks = 800;

// The result of arming the apply and of the ARP timer settings below.
inline constexpr uint32_t kDelayedApplyOk = 0;
inline constexpr uint32_t kDelayedApplyFailed = 1;  // a timer or event that could not be set up, or no such device

struct DelayApplySlot {
  std::atomic<uint8_t> state;       // read by setters and the pull-back on other threads
  std::atomic<uint16_t> dirtyBits;  // ORed in by setters while an apply may be clearing them
  uint32_t applyEvent;
  LxTimer timer;
};

// Indexed by LAN device index; allocated with the LAN IP configuration.
extern DelayApplySlot* G_asDelayApplySM;
extern std::atomic<uint8_t> S_u8IPSettingInProgress;

// kDelayedApplyFailed when a slot's event or timer could not be created.
uint32_t LANIPCfgInitDelayApplySM(void);
// kDelayedApplyFailed when the timer could not be started (the bits stay staged).
uint32_t LANIPCfgSetDirtyFlag(uint8_t devId, uint16_t bits);
void LANDelayApplyTimerFunc(uintptr_t devId);
void LANDelayApplyEventHandler(uint32_t bit, struct GPEventEntry* entry, uint32_t mode);
void LANIPCfgApply(uint8_t devId, std::atomic<uint8_t>* state, std::atomic<uint16_t>* dirtyBits);
// True when committing the staged record would change nothing the interface has (fresh: an emptied record).
bool LANIPCfgStagedChangesNothing(const NetIfConfig& staged, const NetIfConfig& fresh, const NetIfConfig& current);
// After the network manager's commit: every device's record and stored modules take what its interface got.
void LANEventNetChangeCfg(void);
// The ARP control bits in force: bit 0 runs the gratuitous ARP timer, bit 1 the BMC's ARP replies.
// kDelayedApplyFailed when the timer could not be started or stopped (nothing changed).
uint32_t ARPSetBMCARPControl(uint8_t devId, uint8_t bits);
void ARPGratuitousEventHandler(uint32_t bit, struct GPEventEntry* entry, uint32_t mode);
// kDelayedApplyFailed when the timer could not be changed or, with gratuitous ARP on, started again.
uint32_t ARPSetGratuitousInterval(uint8_t devId, uint32_t milliseconds);
void NetTimerFunc(uintptr_t eventBit);
