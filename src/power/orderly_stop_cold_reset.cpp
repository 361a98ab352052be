// Cold Reset: refused while a reset to defaults runs elsewhere; otherwise the host is told, the reset is
// logged under the requester's name and the stop begins on a timer, so that the answer leaves first.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "channel/framework.h"
#include "core/log.h"
#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "platform/platform_services.h"
#include "power/orderly_stop.h"

namespace {

constexpr const char* kResetToDefaultLock = "/var/lock/r2default.lock";
constexpr uint32_t kSwMsgMcResetByUser = 21;
constexpr size_t kRequesterNameChars = 63;
constexpr const char* kUnknownRequester = "USERID";
constexpr const char* kVirtualKcsIdentity = "IPMIVKCS";
constexpr const char* kVirtualKcsRequester = "vhvnzqb";
constexpr uint32_t kColdResetTimerTicks = 1000;  // the stop begins 10 s later at the latest

LxTimer S_ColdResetTimer;

}  // namespace

// The name the reset is logged under, as a zero-filled parameter block.
void ColdResetRequesterBlock(uint8_t handle, uint8_t (&block)[kSwMsg21Bytes]) {
  char identity[kChannelUserIdBytes] = {};
  const char* name = identity;
  if (GetChannelUserID(handle, identity) != kChannelUserIdOk) {
    LOG_TRACE(kLogSyslog, kLogError, "Can't get UserID for generate SWE_21_MC_RESET_BY_USER !!\n");
    name = kUnknownRequester;
  } else if (std::strncmp(identity, kVirtualKcsIdentity, sizeof identity) == 0) {
    name = kVirtualKcsRequester;
  }
  std::memset(block, 0, sizeof block);
  std::memcpy(block, name, strnlen(name, kRequesterNameChars));
}

uint8_t CmdColdReset(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  if (access(kResetToDefaultLock, F_OK) == 0) return kCcBusy;

  if (const ColdResetHookFn hook = GetColdResetHook()) hook(request->SrcChn);

  uint8_t block[kSwMsg21Bytes];
  ColdResetRequesterBlock(request->SrcChn, block);
  if (sw_msg_dispatcher(kSwMsgMcResetByUser, block, sizeof block) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "Generate SWE_21_MC_RESET_BY_USER is failed !!\n");
    SystemPrepareStop(kSysStopResetBMC, 0);
  }

  // A second request finds the timer in place and relies on it.
  _lx_TimerCreate(&S_ColdResetTimer, "ColdResetTimer", ColdResetTimerFunc, 0, kColdResetTimerTicks,
                  kColdResetTimerTicks, 1);
  return kCcOk;
}
