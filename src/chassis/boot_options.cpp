// System boot options: the eight standard parameters kept in memory for the host's BIOS, Set and Get System
// Boot Options, and the 60-second withdrawal of a boot-flags setting that no chassis control followed.
#include <array>
#include <atomic>
#include <cstring>

#include "chassis/boot_options_internal.h"
#include "chassis/chassis_internal.h"
#include "core/log.h"

BootOptionStore G_sBootOption;

namespace {

constexpr uint8_t kValidBit = 0x80;
constexpr uint8_t kWithdrawalOff = 0x08;  // clearing bit 3: the 60-second withdrawal does not run
constexpr uint8_t kValidBitClearingAtStart = 0x08;

void LogTimerFailure(LxStatus status) {
  if (status != kLxSuccess) LOG_TRACE(kLogSyslog, kLogError, kTimerFailureText);
}

}  // namespace

void BootOptionsClear() {
  G_sBootOption.setInProgress.store(kBootSetComplete);
  G_sBootOption.servicePartitionSelector = 0;
  G_sBootOption.servicePartitionScan = 0;
  G_sBootOption.validBitClearing.store(kValidBitClearingAtStart);
  G_sBootOption.ackMask = 0;
  G_sBootOption.ackData = 0;
  G_sBootOption.bootFlags1.store(0);
  G_sBootOption.bootFlags2to5.fill(0);
  G_sBootOption.initiatorInfo.fill(0);
  for (auto& block : G_sBootOption.mailbox) block.fill(0);
  for (std::atomic<uint8_t>& flag : G_sBootOption.invalid) flag.store(0);
}

void BootOptionsClearValidBit() { G_sBootOption.bootFlags1.fetch_and(static_cast<uint8_t>(~kValidBit)); }

uint8_t BootOptionsValidBitClearing() { return G_sBootOption.validBitClearing.load(); }

void BootOptionsEndSetInProgress() {
  uint8_t inProgress = kBootSetInProgress;
  G_sBootOption.setInProgress.compare_exchange_strong(inProgress, kBootSetComplete);
}

void ClearValidBitTimerFunc(uintptr_t /*input*/) {
  if ((G_sBootOption.validBitClearing.load() & kWithdrawalOff) == 0) BootOptionsClearValidBit();
}

void BootOptionsRestartWithdrawal() {
  LogTimerFailure(_lx_TimerDeactivate(&G_BootOptionTimer));
  LogTimerFailure(_lx_TimerChange(&G_BootOptionTimer, kBootOptionTimerTicks, 0));
  LogTimerFailure(_lx_TimerActivate(&G_BootOptionTimer));
}
