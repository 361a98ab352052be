// Get DCMI Capabilities Info: what DCMI the controller offers, parameter by parameter. The same command
// number with the host-interface group carries the certificate fingerprint request.
#include <algorithm>

#include "core/byte_io.h"
#include "core/services.h"
#include "core/utils.h"
#include "dcmi/dcmi.h"
#include "power/power_limit.h"
#include "sel/sel.h"

namespace {

constexpr uint8_t kDcmiVersionMajor = 0x01;
constexpr uint8_t kDcmiVersionMinor = 0x05;
constexpr uint8_t kCapabilityRevision = 0x02;
constexpr uint8_t kNoChannel = 0xFF;
constexpr uint16_t kSelEntriesMask = 0x0FFF;
constexpr uint32_t kPeriodCodeLimit = 240;

// Access byte of parameter 1: in-band system interface always, serial when present, a second LAN channel.
constexpr uint8_t kAccessSystemInterface = 0x01;
constexpr uint8_t kAccessSerial = 0x02;
constexpr uint8_t kAccessSecondLan = 0x04;

enum CapabilityParameter : uint8_t {
  kSupportedCapabilities = 1,
  kMandatoryAttributes = 2,
  kOptionalAttributes = 3,
  kManageabilityAccess = 4,
  kEnhancedPowerStatistics = 5,
};

uint8_t NthChannel(const DcmiChannelNumInfo& info, uint8_t n) {
  return info.count > n && n < sizeof info.numbers ? info.numbers[n] : kNoChannel;
}

void WriteSupported(ByteWriter& out) {
  uint8_t access = kAccessSystemInterface;
  if (G_SerialChannelNumInfo.count >= 1) access |= kAccessSerial;
  if (G_LANChannelNumInfo.count > 1) access |= kAccessSecondLan;
  out.U8(0x00).U8(0x01).U8(access);
}

void WriteMandatory(ByteWriter& out) {
  const uint16_t capacity = G_sSELProperties.capacity.load();
  out.U16Le(std::min<uint16_t>(capacity, kSelEntriesMask)).U8(0x00).U8(0x00).U8(0x01);
}

void WriteEnhancedStatistics(ByteWriter& out) {
  uint8_t codes[kPeriodCodeLimit] = {};
  const uint32_t count = std::min(SPMRGetSupportAverageTime(codes, kPeriodCodeLimit), kPeriodCodeLimit);
  out.U8(static_cast<uint8_t>(count)).Bytes({codes, count});
}

}  // namespace

uint8_t CmdDcmiGetDcmiCapabilityInfo(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t group = in.U8();
  const uint8_t parameter = in.U8();
  if (group == kHostInterfaceGroupExtension) return CmdGetCertFingerprint(request, respLen, respData);
  if (G_u32DcmiInitMode == kDcmiModeOff) return kCcInvalidCommand;
  if (group != kDcmiGroupExtension) return kCcInvalidDataField;
  if (parameter < kSupportedCapabilities || parameter > kEnhancedPowerStatistics) return kCcInvalidDataField;

  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(kDcmiGroupExtension).U8(kDcmiVersionMajor).U8(kDcmiVersionMinor).U8(kCapabilityRevision);
  switch (parameter) {
    case kSupportedCapabilities:
      WriteSupported(out);
      break;
    case kMandatoryAttributes:
      WriteMandatory(out);
      break;
    case kOptionalAttributes:
      out.U8(GetControllerAddress()).U8(0x00);
      break;
    case kManageabilityAccess:
      out.U8(NthChannel(G_LANChannelNumInfo, 0)).U8(NthChannel(G_LANChannelNumInfo, 1));
      out.U8(NthChannel(G_SerialChannelNumInfo, 0));
      break;
    default:
      WriteEnhancedStatistics(out);
      break;
  }
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}
