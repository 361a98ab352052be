// Get Device ID, Get Self Test Results and Get Device GUID. The identity block is the host's; the self-test
// result and the GUID are the common services'.
#include "app/device_commands.h"

#include <algorithm>

#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/channel_services.h"
#include "core/services.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "platform/platform_hal.h"

namespace {

// The identity block ends in the 4-byte auxiliary firmware revision, left out when it is all zero.
constexpr uint8_t kDeviceIdWithoutAuxBytes = 11;
constexpr uint8_t kSelfTestResultBytes = 2;

bool AuxRevisionIsZero(const uint8_t* identity) {
  return std::all_of(identity + kDeviceIdWithoutAuxBytes, identity + kDeviceIdBytes, [](uint8_t b) { return b == 0; });
}

}  // namespace

// The SDR initialization agent, when built, corrects the device-support byte and flags its own run in the
// firmware revision; until then the host's block is answered as it stands.
uint8_t CmdGetDeviceID(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  uint8_t identity[kDeviceIdBytes] = {};
  if (RawMgtCtlrGetDevID(identity) != 0) return kCcUnspecified;
  const uint8_t length = AuxRevisionIsZero(identity) ? kDeviceIdWithoutAuxBytes : kDeviceIdBytes;
  std::copy_n(identity, length, respData);
  *respLen = length;
  return kCcOk;
}

uint8_t CmdGetSelfTestResults(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  uint8_t code = 0;
  uint8_t detail = 0;
  GetStdSelfTestError(&code, &detail);
  ByteWriter(respData, kSelfTestResultBytes).U8(code).U8(detail);
  *respLen = kSelfTestResultBytes;
  return kCcOk;
}

uint8_t CmdGetDeviceGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  uint8_t guid[kSysGUIDBytes] = {};
  if (hal_is_iana(kHalPlatformIdentitySelector) != 0) {
    WylGetSysGUID(ChannelHandleToChannelID(request->SrcChn), guid);
  } else {
    GetSysGUID(guid);
  }
  std::copy_n(guid, kSysGUIDBytes, respData);
  *respLen = kSysGUIDBytes;
  return kCcOk;
}
