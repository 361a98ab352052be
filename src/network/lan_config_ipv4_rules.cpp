// The value rules of the IPv4, authentication and ARP parameters of Set LAN Configuration Parameters.
#include "ipmistack/command.h"
#include "network/lan_config_internal.h"

namespace {

constexpr uint8_t kTwoBitReserved = 0xFC;  // set in progress, ARP control: bits 7:2
constexpr uint8_t kAuthTypeBits = 0x3F;    // one bit per authentication type, bits 5:0
constexpr uint8_t kAuthTypeLevels = 5;     // callback, user, operator, administrator, OEM
constexpr uint8_t kAuthTypeLevelOem = 4;
constexpr uint8_t kAddressSourceStatic = 1;
constexpr uint8_t kAddressSourceDhcp = 2;
constexpr uint8_t kAddressSourceOther = 4;  // the last one defined
constexpr uint8_t kIPv4FlagsReserved = 0x1F;
constexpr uint8_t kIPv4PrecedenceReserved = 0x01;

}  // namespace

uint8_t LanCfgSetInProgress(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if ((ctx.data[0] & kTwoBitReserved) != 0) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgAuthTypeSupport(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  out.data[0] = ctx.data[0] & kAuthTypeBits;
  return kCcOk;
}

// Callback, user, operator, administrator, OEM.
uint8_t LanCfgAuthTypeEnables(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  constexpr uint8_t kRefusedBits = 0xCA;  // bits 7, 6, 3 and 1
  constexpr uint8_t kMd5Only = 0x04;
  for (uint8_t level = 0; level < kAuthTypeLevels; ++level) {
    if ((ctx.data[level] & kRefusedBits) != 0) return kCcInvalidDataField;
  }
  if (ctx.data[kAuthTypeLevelOem] != 0) return kCcInvalidDataField;
  if (LanCfgIsDcmiOnly() &&
      (ctx.data[0] != 0 || ctx.data[1] != kMd5Only || ctx.data[2] != kMd5Only || ctx.data[3] != kMd5Only)) {
    return kCcInvalidDataField;
  }
  for (uint8_t level = 0; level < kAuthTypeLevels; ++level) out.data[level] = ctx.data[level] & kAuthTypeBits;
  return kCcOk;
}

uint8_t LanCfgAddressSource(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t source = ctx.data[0];
  if ((source & kLanCfgHighNibble) != 0) return kCcInvalidDataField;
  if (source > kAddressSourceOther) return kCcParameterOutOfRange;
  if (source != kAddressSourceStatic && source != kAddressSourceDhcp && source != kAddressSourceOther) {
    return kCcInvalidDataField;
  }
  if (LanCfgIsDcmiOnly() && source != kAddressSourceDhcp) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}

uint8_t LanCfgIPv4Header(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  const uint8_t ttl = ctx.data[0], flags = ctx.data[1], precedence = ctx.data[2];
  if ((flags & kIPv4FlagsReserved) != 0 || (precedence & kIPv4PrecedenceReserved) != 0) return kCcInvalidDataField;
  out.data[0] = ttl;
  out.data[1] = flags & static_cast<uint8_t>(~kIPv4FlagsReserved);
  out.data[2] = precedence & static_cast<uint8_t>(~kIPv4PrecedenceReserved);
  return kCcOk;
}

uint8_t LanCfgArpControl(const LanCfgSetContext& ctx, LANCfgAccessRequest& out) {
  if (LanCfgIsIdentityPlatform()) return kCcParameterNotSupported;
  if ((ctx.data[0] & kTwoBitReserved) != 0) return kCcInvalidDataField;
  return LanCfgCopyAll(ctx, out);
}
