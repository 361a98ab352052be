// Reset to default by module: the commands queue the modules asked for and raise a low-speed event; its
// worker resets each queued module once, so that two requests before it runs both take effect.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/byte_io.h"
#include "core/deferred.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "network/lan_ip_config.h"
#include "oem/oem_commands.h"
#include "os/guards.h"
#include "pef/lan_alert.h"
#include "pef/pef.h"
#include "platform/host_lan_channel.h"
#include "platform/platform_services.h"
#include "power/power_limit.h"
#include "serial/serial_config.h"
#include "sol/sol.h"
#include "user/user_info.h"

uint8_t G_u8ResetToDefaultModuleID = 0;
uint8_t G_u8ResetToDefaultModule2ID = 0;
uint32_t G_u32KoltResetToDefaultEventID = 0;

namespace {

constexpr uint32_t kLowSpeedGroup = 1;
constexpr uint8_t kPlatformOptionMask = 0x01;
constexpr mode_t kLockFileMode = 0700;
constexpr uint8_t kKoltQuery = 0x00;
constexpr uint8_t kKoltResetAll = 0xAA;
constexpr uint8_t kKoltIdle = 0x01;
constexpr uint8_t kKoltBusy = 0x00;

// Bit n: module n queued; kAllBit: the reset of all modules, which also takes the power limit.
constexpr uint32_t ModuleBit(uint8_t module) { return 1u << module; }
constexpr uint32_t kAllBit = 1u << 8;
constexpr uint32_t kKnownModules = ModuleBit(kResetModulePlatform) | ModuleBit(kResetModuleLAN) |
                                   ModuleBit(kResetModuleUsers) | ModuleBit(kResetModuleSerial) |
                                   ModuleBit(kResetModuleSOL) | ModuleBit(kResetModulePEF) |
                                   ModuleBit(kResetModuleFirewall);

std::atomic<uint32_t> S_pendingModules{0};
std::atomic<uint8_t> S_platformOption{0};
std::mutex S_eventLock;
bool S_eventRegistered = false;

uint32_t PendingBitsOf(uint8_t module) {
  if (module == kResetModuleAll) return kKnownModules | kAllBit;
  return module < 8 ? ModuleBit(module) & kKnownModules : 0;
}

void ResetEventCallback(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) { ResetToDefaultImp(); }

void ResetLAN() {
  LANChannelResetToDefault();
  ResetLANIPCfgToDefault();
}
// The table alone would take the defaults until the next start, which loads the old access bytes again: the
// defaults are written behind it.
void ResetUsers() {
  if (UserInfoResetToDefault() != kUserInfoOk) return;
  const SemaphoreGuard lock(G_sUserTable.semaphore, kLxWaitForever);
  if (!lock) return;
  for (uint8_t i = 0; i < G_sUserTable.userCount; ++i) UserInfoUpdateUserConfig(i, &G_sUserTable.records[i]);
}
void ResetSerial() { ResetSerChannelToDefault(); }
void ResetSOL() { ResetSOLToDefault(); }
void ResetPEF() {
  ResetPEFSettingToDefault();
  PEFLANCfgFormatConverter();
}
void ResetFirewall() { ResetFirewallSettingToDefault(); }
void ResetPlatform() { OEMConfigResetToDefault(S_platformOption.load() & kPlatformOptionMask); }

struct ModuleReset {
  uint32_t bits;
  void (*reset)();
};
// In the order the worker runs them; results are not looked at.
constexpr ModuleReset kModuleResets[] = {
    {ModuleBit(kResetModuleLAN), ResetLAN},
    {ModuleBit(kResetModuleUsers), ResetUsers},
    {ModuleBit(kResetModuleSerial), ResetSerial},
    {ModuleBit(kResetModuleSOL), ResetSOL},
    {ModuleBit(kResetModulePEF), ResetPEF},
    {ModuleBit(kResetModuleFirewall), ResetFirewall},
    {kAllBit, ResetSPMRToDefault},
    {ModuleBit(kResetModulePlatform), ResetPlatform},
};

}  // namespace

uint32_t SetKoltResetToDefaultEventFlag() {
  const std::lock_guard guard(S_eventLock);
  if (!S_eventRegistered) {
    static constexpr GPEventEntry kEntry{kGPEventPersistent, ResetEventCallback};
    const int32_t bit = RegisterGPEvent(&kEntry, kLowSpeedGroup);
    if (bit == kGPEventRegisterFailed) return kOEMFailed;
    G_u32KoltResetToDefaultEventID = static_cast<uint32_t>(bit);
    S_eventRegistered = true;
  }
  return SetGPTaskEvent(G_u32KoltResetToDefaultEventID, kLowSpeedGroup) == kGPEventSet ? kOEMOk : kOEMFailed;
}

uint32_t QueueResetToDefault(uint8_t module, uint8_t option) {
  G_u8ResetToDefaultModuleID = module;
  G_u8ResetToDefaultModule2ID = option;
  if (module == kResetModulePlatform || module == kResetModuleAll) S_platformOption.store(option);
  S_pendingModules.fetch_or(PendingBitsOf(module));
  return SetKoltResetToDefaultEventFlag();
}

void ResetToDefaultImp() {
  const uint32_t pending = S_pendingModules.exchange(0);
  for (const ModuleReset& row : kModuleResets) {
    if ((pending & row.bits) != 0) row.reset();
  }
}

bool CmdResetToDefaultVEK(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                          uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t modules = in.U8();
  const uint8_t moreModules = in.U8();
  const uint16_t reserved = in.U16Le();
  if (!in.Ok()) {
    *code = kCcReqDataLenInvalid;
    return false;
  }
  if (reserved != 0) {
    *code = kCcInvalidDataField;
    return false;
  }
  if (QueueResetToDefault(modules, moreModules) != kOEMOk) {
    *code = kCcBusy;
    return false;
  }
  respData[0] = kCcOk;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

bool CmdKoltResetToDefault(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData,
                           uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t byte = in.U8();
  const uint8_t operation = in.Ok() ? byte : kKoltQuery;
  const bool locked = access(kResetToDefaultLockFile, F_OK) == 0;
  if (operation == kKoltQuery) {
    respData[0] = locked ? kKoltBusy : kKoltIdle;
  } else if (operation == kKoltResetAll) {
    if (locked) {
      *code = kCcBusy;
      return false;
    }
    const int fd = open(kResetToDefaultLockFile, O_CREAT | O_WRONLY | O_CLOEXEC, kLockFileMode);
    if (fd >= 0) close(fd);
    if (QueueResetToDefault(kResetModuleAll, 0) != kOEMOk) {
      if (unlink(kResetToDefaultLockFile) != 0) {
        std::printf("%s:%d  err:%s\n", "CmdKoltResetToDefault", __LINE__, std::strerror(errno));
      }
      *code = kCcBusy;
      return false;
    }
    respData[0] = kCcOk;
  } else {
    *code = kCcInvalidDataField;
    return false;
  }
  *respLen = 1;
  *code = kCcOk;
  return true;
}
