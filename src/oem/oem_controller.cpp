// OEM sub-commands of the controller itself: firmware information and ID, system GUID, slave address, the
// delayed graceful restart and the two mode reports.
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>

#include "core/byte_io.h"
#include "core/services.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/os.h"
#include "oem/node_manager.h"
#include "oem/oem_commands.h"
#include "os/layer.h"

extern char** environ;

namespace {

constexpr uint8_t kFirmwareId = 0x02;
constexpr uint8_t kSlaveAddressOddBit = 0x01;
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint16_t kTimerStartAtOnce = 1;

struct FWInfoItem {
  uint8_t offset;
  uint8_t length;
};
constexpr std::array<FWInfoItem, 10> kFWInfoItems = {{
    {0, 2},
    {2, 9},
    {11, 4},
    {15, 10},
    {25, 2},
    {27, 7},
    {34, 4},
    {38, 12},
    {50, 8},
    {58, 2},
}};

constexpr const char* kRestartTool = "/bin/restart";
constexpr const char* kRebootArguments[] = {kRestartTool, "-valid=1", "-src=0x40", "-2=0x25", "-r", nullptr};

LxTimer S_SystemRebootTimer = nullptr;

void SystemRebootTimerExpiry(uintptr_t /*input*/) { SystemRebootImp(); }

bool Answer(uint8_t* respLen, uint8_t* code, uint8_t byte, uint8_t* respData) {
  respData[0] = byte;
  *respLen = 1;
  *code = kCcOk;
  return true;
}

}  // namespace

void SystemRebootImp() {
  // Started with its argument vector: no shell sees the arguments.
  pid_t child = 0;
  // Also started from the reboot timer's expiry, on the timer thread.
  if (LxSpawnOffTickProcessor([&child] {
        return posix_spawn(&child, kRestartTool, nullptr, nullptr, const_cast<char* const*>(kRebootArguments), environ);
      }) != 0) {
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

bool CmdGetFWInfo(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t index = in.U8();
  if (!in.Ok()) {
    *code = kCcReqDataLenInvalid;
    return false;
  }
  if (index >= kFWInfoItems.size()) {
    *code = kCcParameterOutOfRange;
    return false;
  }
  const uint8_t* info = nullptr;
  uint8_t size = 0;
  RawMgtCtlrGetFWInfo(&info, &size);
  const FWInfoItem item = kFWInfoItems[index];
  if (info == nullptr || item.offset + item.length > size) return false;
  ByteWriter out(respData, 1 + item.length);
  out.U8(index).Bytes({info + item.offset, item.length});
  *respLen = static_cast<uint8_t>(out.Size());
  *code = kCcOk;
  return true;
}

bool CmdGetFWID(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  return Answer(respLen, code, kFirmwareId, respData);
}

bool CmdSetSysGUID(IPMIMsg*, uint8_t, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  *code = SetSysGUID(data) == kCommonOk ? kCcOk : kCcUnspecified;
  return false;
}

bool CmdSetBMCSA(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t address = in.U8();
  if (!in.Ok()) {
    *code = kCcReqDataLenInvalid;
    return false;
  }
  if ((address & kSlaveAddressOddBit) != 0) {
    *code = kCcParameterOutOfRange;
    return false;
  }
  *code = SetBMCSA(address) == kCommonOk ? kCcOk : kCcUnspecified;
  return false;
}

bool CmdGetBMCSA(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  return Answer(respLen, code, GetControllerAddress(), respData);
}

bool CmdGracefulReset(IPMIMsg*, uint8_t dataLen, const uint8_t* data, uint8_t*, uint8_t*, uint8_t* code) {
  ByteReader in(data, dataLen);
  const uint8_t seconds = in.U8();
  if (!in.Ok()) {
    *code = kCcReqDataLenInvalid;
    return false;
  }
  if (seconds == 0) {
    SystemRebootImp();
    *code = kCcOk;
    return false;
  }
  // The timer is never deleted: a created one means a restart is already on its way.
  const LxStatus created = _lx_TimerCreate(&S_SystemRebootTimer, "SystemRebootTimer", SystemRebootTimerExpiry, 0,
                                           seconds * kTicksPerSecond, 0, kTimerStartAtOnce);
  *code = created == kLxSuccess ? kCcOk : kCcNotSupportedInPresentState;
  return false;
}

bool CmdGetDCMIMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  return Answer(respLen, code, static_cast<uint8_t>(G_u32DcmiInitMode), respData);
}

bool CmdGetNMPTMode(IPMIMsg*, uint8_t, const uint8_t*, uint8_t* respLen, uint8_t* respData, uint8_t* code) {
  return Answer(respLen, code, NMPTCheckEnable() != 0 ? 1 : 0, respData);
}
