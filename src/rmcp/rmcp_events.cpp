// The RMCP transport's start and its framework events: the network commit that rebinds every service, the
// notifier thread that runs the host's network callback after a change, and the management port's
// temporary password, which lives in memory only.
#include <openssl/crypto.h>
#include <pthread.h>

#include <cstring>
#include <mutex>

#include "core/platform_family.h"
#include "core/yvo_glue.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "platform/platform_services.h"
#include "rmcp/rmcp_internal.h"

namespace {

constexpr const char* kNetChangeActive = "event_netchange_active";
constexpr const char* kNetModeCommit = "event_porlux_netmode_commit";
constexpr const char* kCmmPasswordEvent = "cme_set_temp_passwd_event";
constexpr uint32_t kCmmLogCategory = 0x40;
constexpr uint32_t kReadyStage = 5;
constexpr uint32_t kNotifierPassTicks = 5 * kLxTicksPerSecond;
constexpr int32_t kCountdownIdle = -1;
constexpr uint8_t kChannelsAlwaysReported = 10;

uint16_t G_u16NetModeEventID[2] = {kYVONoEventIndex, kYVONoEventIndex};
uint16_t G_u16CmmPwdEventID = kYVONoEventIndex;

std::mutex S_netCommitMutex;
// Guards the countdown and the callback between the commit handler and the notifier thread.
std::mutex g_Glb_bsc_mutex;
int32_t S_i32CallbackCountdown = kCountdownIdle;
LXNCallBackFunction S_pfnNetworkCallback = nullptr;
bool S_bNotifierStarted = false;

// The temporary password and whether the framework has sent one; a receive thread reads it during setup.
std::mutex S_cmmPasswordMutex;
uint8_t G_au8CmmPWD[kCmmPasswordBytes] = {};
bool S_bCmmPasswordReceived = false;

void* NotifierThread(void*) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(g_Glb_bsc_mutex);
      if (S_i32CallbackCountdown >= 0) {
        if (S_i32CallbackCountdown == 0 && S_pfnNetworkCallback != nullptr) S_pfnNetworkCallback();
        --S_i32CallbackCountdown;
      }
    }
    _lx_ThreadSleep(kNotifierPassTicks);
  }
  return nullptr;
}

bool StartNotifier() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, NotifierThread, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

void ResetEveryService() {
  for (uint8_t id = 0; id < kRMCPMaxChannels; ++id) {
    if (RMCPServiceOf(id) == nullptr) continue;
    if (RMCPResetService(id, 0) == kRMCPOk) continue;
    if (id < kChannelsAlwaysReported || PlatformFamilyIs(PlatformFamily::kKelvane)) {
      RMCP_TRACE(kRMCPLogSource, "%s, RMCP service of channel %d reset failed!\n", "EventPorluxNetCommit", id);
    }
  }
}

}  // namespace

uint8_t RMCPInit(void) {
  for (std::atomic<RMCPService*>& entry : S_aRMCPServiceTable) entry.store(nullptr);
  if (!S_bNotifierStarted) S_bNotifierStarted = StartNotifier();
  return kInitRowOk;
}

void LXNRegisterLXNCallBackFunction(LXNCallBackFunction function) {
  const std::lock_guard<std::mutex> lock(g_Glb_bsc_mutex);
  S_pfnNetworkCallback = function;
}

uint8_t LANNet_YVOInit(void) {
  RegisterYVOEventHandler(kNetChangeActive, EventPorluxNetCommit, &G_u16NetModeEventID[0]);
  RegisterYVOEventHandler(kNetModeCommit, EventPorluxNetCommit, &G_u16NetModeEventID[1]);
  const char* const names[] = {kNetChangeActive, kNetModeCommit};
  yvo_event_callback_register(2, names, YVOEventHandler);
  procsync_set_value("bmc_app", kReadyStage);
  rz_log(kCmmLogCategory, "[CMM]: Register event handler for YVO_CME_SET_TEMP_PASSWD_EVENT\n");
  {
    const std::lock_guard<std::mutex> lock(S_cmmPasswordMutex);
    OPENSSL_cleanse(G_au8CmmPWD, sizeof G_au8CmmPWD);
    S_bCmmPasswordReceived = false;
  }
  const int32_t result = RegisterYVOEventHandler(kCmmPasswordEvent, CmmSetTempPassword, &G_u16CmmPwdEventID);
  rz_log(kCmmLogCategory, "[CMM]: RegisterYVOEventHandler(), u8Result=%d, G_u16CmmPwdEventID=%d\n", result,
         G_u16CmmPwdEventID);
  return kInitRowOk;
}

void EventPorluxNetCommit(uint16_t eventIndex, uint32_t /*argument*/, uint16_t /*value*/, void* /*data*/) {
  const bool changeActive = eventIndex == G_u16NetModeEventID[0];
  if (!changeActive && eventIndex != G_u16NetModeEventID[1]) return;
  const std::lock_guard<std::mutex> lock(S_netCommitMutex);
  if (LANChannelUpdateAbsIfs() != 0) {
    RMCP_TRACE(kRMCPLogSource, "update LANAbsIfs failed\n");
    return;
  }
  if (changeActive) {
    LANEventNetChangeCfg();
    const std::lock_guard<std::mutex> countdown(g_Glb_bsc_mutex);
    S_i32CallbackCountdown = 1;
  }
  ResetEveryService();
}

void CmmSetTempPassword(uint16_t eventIndex, uint32_t /*argument*/, uint16_t /*value*/, void* data) {
  rz_log(kCmmLogCategory, "[CMM]: CmmSetTempPassword(), u16Event=%d, IDG_u16CmmPwdEventID=%d\n", eventIndex,
         G_u16CmmPwdEventID);
  if (data == nullptr || eventIndex != G_u16CmmPwdEventID) return;
  const std::lock_guard<std::mutex> lock(S_cmmPasswordMutex);
  std::memcpy(G_au8CmmPWD, data, kCmmPasswordBytes);
  S_bCmmPasswordReceived = true;
}

bool RMCPGetCmmTempPassword(uint8_t out[kCmmPasswordBytes]) {
  const std::lock_guard<std::mutex> lock(S_cmmPasswordMutex);
  if (!S_bCmmPasswordReceived) {
    std::memset(out, 0, kCmmPasswordBytes);
    return false;
  }
  std::memcpy(out, G_au8CmmPWD, kCmmPasswordBytes);
  return true;
}
