// The objects, status, memory, error reports and board-support hooks that start-up keeps for the modules.
#include "core/system_objects.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "ipmistack/entry.h"
#include "ipmistack/hal.h"
#include "platform/host_application.h"
#include "platform/log_service.h"

LxEventFlags G_IPMIMessageEvent;
SlotQueue G_sIPMIMessageQueue;
SlotQueue G_sRespMessageQueue;
// The platform's I2C path fills these and the deferred-call task drains them; start-up creates them.
LxQueue G_PI2CCh0MsgQ;
LxBlockPool G_PI2CCh0DataBlock;

std::atomic<uint8_t> G_u8SysInitStatus{kSysInitRunning};

namespace {

constexpr uint32_t kReportV2Bytes = 1024;
constexpr uint32_t kReportV2Category = 0xC000;

}  // namespace

uint8_t SystemInitIsComplete() { return G_u8SysInitStatus; }

void* MemAlloc(uint8_t /*memoryId*/, uint32_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void SystemInitErrorReport(int32_t file, int32_t line, int32_t position, int32_t kind) {
  LOG_TRACE(kLogSyslog, kLogInfo, "Sys Init Error report: file %d, func %d, pos %d, err %d \n", file, line, position,
            kind);
}

void SystemInitErrorReport_v2(const char* format, ...) {
  char text[kReportV2Bytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  rz_warn(kReportV2Category, "%s", text);
}

void BoardSupportPackageInit() {}
void HardwareInit() {}
void OperatingModeInit() {}
void SoftwareInit() {}
void ManualReset() {}
void JumpToBootBlock() {}
uint32_t RamCheck() { return 0; }
uint32_t EXRamCheck(uint32_t /*a*/, uint32_t /*b*/) { return 0; }

void ipmiMgtCtlrGetFWInfo(const void** info, uint8_t* length) {
  if (info != nullptr) *info = G_psFWInfo;
  if (length != nullptr) *length = sizeof G_psFWInfo;
}

// Without a table of contents or a device ID block the answer stays all zeros.
void ipmiMgtCtlrGetDevID(uint8_t out[15]) {
  if (out == nullptr) return;
  std::memset(out, 0, kDeviceIdBytes);
  RawMgtCtlrGetDevID(out);
}
