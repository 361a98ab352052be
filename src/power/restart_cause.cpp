// The System Restart Cause: the stored byte with its flag bits, and, for the host's own records, the history
// file and the numbered software message of the cause.
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "core/log.h"
#include "platform/log_service.h"
#include "platform/platform_services.h"
#include "platform/wall_clock.h"
#include "power/power_internal.h"

namespace {

constexpr uint8_t kStoredPowerActionFlag = 0x80;
constexpr uint8_t kStoredHardResetFlag = 0x40;
constexpr uint8_t kHighestLoggedCause = 14;

struct SoftwareMessage {
  uint16_t id;              // 0: none
  const char* failureLine;  // logged when the message cannot be sent
};
struct CauseMessages {
  SoftwareMessage up;
  SoftwareMessage down;
};
constexpr SoftwareMessage kNone{0, nullptr};

// Indexed by cause. Cause 1 while a power cycle runs counts as a restart, not as a power off.
constexpr std::array<CauseMessages, kHighestLoggedCause + 1> kCauseMessages{{
    {{166, "Generate SW_MSGID_SERVER_RESTARTED_FOR_UNKNOWN_REASON fail!!"},
     {178, "Generate SW_MSGID_SERVER_POWER_OFF_FOR_UNKNOWN_REASON fail!!"}},
    {{167, "Generate SW_MSGID_SERVER_RESTARTED_BY_CHASIS_CTRL_CMD fail!!"},
     {179, "Generate SW_MSGID_SERVER_POWER_OFF_BY_CHASIS_CTRL_CMD fail!!"}},
    {{168, "Generate SW_MSGID_SERVER_RESET_VIA_PUSHBUTTON fail!!"}, kNone},
    {{169, "Generate SW_MSGID_SERVER_POWER_UP_VIA_POWER_BUTTON fail!!"},
     {180, "Generate SW_MSGID_SERVER_POWER_OFF_VIA_PUSHBUTTON fail!!"}},
    {{170, "Generate SW_MSGID_SERVER_RESTARTED_WHEN_WDT_EXPIRED fail!!"},
     {181, "Generate SW_MSGID_SERVER_POWER_OFF_WHEN_WDT_EXPIRED fail!!"}},
    {{171, "Generate SW_MSGID_SERVER_RESTARTED_FOR_OEM_REASON fail!!"}, kNone},
    {{172, "Generate SW_MSGID_SERVER_ON_BY_ALWAYS_RESTORE_POLICY fail!!"},
     {182, "Generate SW_MSGID_SERVER_POWER_OFF_BY_ALWAYS_RESTORE_POLICY fail!!"}},
    {{173, "Generate SW_MSGID_SERVER_ON_BY_RESTORE_PREVIOUS_POLICY fail!!"},
     {183, "Generate SW_MSGID_SERVER_POWER_OFF_BY_RESTORE_PREVIOUS_POLICY fail!!"}},
    {{174, "Generate SW_MSGID_SERVER_RESET_VIA_PEF fail!!"},
     {184, "Generate SW_MSGID_SERVER_POWER_OFF_VIA_PEF fail!!"}},
    {{175, "Generate SW_MSGID_SERVER_POWER_CYCLE_VIA_PEF fail!!"}, kNone},
    {{176, "Generate SW_MSGID_SERVER_SOFT_RESET fail!!"}, kNone},
    {{177, "Generate SW_MSGID_SERVER_POWER_UP_VIA_RTC fail!!"},
     {185, "Generate SW_MSGID_SERVER_POWER_OFF_VIA_RTC fail!!"}},
    {kNone, kNone},
    {kNone, kNone},
    {kNone, kNone},
}};

// One line per cause: both numbers in lower-case hexadecimal, at most 19 characters with the newline.
constexpr size_t kHistoryLineBytes = 20;

bool AppendHistoryLine(uint8_t stored, char (&line)[kHistoryLineBytes]) {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) now.tv_sec = 0;
  std::snprintf(line, sizeof line, "%x %x\n", static_cast<unsigned>(static_cast<uint32_t>(now.tv_sec)), stored);
  FILE* file = std::fopen(kRestartCauseFilePath, "a");
  if (file == nullptr) {
    rz_log(kPwrLogAction, "\n SetRestartReason::restart cause file could not create\n");
    return false;
  }
  std::fputs(line, file);
  std::fclose(file);
  return true;
}

bool HostCountsAsUp(uint8_t mask, uint8_t power) {
  if (G_u8PowerOff.load() == 1) return false;
  if ((mask & kRestartMaskHostState) != 0) return (mask & kRestartMaskHostUp) != 0;
  return power != kHostPowerOff;
}

SoftwareMessage MessageFor(uint8_t cause, bool up) {
  const CauseMessages& row = kCauseMessages[cause];
  if (up) return row.up;
  if (cause == kRestartCauseChassisControl && G_u8PowerCycle.load() == 1) return row.up;
  return row.down;
}

void SendCauseMessage(uint8_t cause, bool up) {
  const SoftwareMessage message = MessageFor(cause, up);
  if (message.id == 0) {
    if (up) {
      LOG_TRACE(kLogSyslog, kLogError, "No defined sw event for restart cause 0x%x!\n", cause);
    } else {
      LOG_TRACE(kLogSyslog, kLogError, "No defined sw event for power down cause 0x%x!\n", cause);
    }
    return;
  }
  if (sw_msg_dispatcher(message.id, nullptr, 0) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "%s\n", message.failureLine);
  }
}

}  // namespace

std::atomic<uint8_t> G_u8SystemRestartCause{0};

void SetRestartReason(uint8_t cause, uint8_t mask) {
  rz_log(kPwrLogAction, "\n SetRestartReason::reason=[%x], mask=[%x]\n", cause, mask);
  const uint8_t flagged = (mask & kRestartMaskPowerAction) != 0 ? static_cast<uint8_t>(cause | kStoredPowerActionFlag)
                                                                : static_cast<uint8_t>(cause & ~kStoredPowerActionFlag);
  if ((mask & kRestartMaskHardReset) != 0) {
    G_u8SystemRestartCause.store(static_cast<uint8_t>(flagged | kStoredHardResetFlag));
    return;
  }
  const auto value = static_cast<uint8_t>(flagged & ~kStoredHardResetFlag);
  G_u8SystemRestartCause.store(value);
  if (value > kHighestLoggedCause) return;

  char line[kHistoryLineBytes] = {};
  if (!AppendHistoryLine(value, line)) return;
  const uint8_t power = GetSystemPowerStatus();
  rz_log(kPwrLogAction, "\n SetRestartReason::buf=[%s], current power %d\n", line, power);
  SendCauseMessage(value, HostCountsAsUp(mask, power));
}

uint8_t GetRestartReason(void) { return G_u8SystemRestartCause.load(); }
