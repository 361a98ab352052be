// The SEL's clock: Get and Set SEL Time, the date/time message sent to the rest of the firmware after a set,
// and the SEL time record a host may keep across restarts.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/log.h"
#include "core/platform_family.h"
#include "core/system_time.h"
#include "core/utils.h"
#include "ipmistack/storage.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "platform/platform_hal.h"
#include "platform/platform_services.h"
#include "platform/wall_clock.h"
#include "sel/sel_internal.h"

namespace {

constexpr uint32_t kTimeBytes = 4;
constexpr uint16_t kSELTimeRecordBytes = 4;
constexpr uint32_t kAfterSetSettleTicks = 10;  // 100 ms
constexpr uint32_t kLogCategorySEL = 0x2000;
constexpr int kFrameworkEventType = 4;
constexpr uint32_t kNtpOpModeAutomatic = 2;
constexpr const char* kKeyNtpOpMode = "tm_ntp_int_opmode";
constexpr const char* kEventHwClockUpdate = "pm_event_hwclock_update";
constexpr const char* kLocalIPCUser = "IPMIVKCS";

// The date/time message: a zero byte, then three NUL-terminated 64-byte texts.
constexpr uint32_t kSWEDateTime = 79;
constexpr uint32_t kDateTimeTextBytes = 64;
constexpr uint32_t kDateTimeUserOffset = 1;
constexpr uint32_t kDateTimeDateOffset = kDateTimeUserOffset + kDateTimeTextBytes;
constexpr uint32_t kDateTimeTimeOffset = kDateTimeDateOffset + kDateTimeTextBytes;
constexpr uint32_t kDateTimeMessageBytes = kDateTimeTimeOffset + kDateTimeTextBytes;
static_assert(kDateTimeMessageBytes == 193, "the date/time message is 193 bytes");

uint8_t S_u8SELTimePSID = kPSInvalidId;

bool LocalNow(tm* local) {
  timespec now{};
  if (platform_wall_clock_get(&now) != 0) return false;
  const time_t seconds = now.tv_sec;
  return localtime_r(&seconds, local) != nullptr;
}

}  // namespace

uint8_t generate_swe_datetime(const IPMIMsg* request) {
  tm local{};
  if (!LocalNow(&local)) return kSWEFailed;
  uint8_t message[kDateTimeMessageBytes] = {};
  char identity[kChannelUserIdBytes] = {};
  if (GetChannelUserID(request->SrcChn, identity) != kChannelUserIdOk) return kSWEFailed;
  identity[kChannelUserIdBytes - 1] = '\0';
  // The local IPC channel is the firmware itself, which needs no news of its own change.
  if (std::strcmp(identity, kLocalIPCUser) == 0) return kSWESent;
  char* text = reinterpret_cast<char*>(message);
  std::snprintf(text + kDateTimeUserOffset, kDateTimeTextBytes, "%.63s", identity);
  std::snprintf(text + kDateTimeDateOffset, kDateTimeTextBytes, "%.2d/%.2d/%.2d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(text + kDateTimeTimeOffset, kDateTimeTextBytes, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min,
                local.tm_sec);
  return static_cast<uint8_t>(sw_msg_dispatcher(kSWEDateTime, message, kDateTimeMessageBytes));
}

uint8_t GetSELTimeImp(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  uint32_t seconds = 0;
  if (SysTimerGetTime(&seconds) != kSysTimeOk) seconds = 0;
  ByteWriter(respData, kTimeBytes).U32Le(seconds);
  *respLen = kTimeBytes;
  return kCcOk;
}

uint8_t CmdGetSELTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  return GetSELTimeImp(request, respLen, respData);
}

uint8_t CmdSetSELTime(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  (void)respData;
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint32_t seconds = in.U32Le();
  if (!in.Ok()) return kCcReqDataLenInvalid;
  if (PlatformFamilyIs(PlatformFamily::kKelvane)) {
    if (hal_is_iana(kHalPlatformIdentitySelector) == 0) return kCcInvalidCommand;
    uint32_t opMode = 0;
    yvo_config_get_int(kKeyNtpOpMode, &opMode);
    if (opMode == kNtpOpModeAutomatic) return kCcOk;
  }
  if (SELFlag(kSELFlagEraseInProgress)) return kCcSELEraseInProgress;
  if (SELFlag(kSELFlagUnavailable)) return kCcUnspecified;
  if (SysTimerSet(seconds) == kSysTimeFailed) return kCcInvalidDataField;
  _lx_ThreadSleep(kAfterSetSettleTicks);
  const int raised = yvo_event_type_occurred(kFrameworkEventType, kEventHwClockUpdate, 0, nullptr);
  if (raised == 0) rz_log(kLogCategorySEL, "Failed (%d) to set YVO event %s!\n", raised, kEventHwClockUpdate);
  if (generate_swe_datetime(request) != kSWESent) {
    LogTrace(kLogBoth, kLogError, __FILE__, "SetSELTimeImp", static_cast<int16_t>(__LINE__),
             LogFormat("Generate SWE_79_SW_MSGID_DATE_TIME_CONFIGURED fail!!\n"));
  }
  return kCcOk;
}

uint8_t RegisterSELTimePSID(void) {
  S_u8SELTimePSID = RegisterPSTableIndex(kSELTimeRecordBytes);
  return S_u8SELTimePSID;
}

uint32_t SavePSSELTime(void) {
  uint32_t seconds = 0;
  SysTimerGetTime(&seconds);
  return PSMgrUpdate(S_u8SELTimePSID, &seconds, 0);
}

uint32_t LoadPSSELTime(void) {
  uint32_t seconds = 0;
  const PSResult loaded = PSMgrLoad(S_u8SELTimePSID, &seconds);
  if (loaded != kPSOk) return loaded;
  return SysTimerSet(seconds);
}
