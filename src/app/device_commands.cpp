// Get Device ID, Get Self Test Results and Get Device GUID. The identity block is the host's, corrected by
// what the SDR initialization agent learnt of this controller; the self-test result and the GUID are the
// common services'.
#include "app/device_commands.h"

#include <algorithm>

#include "channel/channel_services.h"
#include "channel/framework.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "sdr/sdr.h"

namespace {

// Offsets in the identity block.
constexpr size_t kFirmwareRevision1 = 2;
constexpr size_t kAdditionalDeviceSupport = 5;
constexpr uint8_t kDeviceUnavailable = 0x80;  // firmware, SDR update or self-initialization in progress
// The block ends in the 4-byte auxiliary firmware revision, left out when it is all zero.
constexpr uint8_t kDeviceIdWithoutAuxBytes = 11;
constexpr uint8_t kSelfTestResultBytes = 2;

bool AuxRevisionIsZero(const uint8_t* identity) {
  return std::all_of(identity + kDeviceIdWithoutAuxBytes, identity + kDeviceIdBytes, [](uint8_t b) { return b == 0; });
}

}  // namespace

uint8_t CmdGetDeviceID(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  uint8_t identity[kDeviceIdBytes] = {};
  if (RawMgtCtlrGetDevID(identity) != 0) return kCcUnspecified;
  // The controller's own locator record says what it supports better than the host's fixed block.
  if (G_u8DeviceAvailable.load() != 0) identity[kAdditionalDeviceSupport] = G_sSDRCtrlInfo.u8DeviceSupport.load();
  if (G_sSDRCtrlInfo.u8Status.load() == kInitAgentRunning) identity[kFirmwareRevision1] |= kDeviceUnavailable;

  const uint8_t length = AuxRevisionIsZero(identity) ? kDeviceIdWithoutAuxBytes : kDeviceIdBytes;
  std::copy_n(identity, length, respData);
  *respLen = length;
  return kCcOk;
}

// Only the standard result is reported; the extended masks stay with the common services.
uint8_t CmdGetSelfTestResults(IPMIMsg* /*request*/, uint8_t* respLen, uint8_t* respData) {
  uint8_t code = 0;
  uint8_t detail = 0;
  GetStdSelfTestError(&code, &detail);
  ByteWriter(respData, kSelfTestResultBytes).U8(code).U8(detail);
  *respLen = kSelfTestResultBytes;
  return kCcOk;
}

uint8_t CmdGetDeviceGUID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  GetChannelSysGUID(ChannelHandleToChannelID(request->SrcChn), respData);
  *respLen = kSysGUIDBytes;
  return kCcOk;
}
